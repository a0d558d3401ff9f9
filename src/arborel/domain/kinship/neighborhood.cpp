#include "arborel/domain/kinship/neighborhood.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship.hpp"

namespace arborel::domain::kinship {
namespace {

// The persons reached from `start` breadth first, up through parents or down
// through children, appended to `persons`; persons at `depth` generations
// are kept but not expanded. Each person is met once, so a collapsed
// pedigree or a filiation cycle ends as well.
void add_levels(const FamilyGraph& graph, PersonIndex start, int depth, bool upward,
                std::vector<PersonIndex>& persons) {
  std::vector<std::pair<PersonIndex, int>> queue{{start, 0}};
  std::unordered_set<PersonIndex> seen{start};
  for (std::size_t front = 0; front < queue.size(); ++front) {
    const auto [person, level] = queue[front];
    if (level >= depth) continue;
    auto reach = [&](PersonIndex relative) {
      if (seen.insert(relative).second) queue.emplace_back(relative, level + 1);
    };
    if (upward) {
      graph.for_each_parent(person, true, reach);
    } else {
      graph.for_each_child_link(person, [&](PersonIndex child, ParentLinkKind) { reach(child); });
    }
  }
  for (const auto& [person, level] : queue) persons.push_back(person);
}

// Names persons as seen from one focus, with one kinship search kept for
// them all. The lines of the focus's parents, which give an ancestor's side
// of the family, are walked once, when first needed.
class Labeller {
 public:
  Labeller(const FamilyGraph& graph, std::string_view focus) : graph_(graph), focus_(focus), search_(graph) {}

  std::string label(std::string_view other) {
    if (other == focus_) return "";
    std::vector<Relationship> relationships = search_.relationships_between(focus_, other);
    std::stable_sort(relationships.begin(), relationships.end(),
                     [](const Relationship& left, const Relationship& right) {
                       return left.category == RelationshipCategory::PARTNERSHIP &&
                              right.category != RelationshipCategory::PARTNERSHIP;
                     });
    std::vector<std::string> texts;
    for (const Relationship& relationship : relationships) {
      if (texts.size() >= MAXIMUM_LABELS) break;
      std::string text = relationship.label;
      if (relationship.category == RelationshipCategory::CONSANGUINITY && relationship.up_from_second == 0 &&
          relationship.up_from_first.value_or(0) >= 2) {
        text += side_suffix(other);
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

 private:
  // The side of the family through which `ancestor` is an ancestor of the
  // focus: through a male parent the paternal side, through a female parent
  // the maternal side; a parent of another gender gives no side.
  std::string side_suffix(std::string_view ancestor) {
    if (!parent_lines_) parent_lines_ = walk_parent_lines();
    const PersonIndex person = graph_.index_of(ancestor);
    bool paternal = false;
    bool maternal = false;
    for (const auto& [gender, line] : *parent_lines_) {
      if (person == NO_PERSON || !std::binary_search(line.begin(), line.end(), person)) continue;
      if (gender == Gender::MALE) paternal = true;
      if (gender == Gender::FEMALE) maternal = true;
    }
    if (paternal && maternal) return " (deux côtés)";
    if (!paternal && !maternal) return "";
    const bool feminine = graph_.gender_of(ancestor) == Gender::FEMALE;
    if (paternal) return feminine ? " paternelle" : " paternel";
    return feminine ? " maternelle" : " maternel";
  }

  // Each parent of the focus (biological first, then adoptive) with its
  // gender and itself and its ancestors, sorted.
  std::vector<std::pair<Gender, std::vector<PersonIndex>>> walk_parent_lines() const {
    std::vector<std::pair<Gender, std::vector<PersonIndex>>> lines;
    const PersonIndex focus = graph_.index_of(focus_);
    if (focus == NO_PERSON) return lines;
    graph_.for_each_parent(focus, true, [&](PersonIndex parent) {
      std::vector<PersonIndex> line = graph_.ancestor_indices(parent);
      std::sort(line.begin(), line.end());
      lines.emplace_back(graph_.gender_at(parent), std::move(line));
    });
    return lines;
  }

  const FamilyGraph& graph_;
  std::string_view focus_;
  KinshipSearch search_;
  std::optional<std::vector<std::pair<Gender, std::vector<PersonIndex>>>> parent_lines_;
};

}  // namespace

std::string label_relative_to(const FamilyGraph& graph, std::string_view focus, std::string_view other) {
  return Labeller(graph, focus).label(other);
}

Neighborhood build_neighborhood(const FamilyGraph& graph, std::string_view focus, int ancestor_depth,
                                int descendant_depth) {
  ancestor_depth = std::clamp(ancestor_depth, 0, MAXIMUM_ANCESTOR_DEPTH);
  descendant_depth = std::clamp(descendant_depth, 0, MAXIMUM_DESCENDANT_DEPTH);
  Neighborhood neighborhood{std::string(focus), {std::string(focus)}, {}};
  const PersonIndex focus_person = graph.index_of(focus);
  if (focus_person != NO_PERSON) {
    std::vector<PersonIndex> members;
    add_levels(graph, focus_person, ancestor_depth, true, members);
    for (PersonIndex sibling : graph.sibling_indices(focus_person)) members.push_back(sibling);
    std::vector<PersonIndex> descendants;
    add_levels(graph, focus_person, descendant_depth, false, descendants);
    for (PersonIndex descendant : descendants) {
      members.push_back(descendant);
      graph.for_each_partner(descendant, [&](PersonIndex partner, const Union&) { members.push_back(partner); });
      if (descendant != focus_person)
        graph.for_each_parent(descendant, true, [&](PersonIndex parent) { members.push_back(parent); });
    }
    for (PersonIndex member : members) neighborhood.members.emplace(graph.identifier_at(member));
  }
  Labeller labeller(graph, focus);
  for (const std::string& member : neighborhood.members) neighborhood.labels.emplace(member, labeller.label(member));
  return neighborhood;
}

}  // namespace arborel::domain::kinship
