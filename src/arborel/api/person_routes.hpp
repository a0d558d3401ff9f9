// The routes on the persons of one profile, under
// "/api/profiles/{profile_identifier}" (tag "persons"): search by name,
// create, read the page, replace and delete a person, then the photo routes
// (photo_routes.hpp) and the document routes (document_routes.hpp) of the
// same group.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The longest name query and page of the search.
inline constexpr std::size_t MAXIMUM_QUERY_LENGTH = 200;
inline constexpr std::int64_t MAXIMUM_PAGE_SIZE = 500;

// The domain person of the form `data` with `identifier` and
// `photo_file_name`: names and professions as sent (the person trims them),
// life events converted, repeated situations counted once, the source
// trimmed (absent when nothing is left), provenance "user" and no kept
// GEDCOM lines. Throws the DomainError of the first broken rule.
domain::Person person_from_input(const schemas::PersonInput& data, std::string identifier,
                                 std::optional<std::string> photo_file_name);

// Removes the stored files `file_names` that no record names any more, each
// one tried: the records are what counts, so a file that cannot be removed
// stays behind in the store rather than turn a written change into a
// failure. Never throws for a file system error.
void discard_files(const storage::FileStore& file_store, const std::vector<std::string>& file_names);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& persons_router();

}  // namespace arborel::api
