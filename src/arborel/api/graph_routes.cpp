#include "arborel/api/graph_routes.hpp"

#include <algorithm>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/api/whole_graph_answer.hpp"
#include "arborel/domain/kinship/neighborhood.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/shared_answer.hpp"

namespace arborel::api {

namespace {

using domain::kinship::MAXIMUM_ANCESTOR_DEPTH;
using domain::kinship::MAXIMUM_DESCENDANT_DEPTH;

constexpr int DEFAULT_ANCESTOR_DEPTH = 2;
constexpr int DEFAULT_DESCENDANT_DEPTH = 1;

const web::Param<std::string> FOCUS_IDENTIFIER = web::path_param<std::string>("identifier");
const web::Param<int> ANCESTORS =
    web::query_param<int>("ancestors").ge(0).le(MAXIMUM_ANCESTOR_DEPTH).default_value(DEFAULT_ANCESTOR_DEPTH);
const web::Param<int> DESCENDANTS =
    web::query_param<int>("descendants").ge(0).le(MAXIMUM_DESCENDANT_DEPTH).default_value(DEFAULT_DESCENDANT_DEPTH);

template <typename Node>
Node chronology_node(const domain::chronology::BirthYears& years, const std::string& identifier) {
  Node node;
  node.birth_year = year_of(years, identifier);
  node.birth_year_estimated = is_estimated(years, identifier);
  return node;
}

schemas::TreeResponse build_tree_response(storage::FamilyRepository& repository, const std::string& base_url,
                                          const std::string& focus, int ancestors, int descendants) {
  // Refuses a focus that names no person (NotFoundError, 404); the loaded
  // person is not used further.
  repository.get_person(focus);
  auto graph = repository.shared_graph();
  auto neighborhood = domain::kinship::build_neighborhood(*graph, focus, ancestors, descendants);
  // The neighbourhood's set is ordered by bytes: the persons come back in
  // ascending identifier order, whatever their rows or names.
  std::vector<std::string> members(neighborhood.members.begin(), neighborhood.members.end());
  auto persons = repository.get_persons(members);
  // From the whole profile, not from the members: the nearest dated relative
  // of a member may lie outside the tree.
  auto years = whole_graph_years(repository);

  schemas::TreeResponse answer;
  answer.focus_identifier = focus;
  answer.ancestor_depth = ancestors;
  answer.descendant_depth = descendants;
  for (auto& sibling : graph->siblings_of(focus)) {
    if (neighborhood.members.contains(sibling)) answer.sibling_identifiers.push_back(std::move(sibling));
  }
  answer.persons.reserve(persons.size());
  for (const auto& person : persons) {
    auto node = chronology_node<schemas::TreeNode>(*years, person.identifier());
    node.person = schemas::PersonSummary::from_domain(person, base_url);
    auto label = neighborhood.labels.find(person.identifier());
    if (label != neighborhood.labels.end()) node.label = label->second;
    answer.persons.push_back(std::move(node));
  }
  auto edges = edges_within(*graph, {members.begin(), members.end()});
  answer.parent_links = std::move(edges.parent_links);
  answer.unions = std::move(edges.unions);
  return answer;
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX) + "/graph", {"graph"});
  router.get("",
             {.name = "read_graph",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::GraphResponse>()},
             [](web::Call& call) {
               const auto& repository = call.get(REPOSITORY_DEPENDENCY);
               // Built outside the repository's lock and kept from one state
               // to the next: on a large tree writing and compressing it
               // cost more than building it. Answers share the bytes, never
               // copy them.
               auto body = whole_graph_answers(repository).answer(*repository, call.get(BASE_URL_DEPENDENCY));
               return web::send_shared(call.request(), *body, "application/json");
             });
  router.get("/tree/{identifier}",
             {.name = "read_tree",
              .description = "Return the persons around ``identifier`` for the tree view.",
              .params = {FOCUS_IDENTIFIER, ANCESTORS, DESCENDANTS},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::TreeResponse>()},
             [](web::Call& call) {
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               // One state of the file for every read of the answer.
               return call.respond(repository.in_one_state([&] {
                 return build_tree_response(repository, call.get(BASE_URL_DEPENDENCY), call.get(FOCUS_IDENTIFIER),
                                            call.get(ANCESTORS), call.get(DESCENDANTS));
               }));
             });
  return router;
}

}  // namespace

GraphEdges edges_within(const domain::FamilyGraph& graph, std::vector<std::string_view> members) {
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  // Membership by the graph's dense numbers: a member the graph does not
  // know has no links and no unions.
  std::vector<char> present(graph.person_count(), 0);
  std::vector<domain::PersonIndex> numbers;
  numbers.reserve(members.size());
  for (auto member : members) {
    numbers.push_back(graph.index_of(member));
    if (numbers.back() != domain::NO_PERSON) present[numbers.back()] = 1;
  }
  auto is_member = [&](std::string_view identifier) {
    auto number = graph.index_of(identifier);
    return number != domain::NO_PERSON && present[number] != 0;
  };
  GraphEdges edges;
  for (std::size_t at = 0; at < members.size(); ++at) {
    if (numbers[at] == domain::NO_PERSON) continue;
    if (const auto* links = graph.parent_links.find(members[at])) {
      for (const auto& link : *links) {
        if (is_member(link.parent_identifier())) {
          edges.parent_links.push_back(schemas::ParentLinkSchema::from_domain(link));
        }
      }
    }
  }
  // A union is listed at its partner that sorts first; one joining a member
  // to itself cannot exist, so a union met at its other partner is skipped
  // by comparing the two identifiers instead of remembering what was seen.
  for (std::size_t at = 0; at < members.size(); ++at) {
    if (numbers[at] == domain::NO_PERSON) continue;
    graph.for_each_union(numbers[at], [&](const domain::Union& union_) {
      const auto& other = union_.other_partner(members[at]);
      if (other < members[at] || !is_member(other)) return;
      edges.unions.push_back(schemas::UnionSchema::from_domain(union_));
    });
  }
  return edges;
}

schemas::GraphResponse build_graph_response(storage::FamilyRepository& repository, std::string_view base_url) {
  // One outer cached read (or the caller's) holds the snapshot: the nested
  // reads below all see the same database state.
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  auto rows = whole_graph_generations(repository);
  auto years = whole_graph_years(repository);
  std::vector<std::string_view> identifiers;
  identifiers.reserve(persons->size());
  for (const auto& person : *persons) identifiers.push_back(person.identifier());
  auto edges = edges_within(*graph, std::move(identifiers));

  schemas::GraphResponse answer;
  answer.persons.reserve(persons->size());
  for (const auto& person : *persons) {
    auto row = rows->find(person.identifier());
    // Only a person of another state than the rows' could lack one.
    if (row == rows->end()) continue;
    auto node = chronology_node<schemas::GraphNode>(*years, person.identifier());
    node.person = schemas::PersonSummary::from_domain(person, base_url);
    node.generation = row->second;
    answer.persons.push_back(std::move(node));
  }
  answer.parent_links = std::move(edges.parent_links);
  answer.unions = std::move(edges.unions);
  return answer;
}

const web::RouteGroup& graph_router() {
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
