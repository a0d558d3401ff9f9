#include "arborel/domain/family_graph.hpp"

#include <utility>

#include "arborel/base/errors.hpp"

namespace arborel::domain {

namespace {

const std::vector<ParentLink> NO_LINKS;

const std::vector<ParentLink>& links_under(const LinkMap& map, std::string_view identifier) {
  const auto* links = map.find(identifier);
  return links ? *links : NO_LINKS;
}

// Visits `identifier`, then its ancestors breadth first, each person once,
// until `visit` returns true; returns whether it did. Works on views of the
// identifiers held by the graph's links, so it copies no text, and ends on
// any data, cycles included.
template <typename Visit>
bool walk_up(const LinkMap& parent_links, std::string_view identifier, bool include_adoptive, Visit visit) {
  std::unordered_set<std::string_view> seen{identifier};
  std::vector<std::string_view> queue{identifier};
  for (std::size_t front = 0; front < queue.size(); ++front) {
    if (visit(queue[front])) return true;
    for (const auto& link : links_under(parent_links, queue[front])) {
      if (!include_adoptive && link.kind() != ParentLinkKind::BIOLOGICAL) continue;
      // The set of ancestors does not depend on the order in which parents
      // are queued, so links are walked as stored.
      if (seen.insert(link.parent_identifier()).second) queue.push_back(link.parent_identifier());
    }
  }
  return false;
}

}  // namespace

FamilyGraph FamilyGraph::build(GenderMap genders, const std::vector<ParentLink>& parent_links,
                               const std::vector<Union>& unions) {
  FamilyGraph graph;
  graph.genders = std::move(genders);
  for (const auto& link : parent_links) graph.add_link(link);
  for (const auto& union_ : unions) {
    graph.unions[union_.first_partner_identifier()].push_back(union_);
    graph.unions[union_.second_partner_identifier()].push_back(union_);
  }
  return graph;
}

void FamilyGraph::add_link(const ParentLink& link) {
  if (is_filiation(link.kind())) {
    parent_links[link.child_identifier()].push_back(link);
    child_links[link.parent_identifier()].push_back(link);
  } else {
    care_links[link.child_identifier()].push_back(link);
    caregiver_links[link.parent_identifier()].push_back(link);
  }
}

Gender FamilyGraph::gender_of(std::string_view identifier) const {
  const auto* gender = genders.find(identifier);
  return gender ? *gender : Gender::UNKNOWN;
}

std::vector<std::string> FamilyGraph::parents_of(std::string_view identifier, bool include_adoptive) const {
  // Biological links first, each group in the order added: the same as a
  // stable sort on "kind is not BIOLOGICAL", done in two passes.
  const auto& links = links_under(parent_links, identifier);
  std::vector<std::string> parents;
  parents.reserve(links.size());
  for (const auto& link : links) {
    if (link.kind() == ParentLinkKind::BIOLOGICAL) parents.push_back(link.parent_identifier());
  }
  if (include_adoptive) {
    for (const auto& link : links) {
      if (link.kind() != ParentLinkKind::BIOLOGICAL) parents.push_back(link.parent_identifier());
    }
  }
  return parents;
}

std::vector<std::string> FamilyGraph::children_of(std::string_view identifier) const {
  const auto& links = links_under(child_links, identifier);
  std::vector<std::string> children;
  children.reserve(links.size());
  for (const auto& link : links) children.push_back(link.child_identifier());
  return children;
}

std::vector<Union> FamilyGraph::unions_of(std::string_view identifier) const {
  const auto* found = unions.find(identifier);
  return found ? *found : std::vector<Union>{};
}

std::vector<std::string> FamilyGraph::siblings_of(std::string_view identifier) const {
  std::vector<std::string> siblings;
  std::unordered_set<std::string_view> seen;
  for (const auto& parent : parents_of(identifier)) {
    for (const auto& link : links_under(child_links, parent)) {
      const auto& child = link.child_identifier();
      if (child != identifier && seen.insert(child).second) siblings.push_back(child);
    }
  }
  return siblings;
}

std::unordered_set<std::string> FamilyGraph::ancestors_of(std::string_view identifier, bool include_adoptive) const {
  std::vector<std::string_view> visited;
  walk_up(parent_links, identifier, include_adoptive, [&](std::string_view ancestor) {
    visited.push_back(ancestor);
    return false;
  });
  std::unordered_set<std::string> ancestors(visited.size());
  for (auto ancestor : visited) ancestors.emplace(ancestor);
  return ancestors;
}

void FamilyGraph::check_new_parent_link(const ParentLink& link) const {
  const auto& filiation = links_under(parent_links, link.child_identifier());
  const auto& care = links_under(care_links, link.child_identifier());
  // Between one parent and one child there is at most one link, whatever
  // the kinds: a second link of another kind is refused, not merged.
  for (const auto* existing_links : {&filiation, &care}) {
    for (const auto& existing : *existing_links) {
      if (existing.parent_identifier() == link.parent_identifier()) {
        throw DomainError("Un lien existe déjà entre ces deux personnes.");
      }
    }
  }
  if (!is_filiation(link.kind())) return;
  bool cycle = walk_up(parent_links, link.parent_identifier(), true,
                       [&](std::string_view ancestor) { return ancestor == link.child_identifier(); });
  if (cycle) {
    throw DomainError("Ce lien créerait un cycle : une personne serait son propre ancêtre.");
  }
  if (link.kind() == ParentLinkKind::ADOPTIVE) return;
  int biological = 0;
  for (const auto* existing_links : {&filiation, &care}) {
    for (const auto& existing : *existing_links) {
      if (existing.kind() == ParentLinkKind::BIOLOGICAL) ++biological;
    }
  }
  if (biological >= MAXIMUM_BIOLOGICAL_PARENTS) throw DomainError("Une personne a au plus deux parents biologiques.");
}

}  // namespace arborel::domain
