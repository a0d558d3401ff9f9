#include "arborel/domain/chronology/generations.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "arborel/domain/chronology/kin_index.hpp"

namespace arborel::domain::chronology {

namespace {

constexpr int NO_ROW = std::numeric_limits<int>::min();

std::size_t at(KinNumber person) { return static_cast<std::size_t>(person); }

// Calls `visit(neighbour, offset)` for the parents (-1), then the children
// (+1), then the partner of each union (0) of `person` within the set, each
// listed once per link.
template <typename Visit>
void for_each_neighbour(const KinIndex& index, KinNumber person, Visit visit) {
  for (KinNumber parent : index.parents(person)) visit(parent, -1);
  for (KinNumber child : index.children(person)) visit(child, 1);
  for (auto union_ = index.unions_begin(person); union_ != index.unions_end(person); ++union_) {
    if (union_->partner != NOT_INDEXED) visit(union_->partner, 0);
  }
}

// The connected families, each in the order its breadth-first walk met its
// members, the families in the order of their smallest identifier.
std::vector<std::vector<KinNumber>> components_of(const KinIndex& index) {
  std::vector<std::vector<KinNumber>> components;
  std::vector<char> seen(index.size(), 0);
  for (KinNumber start = 0; at(start) < index.size(); ++start) {
    if (seen[at(start)]) continue;
    std::vector<KinNumber> component{start};
    seen[at(start)] = 1;
    for (std::size_t front = 0; front < component.size(); ++front) {
      for_each_neighbour(index, component[front], [&](KinNumber neighbour, int) {
        if (!seen[at(neighbour)]) {
          seen[at(neighbour)] = 1;
          component.push_back(neighbour);
        }
      });
    }
    components.push_back(std::move(component));
  }
  return components;
}

// First rows of one family: walks outwards from its best connected member,
// a row fixed by the first path that reaches it.
void spread_from_anchor(const KinIndex& index, const std::vector<KinNumber>& component, std::vector<int>& rows) {
  KinNumber anchor = component.front();
  for (KinNumber member : component) {
    int connections = index.connections(member);
    int best = index.connections(anchor);
    if (connections > best || (connections == best && member < anchor)) anchor = member;
  }
  rows[at(anchor)] = 0;
  std::vector<KinNumber> queue{anchor};
  for (std::size_t front = 0; front < queue.size(); ++front) {
    KinNumber current = queue[front];
    for_each_neighbour(index, current, [&](KinNumber neighbour, int offset) {
      if (rows[at(neighbour)] != NO_ROW) return;
      rows[at(neighbour)] = rows[at(current)] + offset;
      queue.push_back(neighbour);
    });
  }
}

// Every person whose ancestry within the set is free of cycles, parents
// before their children (Kahn's order, starting from the smallest
// identifiers). Persons on or below a filiation cycle are left out.
std::vector<KinNumber> topological_order(const KinIndex& index) {
  std::vector<int> remaining(index.size(), 0);
  std::vector<KinNumber> order;
  order.reserve(index.size());
  for (KinNumber person = 0; at(person) < index.size(); ++person) {
    auto parents = index.parents(person);
    remaining[at(person)] = static_cast<int>(parents.last - parents.first);
    if (remaining[at(person)] == 0) order.push_back(person);
  }
  for (std::size_t front = 0; front < order.size(); ++front) {
    for (KinNumber child : index.children(order[front])) {
      if (--remaining[at(child)] == 0) order.push_back(child);
    }
  }
  return order;
}

// The couples of the set, each once, smaller number first, sorted.
std::vector<std::pair<KinNumber, KinNumber>> couples_of(const KinIndex& index) {
  std::vector<std::pair<KinNumber, KinNumber>> couples;
  for (KinNumber person = 0; at(person) < index.size(); ++person) {
    for (auto union_ = index.unions_begin(person); union_ != index.unions_end(person); ++union_) {
      if (union_->partner != NOT_INDEXED) couples.emplace_back(std::minmax(person, union_->partner));
    }
  }
  std::sort(couples.begin(), couples.end());
  couples.erase(std::unique(couples.begin(), couples.end()), couples.end());
  return couples;
}

bool push_children_below_parents(const KinIndex& index, const std::vector<KinNumber>& order, std::vector<int>& rows) {
  bool changed = false;
  for (KinNumber person : order) {
    auto parents = index.parents(person);
    if (parents.empty()) continue;
    int target = NO_ROW;
    for (KinNumber parent : parents) target = std::max(target, rows[at(parent)] + 1);
    if (rows[at(person)] < target) {
      rows[at(person)] = target;
      changed = true;
    }
  }
  return changed;
}

// Pairs are handled one after the other, so a person with several partners
// may be moved again by a later pair of the same pass.
bool align_partners(const std::vector<std::pair<KinNumber, KinNumber>>& couples, std::vector<int>& rows) {
  bool changed = false;
  for (const auto& [first, second] : couples) {
    int target = std::max(rows[at(first)], rows[at(second)]);
    if (rows[at(first)] != target || rows[at(second)] != target) {
      rows[at(first)] = target;
      rows[at(second)] = target;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

namespace {

// The rows of every person of `index` by number, each family's top row 0,
// and the families.
struct Layering {
  std::vector<std::vector<KinNumber>> components;
  std::vector<int> rows;
};

Layering layer(const KinIndex& index) {
  Layering layering{components_of(index), std::vector<int>(index.size(), NO_ROW)};
  auto& rows = layering.rows;
  for (const auto& component : layering.components) spread_from_anchor(index, component, rows);
  const auto order = topological_order(index);
  const auto couples = couples_of(index);
  // Both repairs only move persons down. The rounds end right after a push
  // or after an alignment that moved nothing, so the children rule holds at
  // the end whether or not the partners could all be aligned.
  push_children_below_parents(index, order, rows);
  for (int round = 0; round < MAXIMUM_ALIGNMENT_ROUNDS; ++round) {
    if (!align_partners(couples, rows)) break;
    push_children_below_parents(index, order, rows);
  }
  for (const auto& component : layering.components) {
    int top = std::numeric_limits<int>::max();
    for (KinNumber member : component) top = std::min(top, rows[at(member)]);
    for (KinNumber member : component) rows[at(member)] -= top;
  }
  return layering;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& identifiers) {
  return {identifiers.begin(), identifiers.end()};
}

GenerationRows rows_by_identifier(const KinIndex& index) {
  const auto layering = layer(index);
  GenerationRows result;
  result.reserve(index.size());
  for (const auto& component : layering.components) {
    for (KinNumber member : component) result.emplace(index.identifier(member), layering.rows[at(member)]);
  }
  return result;
}

}  // namespace

std::vector<int> generation_rows_by_number(const KinIndex& index) { return layer(index).rows; }

namespace {

std::size_t count_rows(const KinIndex& index) {
  auto rows = layer(index).rows;
  std::sort(rows.begin(), rows.end());
  return static_cast<std::size_t>(std::unique(rows.begin(), rows.end()) - rows.begin());
}

}  // namespace

GenerationRows compute_generations(const FamilyGraph& graph, const std::vector<std::string>& identifiers) {
  return rows_by_identifier(KinIndex(graph, views_of(identifiers)));
}

GenerationRows compute_generations(const FamilyGraph& graph, const std::vector<PersonIndex>& persons) {
  return rows_by_identifier(KinIndex(graph, persons));
}

std::size_t count_generation_rows(const FamilyGraph& graph, const std::vector<std::string>& identifiers) {
  return count_rows(KinIndex(graph, views_of(identifiers)));
}

std::size_t count_generation_rows(const FamilyGraph& graph, const std::vector<PersonIndex>& persons) {
  return count_rows(KinIndex(graph, persons));
}

std::size_t count_generation_rows(const GenerationRows& rows) {
  std::vector<int> distinct;
  distinct.reserve(rows.size());
  for (const auto& entry : rows) distinct.push_back(entry.second);
  std::sort(distinct.begin(), distinct.end());
  return static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
}

}  // namespace arborel::domain::chronology
