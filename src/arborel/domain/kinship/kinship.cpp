#include "arborel/domain/kinship/kinship.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship_labels.hpp"

namespace arborel::domain::kinship {
namespace {

// A person's number within one search: 0, 1, 2... in the order met. The
// tables of a search are as large as the part of the tree it walks, not as
// the whole tree, so one search between two persons costs the same in a
// tree of a hundred or of a hundred thousand.
using Local = std::uint32_t;
constexpr Local NOBODY = std::numeric_limits<Local>::max();

// The persons one search meets, with their filiation parents asked of the
// graph once each.
class Pedigree {
 public:
  explicit Pedigree(const FamilyGraph& graph) : graph_(graph), slots_(64, 0) {}

  // Forgets every person, for a new search.
  void reset(bool include_adoptive) {
    include_adoptive_ = include_adoptive;
    for (std::size_t slot : used_slots_) slots_[slot] = 0;
    used_slots_.clear();
    persons_.clear();
    parent_ranges_.clear();
    pool_.clear();
  }

  Local local_of(PersonIndex person) {
    const std::size_t slot = slot_of(person);
    if (slots_[slot] != 0) return static_cast<Local>(slots_[slot] & 0xffffffffULL);
    const auto local = static_cast<Local>(persons_.size());
    persons_.push_back(person);
    parent_ranges_.emplace_back(UNASKED, UNASKED);
    slots_[slot] = key_of(person) | local;
    used_slots_.push_back(slot);
    if (2 * persons_.size() > slots_.size()) rehash(2 * slots_.size());
    return local;
  }

  const FamilyGraph& graph() const { return graph_; }
  PersonIndex person(Local local) const { return persons_[local]; }
  std::size_t size() const { return persons_.size(); }

  // Valid until the next call of `parents`.
  std::span<const Local> parents(Local local) {
    if (parent_ranges_[local].first == UNASKED) {
      const auto begin = static_cast<std::uint32_t>(pool_.size());
      graph_.for_each_parent(persons_[local], include_adoptive_,
                             [&](PersonIndex parent) { pool_.push_back(local_of(parent)); });
      parent_ranges_[local] = {begin, static_cast<std::uint32_t>(pool_.size())};
    }
    const auto [begin, end] = parent_ranges_[local];
    return {pool_.data() + begin, end - begin};
  }

  // The person and every ancestor, breadth first, each once, into `found`;
  // `seen` is working memory.
  void ancestors(Local start, std::vector<Local>& found, std::vector<char>& seen) {
    found.assign(1, start);
    seen.assign(size(), 0);
    seen[start] = 1;
    for (std::size_t next = 0; next < found.size(); ++next) {
      for (Local parent : parents(found[next])) {
        if (parent >= seen.size()) seen.resize(size(), 0);
        if (!seen[parent]) {
          seen[parent] = 1;
          found.push_back(parent);
        }
      }
    }
  }

 private:
  static constexpr std::uint32_t UNASKED = std::numeric_limits<std::uint32_t>::max();

  // A slot holds the graph index + 1 in its upper half and the local
  // number in its lower half; 0 is empty.
  static std::uint64_t key_of(PersonIndex person) { return (std::uint64_t{person} + 1) << 32; }

  std::size_t slot_of(PersonIndex person) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = ((std::uint64_t{person} * 0x9e3779b97f4a7c15ULL) >> 32) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0 || (slots_[slot] & 0xffffffff00000000ULL) == key_of(person)) return slot;
    }
  }

  void rehash(std::size_t size) {
    slots_.assign(size, 0);
    used_slots_.clear();
    for (Local local = 0; local < persons_.size(); ++local) {
      const std::size_t slot = slot_of(persons_[local]);
      slots_[slot] = key_of(persons_[local]) | local;
      used_slots_.push_back(slot);
    }
  }

  const FamilyGraph& graph_;
  bool include_adoptive_ = true;
  std::vector<std::uint64_t> slots_;  // open addressing, at most half full
  std::vector<std::size_t> used_slots_;
  std::vector<PersonIndex> persons_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parent_ranges_;  // in pool_, UNASKED until asked
  std::vector<Local> pool_;
};

std::uint64_t edge_key(Local child, Local parent) { return (std::uint64_t{child} << 32) | parent; }

// The ancestors of `start` (itself included) from which a common ancestor
// can be reached upward, and the links left out because they close a
// filiation cycle. The graph refuses such links, but another program may have
// written one into the database; a person whose decision is still in
// progress is never entered again, and the link back to it is cut, so the
// walk ends and what remains of the pedigree is acyclic.
struct Pruning {
  std::vector<char> useful;  // by local number, 1 when on a line to a common ancestor
  std::unordered_set<std::uint64_t> cut_links;

  bool follows(Local child, Local parent) const {
    if (parent >= useful.size() || !useful[parent]) return false;
    return cut_links.empty() || !cut_links.contains(edge_key(child, parent));
  }
};

// Fills `pruning` for `start`; `state` and `stack` are working memory.
void ancestors_leading_to(Pedigree& pedigree, Local start, const std::vector<char>& common, Pruning& pruning,
                          std::vector<char>& state, std::vector<Local>& stack) {
  enum State : char { UNSEEN, IN_PROGRESS, NOT_USEFUL, USEFUL };
  state.assign(pedigree.size(), UNSEEN);
  auto state_of = [&](Local person) -> char& {
    if (person >= state.size()) state.resize(pedigree.size(), UNSEEN);
    return state[person];
  };
  auto is_common = [&](Local person) { return person < common.size() && common[person]; };
  pruning.cut_links.clear();
  stack.assign(1, start);
  while (!stack.empty()) {
    const Local node = stack.back();
    if (state_of(node) == NOT_USEFUL || state_of(node) == USEFUL) {
      stack.pop_back();
      continue;
    }
    const std::span<const Local> parents = pedigree.parents(node);
    bool pushed = false;
    for (Local parent : parents) {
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
    for (Local parent : parents) {
      const char parent_state = state_of(parent);
      if (parent_state == IN_PROGRESS) {
        pruning.cut_links.insert(edge_key(node, parent));
      } else if (parent_state == USEFUL) {
        useful = true;
      }
    }
    state_of(node) = useful ? USEFUL : NOT_USEFUL;
  }
  pruning.useful.assign(pedigree.size(), 0);
  for (std::size_t person = 0; person < state.size(); ++person) pruning.useful[person] = state[person] == USEFUL;
}

// One upward path, held as its last step: the person reached, the step it
// extends (-1 for the start alone) and its length in generations.
struct Step {
  Local person;
  int previous;
  int length;
};

// Every upward path from `start` to each common ancestor it reaches, found
// breadth first (shortest first), through the useful persons only. Paths go
// on past a common ancestor, since in a loop of the pedigree one common
// ancestor may lie on the way to another.
struct UpwardPaths {
  std::vector<Step> steps;
  std::vector<Local> ancestors;         // in the order first reached
  std::vector<int> list_of;             // by local number: its entry in `lists`, or -1
  std::vector<std::vector<int>> lists;  // the last steps of the paths to one ancestor; the first
                                        // `ancestors.size()` are in use, the others kept for reuse

  const std::vector<int>* paths_to(Local ancestor) const {
    if (ancestor >= list_of.size() || list_of[ancestor] < 0) return nullptr;
    return &lists[static_cast<std::size_t>(list_of[ancestor])];
  }
  // The person just below the ancestor on the path ending at `last`, or NOBODY.
  Local branch_child(int last) const {
    const int previous = steps[static_cast<std::size_t>(last)].previous;
    return previous < 0 ? NOBODY : steps[static_cast<std::size_t>(previous)].person;
  }
};

// The working memory of blood-path searches, kept from one search to the
// next: repeated searches (the affinities of one pair, the members of a
// neighbourhood) then allocate almost nothing.
struct SearchMemory {
  explicit SearchMemory(const FamilyGraph& graph) : pedigree(graph) {}

  Pedigree pedigree;
  std::vector<Local> first_ancestors;
  std::vector<Local> second_ancestors;
  std::vector<char> seen;
  std::vector<char> common;
  Pruning pruning;
  std::vector<char> state;
  std::vector<Local> stack;
  std::vector<std::pair<int, int>> met;
  UpwardPaths first_paths;
  UpwardPaths second_paths;
  std::vector<int> marked;
};

void upward_paths(SearchMemory& work, Local start, UpwardPaths& result) {
  Pedigree& pedigree = work.pedigree;
  const std::vector<char>& common = work.common;
  const Pruning& pruning = work.pruning;
  ancestors_leading_to(pedigree, start, common, work.pruning, work.state, work.stack);
  result.steps.clear();
  result.ancestors.clear();
  result.list_of.assign(pedigree.size(), -1);
  // The number of paths of the current length already met at each person.
  // Steps are queued by length, so a person's count starts again when the
  // length changes: (length, count).
  work.met.assign(pedigree.size(), {-1, 0});
  result.steps.push_back(Step{start, -1, 0});
  // The steps are appended in queue order, so the vector is its own queue.
  for (std::size_t front = 0; front < result.steps.size(); ++front) {
    const Step step = result.steps[front];
    if (step.person < common.size() && common[step.person]) {
      int& list = result.list_of[step.person];
      if (list < 0) {
        list = static_cast<int>(result.ancestors.size());
        if (result.lists.size() <= result.ancestors.size()) result.lists.emplace_back();
        result.lists[static_cast<std::size_t>(list)].clear();
        result.ancestors.push_back(step.person);
      }
      result.lists[static_cast<std::size_t>(list)].push_back(static_cast<int>(front));
    }
    auto& [length, count] = work.met[step.person];
    if (length != step.length) {
      length = step.length;
      count = 0;
    }
    const int earlier_paths = count++;
    const std::span<const Local> parents = pedigree.parents(step.person);
    for (std::size_t at = 0; at < parents.size(); ++at) {
      const Local parent = parents[at];
      if (!pruning.follows(step.person, parent)) continue;
      // At most MAXIMUM_PATH_VARIANTS paths reach one (parent, length,
      // child). Each earlier path of this length at the child was extended
      // once per time the parent appears in its list (repeated links
      // included), and this path once per earlier appearance.
      int appearances = 0;
      int earlier_here = 0;
      for (std::size_t other = 0; other < parents.size(); ++other) {
        if (parents[other] != parent) continue;
        ++appearances;
        if (other < at) ++earlier_here;
      }
      if (earlier_paths * appearances + earlier_here >= MAXIMUM_PATH_VARIANTS) continue;
      result.steps.push_back(Step{parent, static_cast<int>(front), step.length + 1});
    }
  }
}

// Whether a relation through the single ancestor `ancestor`, arriving through
// the two branch children, certainly goes through that ancestor only: both
// children have another recorded parent (biological or adoptive, whatever
// the search counts as filiation) and they share none.
bool is_half(const FamilyGraph& graph, PersonIndex ancestor, PersonIndex first_child, PersonIndex second_child) {
  if (first_child == NO_PERSON || second_child == NO_PERSON) return false;
  auto others = [&](PersonIndex child) {
    std::vector<PersonIndex> parents;
    graph.for_each_parent(child, true, [&](PersonIndex parent) {
      if (parent != ancestor) parents.push_back(parent);
    });
    return parents;
  };
  const std::vector<PersonIndex> first_others = others(first_child);
  const std::vector<PersonIndex> second_others = others(second_child);
  if (first_others.empty() || second_others.empty()) return false;
  return std::none_of(first_others.begin(), first_others.end(), [&](PersonIndex parent) {
    return std::find(second_others.begin(), second_others.end(), parent) != second_others.end();
  });
}

struct GroupKey {
  int up_from_first;
  int up_from_second;
  Local first_child;
  Local second_child;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(edge_key(key.first_child, key.second_child));
    seed ^= std::hash<std::uint64_t>{}(
                edge_key(static_cast<Local>(key.up_from_first), static_cast<Local>(key.up_from_second))) +
            0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// A blood path as the search finds it: persons by graph index, ancestors as
// views of the graph's identifiers. Texts are made only for the answer.
struct FoundPath {
  int up_from_first;
  int up_from_second;
  std::vector<std::string_view> common_ancestors;  // ascending
  PersonIndex first_branch_child;                  // NO_PERSON when absent
  PersonIndex second_branch_child;
  bool half;

  int civil_degree() const { return up_from_first + up_from_second; }
};

// blood_paths over graph indices; both persons are held by the graph.
std::vector<FoundPath> find_blood_paths(SearchMemory& work, PersonIndex first, PersonIndex second,
                                        bool include_adoptive) {
  if (first == second) return {};
  Pedigree& pedigree = work.pedigree;
  const FamilyGraph& graph = pedigree.graph();
  pedigree.reset(include_adoptive);
  const Local first_person = pedigree.local_of(first);
  const Local second_person = pedigree.local_of(second);

  pedigree.ancestors(first_person, work.first_ancestors, work.seen);
  pedigree.ancestors(second_person, work.second_ancestors, work.seen);
  work.common.assign(pedigree.size(), 0);
  {
    std::vector<char>& of_first = work.seen;
    of_first.assign(pedigree.size(), 0);
    for (Local person : work.first_ancestors) of_first[person] = 1;
    bool any = false;
    for (Local person : work.second_ancestors) {
      if (of_first[person]) work.common[person] = any = true;
    }
    if (!any) return {};
  }

  const UpwardPaths& first_paths = work.first_paths;
  const UpwardPaths& second_paths = work.second_paths;
  upward_paths(work, first_person, work.first_paths);
  upward_paths(work, second_person, work.second_paths);

  // Pair the paths of A and B to each ancestor; a pair is a relation only
  // when its two lines meet at that ancestor alone.
  std::vector<std::pair<GroupKey, std::vector<Local>>> groups;
  std::unordered_map<GroupKey, std::size_t, GroupKeyHash> group_of;
  // Marks the persons of the path from A being paired: marked[p] == stamp.
  std::vector<int>& marked = work.marked;
  marked.assign(pedigree.size(), 0);
  int stamp = 0;
  for (Local ancestor : first_paths.ancestors) {
    const std::vector<int>* second_list = second_paths.paths_to(ancestor);
    if (second_list == nullptr) continue;
    for (int first_last : *first_paths.paths_to(ancestor)) {
      const Step& first_top = first_paths.steps[static_cast<std::size_t>(first_last)];
      const Local first_child = first_paths.branch_child(first_last);
      bool first_marked = false;
      for (int second_last : *second_list) {
        const Step& second_top = second_paths.steps[static_cast<std::size_t>(second_last)];
        const GroupKey key{first_top.length, second_top.length, first_child, second_paths.branch_child(second_last)};
        auto existing = group_of.find(key);
        // Ancestors are paired one after another, so an ancestor already in
        // this group is its last member; another pair of lines through the
        // same children would add nothing.
        if (existing != group_of.end() && groups[existing->second].second.back() == ancestor) continue;
        if (!first_marked) {
          ++stamp;
          for (int index = first_top.previous; index >= 0;) {
            const Step& step = first_paths.steps[static_cast<std::size_t>(index)];
            marked[step.person] = stamp;
            index = step.previous;
          }
          first_marked = true;
        }
        bool disjoint = true;
        for (int index = second_top.previous; index >= 0;) {
          const Step& step = second_paths.steps[static_cast<std::size_t>(index)];
          if (marked[step.person] == stamp) {
            disjoint = false;
            break;
          }
          index = step.previous;
        }
        if (!disjoint) continue;
        if (existing == group_of.end()) {
          existing = group_of.emplace(key, groups.size()).first;
          groups.emplace_back(key, std::vector<Local>{});
        }
        groups[existing->second].second.push_back(ancestor);
      }
    }
  }

  auto graph_index = [&](Local local) { return local == NOBODY ? NO_PERSON : pedigree.person(local); };
  std::vector<FoundPath> paths;
  paths.reserve(groups.size());
  for (const auto& [key, members] : groups) {
    FoundPath path{
        key.up_from_first, key.up_from_second, {}, graph_index(key.first_child), graph_index(key.second_child), false};
    for (Local member : members) path.common_ancestors.push_back(graph.identifier_at(pedigree.person(member)));
    std::sort(path.common_ancestors.begin(), path.common_ancestors.end());
    path.half = members.size() == 1 &&
                is_half(graph, pedigree.person(members.front()), path.first_branch_child, path.second_branch_child);
    paths.push_back(std::move(path));
  }
  std::stable_sort(paths.begin(), paths.end(), [](const FoundPath& left, const FoundPath& right) {
    return std::forward_as_tuple(left.civil_degree(), left.up_from_first, left.half, left.common_ancestors) <
           std::forward_as_tuple(right.civil_degree(), right.up_from_first, right.half, right.common_ancestors);
  });
  return paths;
}

std::vector<std::string> texts_of(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace

namespace {

// A record of `category` with its label and every other field at its default.
Relationship bare_relationship(RelationshipCategory category, std::string label) {
  return Relationship{category, std::move(label), std::nullopt, std::nullopt, std::nullopt,
                      {},       std::nullopt,     false,        false};
}

Relationship blood_relationship(const FoundPath& path, Gender gender) {
  Relationship record = bare_relationship(RelationshipCategory::CONSANGUINITY,
                                          blood_label(path.up_from_first, path.up_from_second, gender, path.half));
  record.civil_degree = path.civil_degree();
  record.up_from_first = path.up_from_first;
  record.up_from_second = path.up_from_second;
  record.common_ancestors = texts_of(path.common_ancestors);
  record.half = path.half;
  return record;
}

// The searches of one pair of persons, both held by the graph.
class PairSearch {
 public:
  PairSearch(SearchMemory& work, PersonIndex first, PersonIndex second, bool include_adoptive)
      : work_(work),
        graph_(work.pedigree.graph()),
        first_(first),
        second_(second),
        include_adoptive_(include_adoptive),
        gender_(graph_.gender_at(second)) {}

  std::vector<Relationship> relationships() const {
    std::vector<Relationship> records;
    const std::vector<FoundPath> paths = find_blood_paths(work_, first_, second_, include_adoptive_);
    // Blood records come first, so those beyond the cap would be dropped:
    // they are not labelled at all.
    for (std::size_t index = 0; index < paths.size() && index < MAXIMUM_RELATIONSHIPS; ++index) {
      records.push_back(blood_relationship(paths[index], gender_));
    }
    partnerships(records);
    if (paths.empty()) affinities(records);
    if (records.size() > MAXIMUM_RELATIONSHIPS) {
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(MAXIMUM_RELATIONSHIPS), records.end());
    }
    return records;
  }

 private:
  std::string identifier(PersonIndex person) const { return std::string(graph_.identifier_at(person)); }

  void partnerships(std::vector<Relationship>& records) const {
    graph_.for_each_partner(first_, [&](PersonIndex partner, const Union& union_) {
      if (partner != second_) return;
      Relationship record = bare_relationship(RelationshipCategory::PARTNERSHIP,
                                              partner_label(union_.kind(), union_.is_ended(), gender_));
      record.ended = union_.is_ended();
      records.push_back(std::move(record));
    });
  }

  // Appends the affinity records, sorted among themselves.
  void affinities(std::vector<Relationship>& records) const {
    std::vector<Relationship> found;
    graph_.for_each_partner(first_, [&](PersonIndex partner, const Union& union_) {
      if (partner == second_) return;
      for (const FoundPath& path : find_blood_paths(work_, partner, second_, include_adoptive_)) {
        found.push_back(
            affinity_relationship(affinity_label_through_partner(path.up_from_first, path.up_from_second, gender_),
                                  path, partner, union_.is_ended()));
      }
    });
    graph_.for_each_partner(second_, [&](PersonIndex relative, const Union& union_) {
      if (relative == first_) return;
      for (const FoundPath& path : find_blood_paths(work_, first_, relative, include_adoptive_)) {
        found.push_back(
            affinity_relationship(affinity_label_through_relative(path.up_from_first, path.up_from_second, gender_),
                                  path, relative, union_.is_ended()));
      }
    });
    step_siblings(found);
    std::stable_sort(found.begin(), found.end(), [](const Relationship& left, const Relationship& right) {
      auto key = [](const Relationship& record) {
        return std::make_pair(record.ended, record.up_from_first.value_or(0) + record.up_from_second.value_or(0));
      };
      return key(left) < key(right);
    });
    for (Relationship& record : found) records.push_back(std::move(record));
  }

  Relationship affinity_relationship(std::string label, const FoundPath& path, PersonIndex through, bool ended) const {
    Relationship record = bare_relationship(RelationshipCategory::AFFINITY, std::move(label));
    record.up_from_first = path.up_from_first;
    record.up_from_second = path.up_from_second;
    record.common_ancestors = texts_of(path.common_ancestors);
    record.through_identifier = identifier(through);
    record.ended = ended;
    return record;
  }

  // Biological and adoptive parents count here whatever the search counts
  // as filiation; each step-parent gives one record, at the first union met.
  void step_siblings(std::vector<Relationship>& records) const {
    std::vector<PersonIndex> first_parents = graph_.parent_indices(first_);
    const std::vector<PersonIndex> second_parents = graph_.parent_indices(second_);
    auto is_second_parent = [&](PersonIndex person) {
      return std::find(second_parents.begin(), second_parents.end(), person) != second_parents.end();
    };
    if (std::any_of(first_parents.begin(), first_parents.end(), is_second_parent)) return;
    // A's parents in ascending order of identifiers, each once.
    std::sort(first_parents.begin(), first_parents.end(), [&](PersonIndex left, PersonIndex right) {
      return graph_.identifier_at(left) < graph_.identifier_at(right);
    });
    first_parents.erase(std::unique(first_parents.begin(), first_parents.end()), first_parents.end());
    std::vector<PersonIndex> seen_step_parents;
    for (PersonIndex parent : first_parents) {
      graph_.for_each_partner(parent, [&](PersonIndex step_parent, const Union& union_) {
        if (!is_second_parent(step_parent) ||
            std::find(seen_step_parents.begin(), seen_step_parents.end(), step_parent) != seen_step_parents.end()) {
          return;
        }
        seen_step_parents.push_back(step_parent);
        Relationship record = bare_relationship(RelationshipCategory::AFFINITY, step_sibling_label(gender_));
        record.up_from_first = 1;
        record.up_from_second = 1;
        record.through_identifier = identifier(step_parent);
        record.ended = union_.is_ended();
        records.push_back(std::move(record));
      });
    }
  }

  SearchMemory& work_;
  const FamilyGraph& graph_;
  PersonIndex first_;
  PersonIndex second_;
  bool include_adoptive_;
  Gender gender_;
};

// The graph indices of the two persons; absent when the pair has no
// relationship to search. A person the graph does not hold has no parent, no
// union and no ancestor but themself: every search of the pair comes back
// empty.
std::optional<std::pair<PersonIndex, PersonIndex>> pair_of(const FamilyGraph& graph, std::string_view first,
                                                           std::string_view second) {
  if (first == second) return std::nullopt;
  const PersonIndex first_person = graph.index_of(first);
  const PersonIndex second_person = graph.index_of(second);
  if (first_person == NO_PERSON || second_person == NO_PERSON) return std::nullopt;
  return std::pair(first_person, second_person);
}

}  // namespace

struct KinshipSearch::Workspace : SearchMemory {
  using SearchMemory::SearchMemory;
};

KinshipSearch::KinshipSearch(const FamilyGraph& graph) : workspace_(std::make_unique<Workspace>(graph)) {}

KinshipSearch::~KinshipSearch() = default;

std::vector<BloodPath> KinshipSearch::blood_paths(std::string_view first, std::string_view second,
                                                  bool include_adoptive) {
  const FamilyGraph& graph = workspace_->pedigree.graph();
  const auto pair = pair_of(graph, first, second);
  if (!pair) return {};
  auto child = [&](PersonIndex person) -> std::optional<std::string> {
    if (person == NO_PERSON) return std::nullopt;
    return std::string(graph.identifier_at(person));
  };
  std::vector<BloodPath> paths;
  for (const FoundPath& found : find_blood_paths(*workspace_, pair->first, pair->second, include_adoptive)) {
    paths.push_back(BloodPath{found.up_from_first, found.up_from_second, texts_of(found.common_ancestors),
                              child(found.first_branch_child), child(found.second_branch_child), found.half});
  }
  return paths;
}

std::vector<Relationship> KinshipSearch::relationships_between(std::string_view first, std::string_view second,
                                                               bool include_adoptive) {
  const auto pair = pair_of(workspace_->pedigree.graph(), first, second);
  if (!pair) return {};
  return PairSearch(*workspace_, pair->first, pair->second, include_adoptive).relationships();
}

std::vector<BloodPath> blood_paths(const FamilyGraph& graph, std::string_view first, std::string_view second,
                                   bool include_adoptive) {
  return KinshipSearch(graph).blood_paths(first, second, include_adoptive);
}

std::vector<Relationship> relationships_between(const FamilyGraph& graph, std::string_view first,
                                                std::string_view second, bool include_adoptive) {
  return KinshipSearch(graph).relationships_between(first, second, include_adoptive);
}

}  // namespace arborel::domain::kinship
