// The routes of the graph editor under
// "/api/profiles/{profile_identifier}/edition" (tag "edition"): stage a
// GEDCOM file, match another graph with the tree, preview what a deletion
// takes, and write an edition (unions with other graphs, then deletions) in
// the tree or in a new copy of it. Nothing is written before "/apply".
#pragma once

#include "arborel/web/route.hpp"

namespace arborel::api {

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& edition_router();

}  // namespace arborel::api
