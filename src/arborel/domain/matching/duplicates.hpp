// Probable duplicates within one tree: pairs of records that may describe one
// person, for the anomaly search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::matching {

// Two persons of one tree that may be one. A value; `first` < `second` in
// code-point order; `score` rounded to two decimals.
struct Duplicate {
  std::string first;
  std::string second;
  double score;
  std::vector<std::string> reasons;  // in French, as the pair scoring gives them

  friend bool operator==(const Duplicate&, const Duplicate&) = default;
};

// The pairs of `persons` (compared within groups sharing the first three code
// points of the normalised last name) that score at least DUPLICATE_SCORE, on
// more than names (agreeing birth or death years, or relatives of the same
// names), and that nothing tells apart (see `namesakes`). The reasons are
// those of the pair taken in the order of `persons`. Sorted by decreasing
// rounded score, then `first`, then `second`. A person may be in several
// pairs. Reads `graph` with lookups that never insert; changes nothing.
// Thread-safe (the name comparisons' memo tables are shared under their lock).
std::vector<Duplicate> find_duplicates(PersonRange persons, const FamilyGraph& graph);

// The key of the group in which find_duplicates compares a person with the
// last name `last_name`: persons of different keys are never a pair. Empty
// when the person is compared with nobody.
std::string duplicate_group(std::string_view last_name);

// True when the cheapest tests of a pair alone rule `one` and `other` out
// as duplicates, whatever else they share: opposite genders, or birth or
// death years that contradict.
bool never_duplicates(const Person& one, const Person& other);

// The persons of a tree that find_duplicates may pair with one person, told
// from the others by the tests of a pair that read only the two records:
// never_duplicates, last names that do not match, first names that
// contradict. Each distinct name is compared once, so a group of thousands
// of namesakes costs a lookup per member. Refers to `person`, which must
// outlive it; not thread-safe (the memo tables behind it are).
class PairCandidates {
 public:
  explicit PairCandidates(const Person& person);
  // False when find_duplicates never pairs the person with `other`, which
  // comes before it in the tree's list when `other_first` (the comparisons
  // read the two in list order).
  bool may_pair(const Person& other, bool other_first);

 private:
  // Whether the names of the pair (in list order: `other` first when
  // `other_first`) can give a score: the last names match and the first
  // names do not contradict.
  bool names_may_pair(const Person& other, bool other_first);

  const Person& person_;
  std::string last_;                // normalised, without spaces
  std::vector<std::string> first_;  // the words of the normalised first names
  // By (other_first, last name, first name) as written.
  std::unordered_map<std::string, bool> names_;
  std::string key_;  // the key being looked up, kept to spare its allocation
};

// The pairs of find_duplicates(all, graph) in which `identifier` takes part,
// in the same order, where `all` is a tree's whole person list and
// `persons` the part of it, in the same order, that holds the person, every
// person of its group that PairCandidates::may_pair does not rule out with
// it, and every parent (adoptive ones too), child and partner of each of
// them. Reads `graph` as find_duplicates does.
std::vector<Duplicate> find_duplicates_of(const std::vector<const Person*>& persons, const FamilyGraph& graph,
                                          std::string_view identifier);

// The pairs of find_duplicates(all, graph) within the group `group`, in the
// same order, where `persons` is as for find_duplicates_of.
std::vector<Duplicate> find_duplicates_within(const std::vector<const Person*>& persons, const FamilyGraph& graph,
                                              std::string_view group);

namespace detail {
class Side;

// True when two persons whose names match are clearly two persons: both have
// two or more first names that differ after the first; one is an ancestor of
// the other (adoptive links too, over the whole graph) or its partner; their
// birth years are more than a year apart; they share a parent without both
// being born the same known year; or their first fathers (else first
// mothers) are different persons whose first names contradict.
bool namesakes(const Side& side, std::size_t one, std::size_t other);
}  // namespace detail

}  // namespace arborel::domain::matching
