// The routes of the graph views under "/api/profiles/{profile_identifier}/graph"
// (tag "graph"): the whole graph of a profile, built once per database state
// and base URL, and the tree around one person, built at each request from
// the shared graph and birth years.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/api/schemas/graph_models.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// Filiation links and unions among a set of persons.
struct GraphEdges {
  std::vector<schemas::ParentLinkSchema> parent_links;
  std::vector<schemas::UnionSchema> unions;
};

// The filiation links whose parent and child are both in `members`, grouped
// by child, children in ascending identifier order (bytes), each child's
// links in the graph's order; and every union whose two partners are in
// `members`, once, at the partner whose identifier sorts first, each
// partner's unions in the graph's order. Care links are never edges.
// Repeats in `members` count once. Walks only the members' own links and
// unions; never throws of its own.
GraphEdges edges_within(const domain::FamilyGraph& graph, std::vector<std::string_view> members);

// A new whole-graph answer from the repository's shared values: every person
// in display order with its generation row and birth year, photo links built
// on `base_url` (photo links then begin with "/persons/" when it is empty),
// and every filiation link and union. All values come from one database
// state. Stores nothing; the errors of reading the profile pass unchanged.
schemas::GraphResponse build_graph_response(storage::FamilyRepository& repository, std::string_view base_url);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& graph_router();

}  // namespace arborel::api
