#include "arborel/domain/chronology/kin_index.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::chronology {

namespace {

// The first eight bytes of `text` as one number whose order is theirs (as
// unsigned bytes), shorter texts padded with zeros.
std::uint64_t leading_bytes(std::string_view text) {
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < 8; ++at) {
    value <<= 8;
    if (at < text.size()) value |= static_cast<unsigned char>(text[at]);
  }
  return value;
}

// Sorts `members` by identifier as std::sort would sort the texts
// (std::string_view compares through char_traits<char>, which orders bytes
// as unsigned: UTF-8 text thus sorts by code point, whatever the locale),
// comparing first the leading bytes held as one number: a large tree's
// identifiers mostly differ there, so few comparisons read the texts
// themselves. Only the small keys move while sorting. Equal texts may come
// in any order, which no caller can tell.
template <typename Member>
void sort_in_byte_order(std::vector<Member>& members) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(members.size());
  for (std::size_t at = 0; at < members.size(); ++at)
    keyed[at] = {leading_bytes(members[at].identifier), static_cast<std::uint32_t>(at)};
  std::sort(keyed.begin(), keyed.end(), [&](const auto& left, const auto& right) {
    if (left.first != right.first) return left.first < right.first;
    return members[left.second].identifier < members[right.second].identifier;
  });
  std::vector<Member> sorted;
  sorted.reserve(members.size());
  for (const auto& [leading, at] : keyed) sorted.push_back(members[at]);
  members = std::move(sorted);
}

// The persons of `identifiers`, each with its number in `graph`.
template <typename Member>
std::vector<Member> members_of(const FamilyGraph& graph, const std::vector<std::string_view>& identifiers) {
  std::vector<Member> members;
  members.reserve(identifiers.size());
  for (auto identifier : identifiers) members.push_back(Member{identifier, graph.index_of(identifier)});
  return members;
}

}  // namespace

KinIndex::KinIndex(const FamilyGraph& graph, std::vector<std::string> identifiers)
    : graph_(&graph), owned_(std::move(identifiers)) {
  build(members_of<Member>(graph, {owned_.begin(), owned_.end()}));
}

KinIndex::KinIndex(const FamilyGraph& graph, const std::vector<std::string_view>& identifiers) : graph_(&graph) {
  build(members_of<Member>(graph, identifiers));
}

KinIndex::KinIndex(const FamilyGraph& graph, const std::vector<PersonIndex>& persons) : graph_(&graph) {
  std::vector<Member> members;
  members.reserve(persons.size());
  for (PersonIndex person : persons) members.push_back(Member{graph.identifier_at(person), person});
  build(std::move(members));
}

void KinIndex::build(std::vector<Member> members) {
  const FamilyGraph& graph = *graph_;
  sort_in_byte_order(members);
  members.erase(
      std::unique(members.begin(), members.end(),
                  [](const Member& left, const Member& right) { return left.identifier == right.identifier; }),
      members.end());
  const std::size_t count = members.size();
  identifiers_.reserve(count);
  for (const auto& member : members) identifiers_.push_back(member.identifier);
  // Walks run on the graph's own dense numbers; `by_graph_` turns them into
  // ours, NOT_INDEXED for a person of the graph outside the set.
  by_graph_.assign(graph.person_count(), NOT_INDEXED);
  for (std::size_t number = 0; number < count; ++number) {
    if (members[number].in_graph != NO_PERSON) by_graph_[members[number].in_graph] = static_cast<KinNumber>(number);
  }
  auto ours = [&](PersonIndex person) { return by_graph_[person]; };
  parent_starts_.reserve(count + 1);
  child_starts_.reserve(count + 1);
  union_starts_.reserve(count + 1);
  connections_.reserve(count);
  parent_starts_.push_back(0);
  child_starts_.push_back(0);
  union_starts_.push_back(0);
  for (std::size_t number = 0; number < count; ++number) {
    int connections = 0;
    if (PersonIndex person = members[number].in_graph; person != NO_PERSON) {
      // Biological parents first, each kind in the order added, as
      // FamilyGraph::parents_of lists them.
      for (bool biological : {true, false}) {
        graph.for_each_parent_link(person, [&](PersonIndex parent, ParentLinkKind kind) {
          if ((kind == ParentLinkKind::BIOLOGICAL) != biological) return;
          ++connections;
          if (KinNumber relative = ours(parent); relative != NOT_INDEXED) parents_.push_back(relative);
        });
      }
      graph.for_each_child_link(person, [&](PersonIndex child, ParentLinkKind) {
        ++connections;
        if (KinNumber relative = ours(child); relative != NOT_INDEXED) children_.push_back(relative);
      });
      // The graph knows both partners of each of its unions: the other one's
      // number is read from its index, never looked up by identifier.
      graph.for_each_partner(person, [&](PersonIndex partner, const Union& union_) {
        ++connections;
        unions_.push_back(KinUnion{ours(partner), &union_});
      });
    }
    parent_starts_.push_back(parents_.size());
    child_starts_.push_back(children_.size());
    union_starts_.push_back(unions_.size());
    connections_.push_back(connections);
  }
}

KinNumber KinIndex::number_of(std::string_view identifier) const {
  if (PersonIndex person = graph_->index_of(identifier); person != NO_PERSON) return by_graph_[person];
  // A person the graph does not know is in the set or nowhere.
  auto found = std::lower_bound(identifiers_.begin(), identifiers_.end(), identifier);
  if (found == identifiers_.end() || *found != identifier) return NOT_INDEXED;
  return static_cast<KinNumber>(found - identifiers_.begin());
}

}  // namespace arborel::domain::chronology
