#include "arborel/domain/kinship/neighborhood.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship.hpp"

namespace arborel::domain::kinship {
namespace {

// The persons reached from `start` breadth first, up through parents or down
// through children, with the generation of their shortest line; persons at
// `depth` are kept but not expanded. Each person is visited once, so a
// collapsed pedigree or a filiation cycle ends as well.
std::unordered_map<std::string, int> levels(const FamilyGraph& graph, std::string_view start, int depth,
                                            bool upward) {
  std::unordered_map<std::string, int> found{{std::string(start), 0}};
  std::deque<std::string> queue{std::string(start)};
  while (!queue.empty()) {
    std::string person = std::move(queue.front());
    queue.pop_front();
    int level = found.at(person);
    if (level >= depth) continue;
    for (std::string& relative : upward ? graph.parents_of(person) : graph.children_of(person)) {
      if (found.try_emplace(relative, level + 1).second) queue.push_back(std::move(relative));
    }
  }
  return found;
}

// The side of the family through which `ancestor` is an ancestor of `focus`:
// through a male parent the paternal side, through a female parent the
// maternal side; a parent of another gender gives no side.
std::string side_suffix(const FamilyGraph& graph, std::string_view focus, std::string_view ancestor) {
  bool paternal = false;
  bool maternal = false;
  for (const std::string& parent : graph.parents_of(focus)) {
    if (!graph.ancestors_of(parent).contains(std::string(ancestor))) continue;
    Gender gender = graph.gender_of(parent);
    if (gender == Gender::MALE) paternal = true;
    if (gender == Gender::FEMALE) maternal = true;
  }
  if (paternal && maternal) return " (deux côtés)";
  if (!paternal && !maternal) return "";
  bool feminine = graph.gender_of(ancestor) == Gender::FEMALE;
  if (paternal) return feminine ? " paternelle" : " paternel";
  return feminine ? " maternelle" : " maternel";
}

}  // namespace

std::string label_relative_to(const FamilyGraph& graph, std::string_view focus, std::string_view other) {
  if (other == focus) return "";
  std::vector<Relationship> relationships = relationships_between(graph, focus, other);
  std::stable_sort(relationships.begin(), relationships.end(), [](const Relationship& left, const Relationship& right) {
    return left.category == RelationshipCategory::PARTNERSHIP && right.category != RelationshipCategory::PARTNERSHIP;
  });
  std::vector<std::string> texts;
  for (const Relationship& relationship : relationships) {
    if (texts.size() >= MAXIMUM_LABELS) break;
    std::string text = relationship.label;
    if (relationship.category == RelationshipCategory::CONSANGUINITY && relationship.up_from_second == 0 &&
        relationship.up_from_first.value_or(0) >= 2) {
      text += side_suffix(graph, focus, other);
    }
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
  }
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  return joined;
}

Neighborhood build_neighborhood(const FamilyGraph& graph, std::string_view focus, int ancestor_depth,
                                int descendant_depth) {
  ancestor_depth = std::clamp(ancestor_depth, 0, MAXIMUM_ANCESTOR_DEPTH);
  descendant_depth = std::clamp(descendant_depth, 0, MAXIMUM_DESCENDANT_DEPTH);
  Neighborhood neighborhood{std::string(focus), {}, {}};
  std::set<std::string>& members = neighborhood.members;
  for (const auto& [person, level] : levels(graph, focus, ancestor_depth, true)) members.insert(person);
  for (std::string& sibling : graph.siblings_of(focus)) members.insert(std::move(sibling));
  for (const auto& [descendant, level] : levels(graph, focus, descendant_depth, false)) {
    members.insert(descendant);
    for (const Union& union_ : graph.unions_of(descendant)) members.insert(union_.other_partner(descendant));
    if (descendant == focus) continue;
    for (std::string& parent : graph.parents_of(descendant)) members.insert(std::move(parent));
  }
  for (const std::string& member : members) {
    neighborhood.labels.emplace(member, label_relative_to(graph, focus, member));
  }
  return neighborhood;
}

}  // namespace arborel::domain::kinship
