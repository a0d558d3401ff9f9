// The dashboard of a profile under "/api/profiles/{profile_identifier}/overview"
// (tag "tableau de bord"): the figures of the whole tree in one answer.
//
// The answer is built at most once per database state and kept in the
// repository's cache under "overview:" followed by the profile's base URL,
// beside the shared "persons", "graph" and "generations" it is built from;
// it is shared between requests, read only, until the next write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "arborel/api/schemas/overview_models.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

inline constexpr std::string_view OVERVIEW_TAG = "tableau de bord";

// The most persons listed among the last changed.
inline constexpr std::int64_t RECENT_LIMIT = 6;

// A new answer from the current data, photo links built on `base_url`,
// without looking in the cache for the answer itself (the persons, graph and
// generation rows come from it). A person changed last who is missing from
// the shared person list is left out, not replaced. Errors of the database
// pass unchanged.
schemas::OverviewResponse build_overview(storage::FamilyRepository& repository, std::string_view base_url);

// build_overview at most once per database state (cache key "overview:"
// followed by `base_url`). Errors pass unchanged and store nothing.
std::shared_ptr<const schemas::OverviewResponse> read_overview(storage::FamilyRepository& repository,
                                                               const std::string& base_url);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& overview_router();

}  // namespace arborel::api
