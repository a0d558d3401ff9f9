#include "arborel/domain/kinship/kinship.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship_labels.hpp"

namespace arborel::domain::kinship {
namespace {

using PersonIndex = int;
constexpr PersonIndex NOBODY = -1;

// The persons one search meets, numbered in the order met, with their
// parents asked of the graph once each. It lives for one call only, so
// threads never share it.
class Pedigree {
 public:
  Pedigree(const FamilyGraph& graph, bool include_adoptive) : graph_(graph), include_adoptive_(include_adoptive) {}

  PersonIndex index_of(std::string_view identifier) {
    auto found = indices_.find(identifier);
    if (found != indices_.end()) return found->second;
    auto index = static_cast<PersonIndex>(identifiers_.size());
    // A deque never moves its elements, so the views used as keys stay valid.
    identifiers_.emplace_back(identifier);
    indices_.emplace(identifiers_.back(), index);
    parents_.emplace_back();
    return index;
  }

  const std::string& identifier(PersonIndex person) const { return identifiers_[static_cast<std::size_t>(person)]; }
  std::size_t size() const { return identifiers_.size(); }

  const std::vector<PersonIndex>& parents(PersonIndex person) {
    auto slot = static_cast<std::size_t>(person);
    if (!parents_[slot]) {
      std::vector<PersonIndex> indices;
      for (const std::string& parent : graph_.parents_of(identifiers_[slot], include_adoptive_)) {
        indices.push_back(index_of(parent));
      }
      parents_[slot] = std::move(indices);
    }
    return *parents_[slot];
  }

  // The person and every ancestor, breadth first, each once.
  std::vector<PersonIndex> ancestors(PersonIndex start) {
    std::vector<PersonIndex> found{start};
    std::unordered_set<PersonIndex> seen{start};
    for (std::size_t next = 0; next < found.size(); ++next) {
      for (PersonIndex parent : parents(found[next])) {
        if (seen.insert(parent).second) found.push_back(parent);
      }
    }
    return found;
  }

 private:
  const FamilyGraph& graph_;
  bool include_adoptive_;
  std::deque<std::string> identifiers_;
  std::unordered_map<std::string_view, PersonIndex> indices_;
  std::deque<std::optional<std::vector<PersonIndex>>> parents_;
};

std::uint64_t edge_key(PersonIndex child, PersonIndex parent) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(child)) << 32) | static_cast<std::uint32_t>(parent);
}

// The ancestors of `start` (itself included) from which a common ancestor
// can be reached upward, and the links left out because they close a
// filiation cycle. The graph refuses such links, but another program may have
// written one into the database; a person whose decision is still in
// progress is never entered again, and the link back to it is cut, so the
// walk ends and what remains of the pedigree is acyclic.
struct Pruning {
  std::vector<char> useful;  // by person index, 1 when on a line to a common ancestor
  std::unordered_set<std::uint64_t> cut_links;

  bool follows(PersonIndex child, PersonIndex parent) const {
    if (static_cast<std::size_t>(parent) >= useful.size() || !useful[static_cast<std::size_t>(parent)]) return false;
    return cut_links.empty() || !cut_links.contains(edge_key(child, parent));
  }
};

Pruning ancestors_leading_to(Pedigree& pedigree, PersonIndex start, const std::vector<char>& common) {
  enum State : char { UNSEEN, IN_PROGRESS, NOT_USEFUL, USEFUL };
  std::vector<char> state(pedigree.size(), UNSEEN);
  auto state_of = [&](PersonIndex person) -> char& {
    auto slot = static_cast<std::size_t>(person);
    if (slot >= state.size()) state.resize(pedigree.size(), UNSEEN);
    return state[slot];
  };
  auto is_common = [&](PersonIndex person) {
    auto slot = static_cast<std::size_t>(person);
    return slot < common.size() && common[slot];
  };
  Pruning pruning;
  std::vector<PersonIndex> stack{start};
  while (!stack.empty()) {
    PersonIndex node = stack.back();
    if (state_of(node) == NOT_USEFUL || state_of(node) == USEFUL) {
      stack.pop_back();
      continue;
    }
    const std::vector<PersonIndex>& parents = pedigree.parents(node);
    bool pushed = false;
    for (PersonIndex parent : parents) {
      if (state_of(parent) == UNSEEN) {
        stack.push_back(parent);
        pushed = true;
      }
    }
    if (pushed) {
      state_of(node) = IN_PROGRESS;
      continue;
    }
    stack.pop_back();
    bool useful = is_common(node);
    for (PersonIndex parent : parents) {
      char parent_state = state_of(parent);
      if (parent_state == IN_PROGRESS) {
        pruning.cut_links.insert(edge_key(node, parent));
      } else if (parent_state == USEFUL) {
        useful = true;
      }
    }
    state_of(node) = useful ? USEFUL : NOT_USEFUL;
  }
  pruning.useful.assign(pedigree.size(), 0);
  for (std::size_t slot = 0; slot < state.size(); ++slot) pruning.useful[slot] = state[slot] == USEFUL;
  return pruning;
}

// One upward path, held as its last step: the person reached, the step it
// extends (NOBODY for the start alone) and its length in generations.
struct Step {
  PersonIndex person;
  int previous;
  int length;
};

struct TripleHash {
  std::size_t operator()(const std::tuple<PersonIndex, int, PersonIndex>& key) const noexcept {
    auto [parent, persons, child] = key;
    std::size_t seed = std::hash<std::uint64_t>{}(edge_key(parent, child));
    return seed ^ (std::hash<int>{}(persons) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
};

// Every upward path from `start` to each common ancestor it reaches, found
// breadth first (shortest first), through the useful persons only. Paths go
// on past a common ancestor, since in a loop of the pedigree one common
// ancestor may lie on the way to another.
struct UpwardPaths {
  std::vector<Step> steps;
  std::vector<PersonIndex> ancestors;  // in the order first reached
  std::unordered_map<PersonIndex, std::vector<int>> paths;  // ancestor -> last steps
};

UpwardPaths upward_paths(Pedigree& pedigree, PersonIndex start, const std::vector<char>& common) {
  Pruning pruning = ancestors_leading_to(pedigree, start, common);
  UpwardPaths result;
  std::unordered_map<std::tuple<PersonIndex, int, PersonIndex>, int, TripleHash> variant_counts;
  result.steps.push_back(Step{start, NOBODY, 0});
  // The steps are appended in queue order, so the vector is its own queue.
  for (std::size_t front = 0; front < result.steps.size(); ++front) {
    const Step step = result.steps[front];
    auto slot = static_cast<std::size_t>(step.person);
    if (slot < common.size() && common[slot]) {
      auto [entry, inserted] = result.paths.try_emplace(step.person);
      if (inserted) result.ancestors.push_back(step.person);
      entry->second.push_back(static_cast<int>(front));
    }
    for (PersonIndex parent : pedigree.parents(step.person)) {
      if (!pruning.follows(step.person, parent)) continue;
      int& count = variant_counts[{parent, step.length + 1, step.person}];
      if (count >= MAXIMUM_PATH_VARIANTS) continue;
      ++count;
      result.steps.push_back(Step{parent, static_cast<int>(front), step.length + 1});
    }
  }
  return result;
}

// Whether a relation through the single ancestor `ancestor`, arriving through
// the two branch children, certainly goes through that ancestor only: both
// children have another recorded parent (biological or adoptive, whatever
// the search counts as filiation) and they share none.
bool is_half(const FamilyGraph& graph, const std::string& ancestor, const std::optional<std::string>& first_child,
             const std::optional<std::string>& second_child) {
  if (!first_child || !second_child) return false;
  auto others = [&](const std::string& child) {
    std::set<std::string> parents;
    for (std::string& parent : graph.parents_of(child)) {
      if (parent != ancestor) parents.insert(std::move(parent));
    }
    return parents;
  };
  std::set<std::string> first_others = others(*first_child);
  std::set<std::string> second_others = others(*second_child);
  if (first_others.empty() || second_others.empty()) return false;
  return std::none_of(first_others.begin(), first_others.end(),
                      [&](const std::string& parent) { return second_others.contains(parent); });
}

struct GroupKey {
  int up_from_first;
  int up_from_second;
  PersonIndex first_child;
  PersonIndex second_child;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(edge_key(key.first_child, key.second_child));
    seed ^= std::hash<std::uint64_t>{}(edge_key(key.up_from_first, key.up_from_second)) + 0x9e3779b97f4a7c15ULL +
            (seed << 6) + (seed >> 2);
    return seed;
  }
};

std::optional<std::string> identifier_or_absent(const Pedigree& pedigree, PersonIndex person) {
  if (person == NOBODY) return std::nullopt;
  return pedigree.identifier(person);
}

}  // namespace

std::vector<BloodPath> blood_paths(const FamilyGraph& graph, std::string_view first, std::string_view second,
                                   bool include_adoptive) {
  if (first == second) return {};
  Pedigree pedigree(graph, include_adoptive);
  PersonIndex first_person = pedigree.index_of(first);
  PersonIndex second_person = pedigree.index_of(second);

  std::vector<PersonIndex> first_ancestors = pedigree.ancestors(first_person);
  std::vector<PersonIndex> second_ancestors = pedigree.ancestors(second_person);
  std::vector<char> common(pedigree.size(), 0);
  {
    std::vector<char> of_first(pedigree.size(), 0);
    for (PersonIndex person : first_ancestors) of_first[static_cast<std::size_t>(person)] = 1;
    bool any = false;
    for (PersonIndex person : second_ancestors) {
      if (of_first[static_cast<std::size_t>(person)]) common[static_cast<std::size_t>(person)] = any = true;
    }
    if (!any) return {};
  }

  UpwardPaths first_paths = upward_paths(pedigree, first_person, common);
  UpwardPaths second_paths = upward_paths(pedigree, second_person, common);

  // Pair the paths of A and B to each ancestor; a pair is a relation only
  // when its two lines meet at that ancestor alone.
  std::vector<std::pair<GroupKey, std::vector<PersonIndex>>> groups;
  std::unordered_map<GroupKey, std::size_t, GroupKeyHash> group_of;
  // Marks the persons of the path from A being paired: marked[p] == stamp.
  std::vector<int> marked(pedigree.size(), 0);
  int stamp = 0;
  for (PersonIndex ancestor : first_paths.ancestors) {
    auto second_list = second_paths.paths.find(ancestor);
    if (second_list == second_paths.paths.end()) continue;
    for (int first_last : first_paths.paths.at(ancestor)) {
      const Step& first_top = first_paths.steps[static_cast<std::size_t>(first_last)];
      PersonIndex first_child =
          first_top.previous == NOBODY ? NOBODY : first_paths.steps[static_cast<std::size_t>(first_top.previous)].person;
      bool first_marked = false;
      for (int second_last : second_list->second) {
        const Step& second_top = second_paths.steps[static_cast<std::size_t>(second_last)];
        PersonIndex second_child = second_top.previous == NOBODY
                                       ? NOBODY
                                       : second_paths.steps[static_cast<std::size_t>(second_top.previous)].person;
        GroupKey key{first_top.length, second_top.length, first_child, second_child};
        auto existing = group_of.find(key);
        // Ancestors are paired one after another, so an ancestor already in
        // this group is its last member; another pair of lines through the
        // same children would add nothing.
        if (existing != group_of.end() && groups[existing->second].second.back() == ancestor) continue;
        if (!first_marked) {
          ++stamp;
          for (int index = first_top.previous; index != NOBODY;) {
            const Step& step = first_paths.steps[static_cast<std::size_t>(index)];
            marked[static_cast<std::size_t>(step.person)] = stamp;
            index = step.previous;
          }
          first_marked = true;
        }
        bool disjoint = true;
        for (int index = second_top.previous; index != NOBODY;) {
          const Step& step = second_paths.steps[static_cast<std::size_t>(index)];
          if (marked[static_cast<std::size_t>(step.person)] == stamp) {
            disjoint = false;
            break;
          }
          index = step.previous;
        }
        if (!disjoint) continue;
        if (existing == group_of.end()) {
          existing = group_of.emplace(key, groups.size()).first;
          groups.emplace_back(key, std::vector<PersonIndex>{});
        }
        groups[existing->second].second.push_back(ancestor);
      }
    }
  }

  std::vector<BloodPath> paths;
  paths.reserve(groups.size());
  for (const auto& [key, members] : groups) {
    std::vector<std::string> ancestors;
    for (PersonIndex member : members) ancestors.push_back(pedigree.identifier(member));
    std::sort(ancestors.begin(), ancestors.end());
    BloodPath path{key.up_from_first,
                   key.up_from_second,
                   std::move(ancestors),
                   identifier_or_absent(pedigree, key.first_child),
                   identifier_or_absent(pedigree, key.second_child),
                   false};
    path.half = path.common_ancestors.size() == 1 &&
                is_half(graph, path.common_ancestors.front(), path.first_branch_child, path.second_branch_child);
    paths.push_back(std::move(path));
  }
  std::stable_sort(paths.begin(), paths.end(), [](const BloodPath& left, const BloodPath& right) {
    return std::forward_as_tuple(left.civil_degree(), left.up_from_first, left.half, left.common_ancestors) <
           std::forward_as_tuple(right.civil_degree(), right.up_from_first, right.half, right.common_ancestors);
  });
  return paths;
}

namespace {

// A record of `category` with its label and every other field at its default.
Relationship bare_relationship(RelationshipCategory category, std::string label) {
  return Relationship{category, std::move(label), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, false,
                      false};
}

Relationship blood_relationship(const BloodPath& path, Gender gender) {
  Relationship record = bare_relationship(RelationshipCategory::CONSANGUINITY,
                                          blood_label(path.up_from_first, path.up_from_second, gender, path.half));
  record.civil_degree = path.civil_degree();
  record.up_from_first = path.up_from_first;
  record.up_from_second = path.up_from_second;
  record.common_ancestors = path.common_ancestors;
  record.half = path.half;
  return record;
}

std::vector<Relationship> partnership_relationships(const FamilyGraph& graph, std::string_view first,
                                                    std::string_view second) {
  std::vector<Relationship> records;
  Gender gender = graph.gender_of(second);
  for (const Union& union_ : graph.unions_of(first)) {
    if (union_.other_partner(first) != second) continue;
    Relationship record = bare_relationship(RelationshipCategory::PARTNERSHIP,
                                            partner_label(union_.kind(), union_.is_ended(), gender));
    record.ended = union_.is_ended();
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<Relationship> step_sibling_relationships(const FamilyGraph& graph, std::string_view first,
                                                     std::string_view second) {
  std::vector<Relationship> records;
  std::vector<std::string> first_list = graph.parents_of(first);
  std::set<std::string> first_parents(first_list.begin(), first_list.end());
  std::vector<std::string> second_list = graph.parents_of(second);
  std::set<std::string> second_parents(second_list.begin(), second_list.end());
  for (const std::string& parent : first_parents) {
    if (second_parents.contains(parent)) return records;
  }
  Gender gender = graph.gender_of(second);
  std::set<std::string> seen_step_parents;
  for (const std::string& parent : first_parents) {  // ascending identifiers
    for (const Union& union_ : graph.unions_of(parent)) {
      const std::string& step_parent = union_.other_partner(parent);
      if (!second_parents.contains(step_parent) || seen_step_parents.contains(step_parent)) continue;
      seen_step_parents.insert(step_parent);
      Relationship record = bare_relationship(RelationshipCategory::AFFINITY, step_sibling_label(gender));
      record.up_from_first = 1;
      record.up_from_second = 1;
      record.through_identifier = step_parent;
      record.ended = union_.is_ended();
      records.push_back(std::move(record));
    }
  }
  return records;
}

Relationship affinity_relationship(std::string label, const BloodPath& path, const std::string& through,
                                   bool ended) {
  Relationship record = bare_relationship(RelationshipCategory::AFFINITY, std::move(label));
  record.up_from_first = path.up_from_first;
  record.up_from_second = path.up_from_second;
  record.common_ancestors = path.common_ancestors;
  record.through_identifier = through;
  record.ended = ended;
  return record;
}

std::vector<Relationship> affinity_relationships(const FamilyGraph& graph, std::string_view first,
                                                 std::string_view second, bool include_adoptive) {
  Gender gender = graph.gender_of(second);
  std::vector<Relationship> records;
  for (const Union& union_ : graph.unions_of(first)) {
    const std::string& partner = union_.other_partner(first);
    if (partner == second) continue;
    for (const BloodPath& path : blood_paths(graph, partner, second, include_adoptive)) {
      records.push_back(affinity_relationship(
          affinity_label_through_partner(path.up_from_first, path.up_from_second, gender), path, partner,
          union_.is_ended()));
    }
  }
  for (const Union& union_ : graph.unions_of(second)) {
    const std::string& relative = union_.other_partner(second);
    if (relative == first) continue;
    for (const BloodPath& path : blood_paths(graph, first, relative, include_adoptive)) {
      records.push_back(affinity_relationship(
          affinity_label_through_relative(path.up_from_first, path.up_from_second, gender), path, relative,
          union_.is_ended()));
    }
  }
  for (Relationship& record : step_sibling_relationships(graph, first, second)) records.push_back(std::move(record));
  std::stable_sort(records.begin(), records.end(), [](const Relationship& left, const Relationship& right) {
    auto key = [](const Relationship& record) {
      return std::make_pair(record.ended, record.up_from_first.value_or(0) + record.up_from_second.value_or(0));
    };
    return key(left) < key(right);
  });
  return records;
}

}  // namespace

std::vector<Relationship> relationships_between(const FamilyGraph& graph, std::string_view first,
                                                std::string_view second, bool include_adoptive) {
  if (first == second) return {};
  Gender gender = graph.gender_of(second);
  std::vector<Relationship> records;
  std::vector<BloodPath> paths = blood_paths(graph, first, second, include_adoptive);
  const bool has_blood = !paths.empty();
  // Blood records come first, so those beyond the cap would be dropped:
  // they are not labelled at all.
  for (std::size_t index = 0; index < paths.size() && index < MAXIMUM_RELATIONSHIPS; ++index) {
    records.push_back(blood_relationship(paths[index], gender));
  }
  for (Relationship& record : partnership_relationships(graph, first, second)) records.push_back(std::move(record));
  if (!has_blood) {
    for (Relationship& record : affinity_relationships(graph, first, second, include_adoptive)) {
      records.push_back(std::move(record));
    }
  }
  if (records.size() > MAXIMUM_RELATIONSHIPS) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(MAXIMUM_RELATIONSHIPS), records.end());
  }
  return records;
}

}  // namespace arborel::domain::kinship
