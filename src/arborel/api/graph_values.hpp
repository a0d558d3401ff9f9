// The values derived from a whole profile that the graph views, the map and
// the dashboard share: the generation row and the birth year of every
// person. Each is computed once per database state through the repository's
// cache and shared, read only, until the next write (of this server or of
// another connection). Estimates always take the whole profile: the nearest
// dated relative of a person shown may lie far outside what a view shows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::api {

// The row of every person of the profile, isolated persons included (cache
// key "generations"). The errors of reading the profile pass unchanged and
// store nothing.
std::shared_ptr<const domain::chronology::GenerationRows> whole_graph_generations(
    storage::FamilyRepository& repository);

// The birth year of every person of the profile, recorded or estimated, or
// an empty map when the profile offers no date to start from (cache key
// "birth_years"). Estimates are bounded by the current year of the moment
// they are computed. Computes and stores the generation rows first when
// they are not cached.
std::shared_ptr<const domain::chronology::BirthYears> whole_graph_years(storage::FamilyRepository& repository);

// The person's birth year in `years`, or nothing when it has no entry.
std::optional<int> year_of(const domain::chronology::BirthYears& years, std::string_view identifier);

// Whether the person's birth year in `years` is an estimate; false when it
// has no entry.
bool is_estimated(const domain::chronology::BirthYears& years, std::string_view identifier);

}  // namespace arborel::api
