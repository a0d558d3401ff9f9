// The values derived from a whole profile that the graph views, the map and
// the dashboard share: the generation row and the birth year of every
// person. Each is kept by the repository's live state and shared, read
// only, until a write (of this server or of another connection) changes
// what it is computed from (a name edit changes neither). Estimates always take the whole profile: the nearest
// dated relative of a person shown may lie far outside what a view shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::api {

// The most persons for which the whole-tree answers (the whole graph, the
// map) are made: about 100 MB of JSON per 100,000 persons, held once per
// state with its compressed form. Past it they are refused.
inline constexpr std::int64_t MAXIMUM_WHOLE_TREE_PERSONS = 250000;

// Throws DomainError, with a French message that names the view
// ("graphe entier", "carte") and the bound, when the profile has more than
// MAXIMUM_WHOLE_TREE_PERSONS persons. Counts the persons (one statement).
void refuse_too_large_tree(storage::FamilyRepository& repository, std::string_view view);

// The row of every person of the profile, isolated persons included
// (FamilyRepository::shared_generations). The errors of reading the profile
// pass unchanged and store nothing.
std::shared_ptr<const domain::chronology::GenerationRows> whole_graph_generations(
    storage::FamilyRepository& repository);

// The birth year of every person of the profile, recorded or estimated, or
// an empty map when the profile offers no date to start from
// (FamilyRepository::shared_birth_years). Estimates are bounded by the
// current year.
std::shared_ptr<const domain::chronology::BirthYears> whole_graph_years(storage::FamilyRepository& repository);

// The person's birth year in `years`, or nothing when it has no entry.
std::optional<int> year_of(const domain::chronology::BirthYears& years, std::string_view identifier);

// Whether the person's birth year in `years` is an estimate; false when it
// has no entry.
bool is_estimated(const domain::chronology::BirthYears& years, std::string_view identifier);

}  // namespace arborel::api
