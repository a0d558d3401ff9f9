#include "arborel/domain/matching/duplicates.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/matching_side.hpp"
#include "arborel/domain/matching/name_similarity.hpp"
#include "arborel/domain/matching/pair_score.hpp"
#include "arborel/domain/matching/relatives_evidence.hpp"

namespace arborel::domain::matching {

namespace detail {

namespace {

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
  if (one_words.size() >= 2 && other_words.size() >= 2 &&
      !std::equal(one_words.begin() + 1, one_words.end(), other_words.begin() + 1, other_words.end())) {
    return true;
  }

  const std::string& one_identifier = side.identifier(one);
  const std::string& other_identifier = side.identifier(other);
  const auto& partners = side.partners(one);
  if (side.graph().ancestors_of(one_identifier).contains(other_identifier) ||
      side.graph().ancestors_of(other_identifier).contains(one_identifier) ||
      std::find(partners.begin(), partners.end(), other) != partners.end()) {
    return true;
  }

  const YearView& one_birth = side.birth_year(one);
  const YearView& other_birth = side.birth_year(other);
  bool both_born = one_birth.present && other_birth.present;
  if (both_born && std::abs(one_birth.year - other_birth.year) > 1) return true;

  const auto& one_parents = side.parents(one);
  const auto& other_parents = side.parents(other);
  bool share_parent = std::any_of(one_parents.begin(), one_parents.end(), [&](std::size_t parent) {
    return std::find(other_parents.begin(), other_parents.end(), parent) != other_parents.end();
  });
  if (share_parent && !(both_born && one_birth.year == other_birth.year)) return true;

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

std::vector<Duplicate> find_duplicates(const std::vector<Person>& persons, const FamilyGraph& graph) {
  detail::Side side(persons, graph);

  // Blocks by the first code points of the normalised last name. The block of
  // the empty name is never formed: pair scoring rules out every pair whose
  // first person has no last name, which is all of that block's pairs.
  std::vector<std::vector<std::size_t>> blocks;
  std::unordered_map<std::string_view, std::size_t> block_of_key;
  for (std::size_t index = 0; index < side.size(); ++index) {
    std::string_view key = detail::code_point_prefix(side.last(index), BLOCK_LENGTH);
    if (key.empty()) continue;
    auto [found, inserted] = block_of_key.try_emplace(key, blocks.size());
    if (inserted) blocks.emplace_back();
    blocks[found->second].push_back(index);
  }

  detail::PairScorer scorer(side, side);
  std::vector<Duplicate> duplicates;
  for (const auto& block : blocks) {
    for (std::size_t position = 0; position < block.size(); ++position) {
      std::size_t one = block[position];
      for (std::size_t later = position + 1; later < block.size(); ++later) {
        std::size_t other = block[later];
        if (scorer.quickly_ruled_out(one, other)) continue;
        auto scored = scorer.score(one, other, DUPLICATE_SCORE, true);
        if (!scored || detail::namesakes(side, one, other)) continue;
        const std::string& one_identifier = side.identifier(one);
        const std::string& other_identifier = side.identifier(other);
        bool in_order = one_identifier < other_identifier;
        duplicates.push_back(Duplicate{in_order ? one_identifier : other_identifier,
                                       in_order ? other_identifier : one_identifier,
                                       detail::round_to_hundredths(scored->score), std::move(scored->reasons)});
      }
    }
  }
  std::stable_sort(duplicates.begin(), duplicates.end(), [](const Duplicate& left, const Duplicate& right) {
    if (left.score != right.score) return left.score > right.score;
    if (left.first != right.first) return left.first < right.first;
    return left.second < right.second;
  });
  return duplicates;
}

}  // namespace arborel::domain::matching
