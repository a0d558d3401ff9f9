// The persons of one chronology computation numbered densely, with their
// filiation relatives and unions, so that the whole-tree walks of the
// layering and the estimation run on integers instead of identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::chronology {

// A person's number in one KinIndex; NOT_INDEXED for a person outside it.
using KinNumber = std::int32_t;
inline constexpr KinNumber NOT_INDEXED = -1;

// One union of a person as the index keeps it: the other partner (or
// NOT_INDEXED when outside the set) and the graph's record. The year is
// read from the record only when asked: a layering never reads it, and
// reading a million records scattered in memory costs more than the rest of
// the index.
struct KinUnion {
  KinNumber partner = NOT_INDEXED;
  const Union* record = nullptr;

  // The year of its start, when dated.
  std::optional<int> start_year() const {
    const auto& start = record->start().date();
    return start ? std::optional<int>(start->year()) : std::nullopt;
  }
};

// A read-only snapshot of the graph around a set of persons. Persons are
// numbered 0..size()-1 in ascending byte order of their identifiers, so
// walking the numbers walks the identifiers in ascending order. Relatives
// outside the set are left out of `parents` and `children` (but counted in
// `connections`); unions keep every union, an outside partner included.
// Immutable once built; safe to read from several threads.
class KinIndex {
 public:
  // Indexes each distinct identifier of `identifiers` (repeats are one
  // person) over `graph`. Lists follow FamilyGraph's orders: parents as
  // `parents_of` gives them (biological first), children as `children_of`,
  // unions as `unions_of`, repeats kept. Never throws of its own.
  KinIndex(const FamilyGraph& graph, std::vector<std::string> identifiers);
  // The same, keeping the views: the texts they view must outlive the index.
  KinIndex(const FamilyGraph& graph, const std::vector<std::string_view>& identifiers);
  // The same over persons given by their numbers in `graph` (repeats are
  // one person; each below graph.person_count()): their identifiers are
  // viewed in the graph, never copied nor looked up.
  KinIndex(const FamilyGraph& graph, const std::vector<PersonIndex>& persons);
  // Keeps a pointer to `graph`, which must outlive the index.
  KinIndex(const KinIndex&) = delete;
  KinIndex& operator=(const KinIndex&) = delete;

  std::size_t size() const { return identifiers_.size(); }
  std::string_view identifier(KinNumber person) const { return identifiers_[static_cast<std::size_t>(person)]; }
  // The person's number, or NOT_INDEXED. Constant time for a person the
  // graph knows.
  KinNumber number_of(std::string_view identifier) const;
  // The number of the person of number `person` in the graph (below its
  // person_count()), or NOT_INDEXED.
  KinNumber number_at(PersonIndex person) const { return by_graph_[static_cast<std::size_t>(person)]; }

  // The parents, children and unions of a person, each a contiguous range.
  struct Range {
    const KinNumber* first;
    const KinNumber* last;
    const KinNumber* begin() const { return first; }
    const KinNumber* end() const { return last; }
    bool empty() const { return first == last; }
  };
  Range parents(KinNumber person) const { return range(parents_, parent_starts_, person); }
  Range children(KinNumber person) const { return range(children_, child_starts_, person); }
  const KinUnion* unions_begin(KinNumber person) const { return unions_.data() + union_starts_[index(person)]; }
  const KinUnion* unions_end(KinNumber person) const { return unions_.data() + union_starts_[index(person) + 1]; }
  // Parents, children and unions in the whole graph, outsiders included.
  int connections(KinNumber person) const { return connections_[index(person)]; }

 private:
  static std::size_t index(KinNumber person) { return static_cast<std::size_t>(person); }
  static Range range(const std::vector<KinNumber>& items, const std::vector<std::uint32_t>& starts, KinNumber person) {
    return Range{items.data() + starts[index(person)], items.data() + starts[index(person) + 1]};
  }

  // A person to index: its identifier and its number in the graph
  // (NO_PERSON when the graph does not know it).
  struct Member {
    std::string_view identifier;
    PersonIndex in_graph;
  };
  void build(std::vector<Member> members);

  const FamilyGraph* graph_;
  std::vector<std::string> owned_;  // the texts given to keep, when given so
  std::vector<std::string_view> identifiers_;
  std::vector<KinNumber> by_graph_;  // by the graph's PersonIndex
  std::vector<KinNumber> parents_;
  std::vector<std::uint32_t> parent_starts_;
  std::vector<KinNumber> children_;
  std::vector<std::uint32_t> child_starts_;
  std::vector<KinUnion> unions_;
  std::vector<std::uint32_t> union_starts_;
  std::vector<int> connections_;
};

}  // namespace arborel::domain::chronology
