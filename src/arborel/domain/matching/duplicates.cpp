/*
 * Looks for pairs of records in one person list that probably describe the same person. Each
 * search wraps the list and the graph in a `Side`, groups it into blocks by last-name key, scores
 * pairs inside a block, then drops those that `namesakes` tells apart. The survivors are sorted
 * the same way whether the search covers the whole list, one group or one person.
 * `duplicate_group`, `never_duplicates` and `PairCandidates` work from names and records alone, so
 * a caller can narrow the list before building a `Side`.
 */
#include "arborel/domain/matching/duplicates.hpp"

#include <algorithm>
#include <cstdlib>

#include "arborel/domain/matching/candidate_blocks.hpp"
#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/matching_side.hpp"
#include "arborel/domain/matching/name_similarity.hpp"
#include "arborel/domain/matching/pair_score.hpp"
#include "arborel/domain/matching/relatives_evidence.hpp"

namespace arborel::domain::matching {

namespace detail {

namespace {

// Follows the order of `side.parents`, so with two parents of one gender the earlier listed one is
// used. Empty when no listed parent has that gender.
std::optional<std::size_t> first_parent_of_gender(const Side& side, std::size_t index, Gender gender) {
  for (std::size_t parent : side.parents(index)) {
    if (side.person(parent).gender() == gender) return parent;
  }
  return std::nullopt;
}

}  // namespace

bool namesakes(const Side& side, std::size_t one, std::size_t other) {
  const auto& one_words = side.first(one);
  const auto& other_words = side.first(other);
  // The first word is left out, as the caller has already matched it. The four-iterator
  // `std::equal` also fails on unequal lengths: "jean pierre" differs from "jean paul" and from
  // "jean pierre marie", while a lone "jean" decides nothing.
  if (one_words.size() >= 2 && other_words.size() >= 2 &&
      !std::equal(one_words.begin() + 1, one_words.end(), other_words.begin() + 1, other_words.end())) {
    return true;
  }

  // Ancestors over the whole graph, as `ancestors_of` gives them; a person
  // the graph does not know is only its own "ancestor", never the other's.
  const FamilyGraph& graph = side.graph();
  // Graph nodes are numbered apart from positions in `side`; the identifier is the bridge between
  // them, and the two kinds of index must not be mixed.
  PersonIndex one_node = graph.index_of(side.identifier(one));
  PersonIndex other_node = graph.index_of(side.identifier(other));
  // Asked in both directions below, because list order says nothing about which of the two is the
  // older generation.
  auto descends = [&](PersonIndex person, PersonIndex ancestor) {
    if (person == NO_PERSON || ancestor == NO_PERSON) return false;
    auto ancestors = graph.ancestor_indices(person);
    return std::find(ancestors.begin(), ancestors.end(), ancestor) != ancestors.end();
  };
  // Partners are positions in `side`, hence the comparison with `other` and not with `other_node`.
  const auto& partners = side.partners(one);
  if (descends(one_node, other_node) || descends(other_node, one_node) ||
      std::find(partners.begin(), partners.end(), other) != partners.end()) {
    return true;
  }

  const YearView& one_birth = side.birth_year(one);
  const YearView& other_birth = side.birth_year(other);
  bool both_born = one_birth.present && other_birth.present;
  // Births in 1850 and 1851 may still be one person, 1850 and 1852 may not. An unknown year
  // decides nothing here.
  if (both_born && std::abs(one_birth.year - other_birth.year) > 1) return true;

  const auto& one_parents = side.parents(one);
  const auto& other_parents = side.parents(other);
  bool share_parent = std::any_of(one_parents.begin(), one_parents.end(), [&](std::size_t parent) {
    return std::find(other_parents.begin(), other_parents.end(), parent) != other_parents.end();
  });
  // A shared parent suggests siblings. Births in 1850 and 1851 end here as two persons, and so
  // does a missing year; only two births known to be in 1850 go on to the next test.
  if (share_parent && !(both_born && one_birth.year == other_birth.year)) return true;

  // Mothers are still compared when the fathers agree or one is missing. One shared parent record
  // is no contradiction, and an empty result from `first_names` means that the names contradict.
  for (Gender gender : {Gender::MALE, Gender::FEMALE}) {
    auto one_parent = first_parent_of_gender(side, one, gender);
    auto other_parent = first_parent_of_gender(side, other, gender);
    if (one_parent && other_parent && *one_parent != *other_parent &&
        !first_names(side.first(*one_parent), side.first(*other_parent))) {
      return true;
    }
  }
  return false;
}

}  // namespace detail

namespace {

// Expects scores already rounded: 0.801 and 0.804 both arrive as 0.8 and are then ordered by
// identifier.
void order_duplicates(std::vector<Duplicate>& duplicates) {
  // Pairs are unique, so these keys order them completely whatever the order
  // in which the blocks were walked.
  std::stable_sort(duplicates.begin(), duplicates.end(), [](const Duplicate& left, const Duplicate& right) {
    if (left.score != right.score) return left.score > right.score;
    if (left.first != right.first) return left.first < right.first;
    return left.second < right.second;
  });
}

// The pair (one, other), `one` first in the side's order, when it is a
// probable duplicate.
std::optional<Duplicate> judged(const detail::Side& side, detail::PairScorer& scorer, std::size_t one,
                                std::size_t other) {
  // Scoring comes first, so the ancestor walks in `namesakes` are spent only on pairs that passed
  // it. An empty result is the scorer's refusal; the threshold is not tested again here.
  auto scored = scorer.score(one, other, DUPLICATE_SCORE, true);
  if (!scored || detail::namesakes(side, one, other)) return std::nullopt;
  const std::string& one_identifier = side.identifier(one);
  const std::string& other_identifier = side.identifier(other);
  // Only the stored identifiers are swapped. The pair was scored in list order, and its reasons
  // keep that order.
  bool in_order = one_identifier < other_identifier;
  return Duplicate{in_order ? one_identifier : other_identifier, in_order ? other_identifier : one_identifier,
                   detail::round_to_hundredths(scored->score), std::move(scored->reasons)};
}

}  // namespace

bool never_duplicates(const Person& one, const Person& other) {
  const Gender first = one.gender();
  const Gender second = other.gender();
  // An unknown gender is compatible with either one.
  if (first != second && first != Gender::UNKNOWN && second != Gender::UNKNOWN) return true;
  return detail::years_clash(detail::year_view(one.birth()), detail::year_view(other.birth())) ||
         detail::years_clash(detail::year_view(one.death()), detail::year_view(other.death()));
}

namespace {

// Spaces go after normalising, so that "le gall" and "legall" become one name. `duplicate_group`
// and `PairCandidates` both depend on this form; it must agree with `Side::last`, or a group key
// would miss its block.
std::string normal_last_name(std::string_view last_name) {
  std::string normal = normalize(last_name);
  std::erase(normal, ' ');
  return normal;
}

}  // namespace

PairCandidates::PairCandidates(const Person& person)
    : person_(person),
      last_(normal_last_name(person.last_name())),
      first_(detail::words_of(normalize(person.first_name()))) {}

// The gender and year tests run first and are not remembered, since they differ between persons of
// the same name. Only the verdict on the names is cached.
bool PairCandidates::may_pair(const Person& other, bool other_first) {
  return !never_duplicates(person_, other) && names_may_pair(other, other_first);
}

bool PairCandidates::names_may_pair(const Person& other, bool other_first) {
  // The last name's length first, so that no two pairs of names share a key.
  key_.assign(other_first ? "1:" : "0:");
  // The length marks where the last name ends: "Martin" with "Jean" gives "0:6:MartinJean", while
  // "MartinJ" with "ean" gives "0:7:MartinJean".
  key_ += std::to_string(other.last_name().size());
  key_ += ':';
  key_ += other.last_name();
  key_ += other.first_name();
  if (auto found = names_.find(key_); found != names_.end()) return found->second;
  // As PairScorer::score tests them, its first person being the local one.
  const std::string last = normal_last_name(other.last_name());
  const std::vector<std::string> first = detail::words_of(normalize(other.first_name()));
  // Puts the names back in list order before comparing, so the verdict does not rest on the
  // comparisons being symmetric. The order flag is part of the key for the same reason.
  const std::string& local_last = other_first ? last : last_;
  const std::string& foreign_last = other_first ? last_ : last;
  const auto& local_first = other_first ? first : first_;
  const auto& foreign_first = other_first ? first_ : first;
  // An empty local last name rules the pair out. For first names the presence of a result counts,
  // not its value, so a weak match still passes.
  const bool may = !local_last.empty() && detail::same_last_name(local_last, foreign_last) != 0.0 &&
                   detail::first_names(local_first, foreign_first).has_value();
  // The map takes its own copy of the key, leaving the `key_` buffer for the next call.
  names_.emplace(key_, may);
  return may;
}

// The string is built while the temporary normalised name is still alive, so the result never
// refers to it.
std::string duplicate_group(std::string_view last_name) {
  return std::string(detail::block_key(normal_last_name(last_name)));
}

std::vector<Duplicate> find_duplicates_of(const std::vector<const Person*>& persons, const FamilyGraph& graph,
                                          std::string_view identifier) {
  detail::Side side(persons, graph);
  std::vector<Duplicate> duplicates;
  auto own = side.find(identifier);
  // An identifier outside `persons` gives an empty list, not an error.
  if (!own) return duplicates;
  detail::Blocks blocks(side);
  const auto* block = blocks.find(detail::block_key(side.last(*own)));
  if (block == nullptr) return duplicates;
  detail::PairScorer scorer(side, side);
  for (std::size_t other : *block) {
    if (other == *own) continue;
    // The lower position goes first, as in the full search: with `own` at 5 and `other` at 2, the
    // pair judged is (2, 5). Otherwise the scores or reasons could differ between the two
    // searches.
    auto found = *own < other ? judged(side, scorer, *own, other) : judged(side, scorer, other, *own);
    if (found) duplicates.push_back(std::move(*found));
  }
  order_duplicates(duplicates);
  return duplicates;
}

std::vector<Duplicate> find_duplicates_within(const std::vector<const Person*>& persons, const FamilyGraph& graph,
                                              std::string_view group) {
  detail::Side side(persons, graph);
  std::vector<Duplicate> duplicates;
  detail::Blocks blocks(side);
  const auto* block = blocks.find(group);
  // A group key that no listed person has gives an empty list.
  if (block == nullptr) return duplicates;
  detail::PairScorer scorer(side, side);
  detail::for_each_pair_within(side, scorer, *block, [&](std::size_t one, std::size_t other) {
    if (auto found = judged(side, scorer, one, other)) duplicates.push_back(std::move(*found));
  });
  order_duplicates(duplicates);
  return duplicates;
}

std::vector<Duplicate> find_duplicates(PersonRange persons, const FamilyGraph& graph) {
  detail::Side side(persons, graph);

  detail::Blocks blocks(side);
  detail::PairScorer scorer(side, side);
  std::vector<Duplicate> duplicates;
  for (const auto& block : blocks.all()) {
    detail::for_each_pair_within(side, scorer, block, [&](std::size_t one, std::size_t other) {
      // Same tests, identifier order and rounding as `judged`, and the sort below matches
      // `order_duplicates`. Change them together, or the searches by person and by group stop
      // agreeing with this one.
      auto scored = scorer.score(one, other, DUPLICATE_SCORE, true);
      if (!scored || detail::namesakes(side, one, other)) return;
      const std::string& one_identifier = side.identifier(one);
      const std::string& other_identifier = side.identifier(other);
      bool in_order = one_identifier < other_identifier;
      duplicates.push_back(Duplicate{in_order ? one_identifier : other_identifier,
                                     in_order ? other_identifier : one_identifier,
                                     detail::round_to_hundredths(scored->score), std::move(scored->reasons)});
    });
  }
  // Pairs are unique, so these keys order them completely whatever the order
  // in which the blocks were walked.
  std::stable_sort(duplicates.begin(), duplicates.end(), [](const Duplicate& left, const Duplicate& right) {
    if (left.score != right.score) return left.score > right.score;
    if (left.first != right.first) return left.first < right.first;
    return left.second < right.second;
  });
  return duplicates;
}

}  // namespace arborel::domain::matching
