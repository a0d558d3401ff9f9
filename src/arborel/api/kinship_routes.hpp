// The kinship route: every relationship of a second person (B) as seen from
// a first (A), with the persons each relationship cites, on the family
// route group.
#pragma once

#include <string_view>

#include "arborel/api/schemas/kinship_models.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// Both persons and every relationship of `second` seen from `first`, in the
// order of the kinship search (at most 20), over the repository's shared
// graph; adoptive links count as filiation when `include_adoptive`. The
// persons cited are read in one go; one that is gone meanwhile is left out.
// Throws NotFoundError for `first`, then for `second`, when no person has it.
schemas::KinshipResponse build_kinship(storage::FamilyRepository& repository, std::string_view first,
                                       std::string_view second, bool include_adoptive, std::string_view base_url);

// Appends GET "/kinship" to `router`.
void add_kinship_route(web::RouteGroup& router);

}  // namespace arborel::api
