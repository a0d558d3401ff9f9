// The routes on the edges of a profile's family graph, under
// "/api/profiles/{profile_identifier}" (tag "family"): attach, change and
// detach a parent (each answered with the child's page), create, replace and
// delete unions, then the kinship route (kinship_routes.hpp). Every
// genealogical rule is the domain records' and the repository's.
#pragma once

#include <string>

#include "arborel/api/schemas/union_models.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The domain union of `data` with `identifier`: partners, kind, start and end
// (converted in that order, so a broken start date is reported before a
// broken end date), end reason; provenance "user", no kept GEDCOM lines.
// Throws the DomainError of the first broken rule.
domain::Union union_from_input(const schemas::UnionInput& data, std::string identifier);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& family_router();

}  // namespace arborel::api
