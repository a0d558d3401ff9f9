// The candidate pairs of a matching run: persons grouped by the first code
// points of their normalised last name (blocks), and within a block by their
// first-name words, so that the pairs whose first names contradict are never
// enumerated one by one.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/matching/matching_side.hpp"
#include "arborel/domain/matching/pair_score.hpp"

namespace arborel::domain::matching::detail {

// The first BLOCK_LENGTH code points of a normalised last name (all of it
// when shorter).
std::string_view block_key(std::string_view last);

// Positions of one side by block key, each block in the side's order. Persons
// whose last name is empty are left out: pair scoring rules out every pair
// whose local person has no last name, and an empty foreign name is related
// to no local name that is not empty.
class Blocks {
 public:
  Blocks(const Side& side, const std::vector<std::size_t>& positions);
  explicit Blocks(const Side& side);

  // The blocks in the order in which their keys first occur.
  const std::vector<std::vector<std::size_t>>& all() const { return blocks_; }
  // The block of `key`; nullptr when no person has it.
  const std::vector<std::size_t>* find(std::string_view key) const;

 private:
  std::vector<std::vector<std::size_t>> blocks_;
  std::unordered_map<std::string_view, std::size_t> index_;  // views of the side's last names
};

// The positions of `block` grouped by equal first-name words, in order of
// first appearance, each group in block order.
std::vector<std::vector<std::size_t>> first_name_groups(const Side& side, const std::vector<std::size_t>& block);

// Calls `visit`(one, other) once for each pair of distinct positions of
// `block`, `one` before `other` in the side's order, leaving out the pairs
// whose first names contradict (which pair scoring rules out). The order of
// the visits is unspecified.
template <typename Visit>
void for_each_pair_within(const Side& side, PairScorer& scorer, const std::vector<std::size_t>& block, Visit&& visit) {
  auto groups = first_name_groups(side, block);
  for (std::size_t first = 0; first < groups.size(); ++first) {
    for (std::size_t second = first; second < groups.size(); ++second) {
      // Whether two first names contradict does not depend on their order.
      if (!scorer.first_names_compatible(groups[first].front(), groups[second].front())) continue;
      if (first == second) {
        const auto& members = groups[first];
        for (std::size_t position = 0; position < members.size(); ++position) {
          for (std::size_t later = position + 1; later < members.size(); ++later)
            visit(members[position], members[later]);
        }
        continue;
      }
      for (std::size_t one : groups[first]) {
        for (std::size_t other : groups[second]) {
          if (one < other) {
            visit(one, other);
          } else {
            visit(other, one);
          }
        }
      }
    }
  }
}

// Calls `visit`(one, other) once for each `one` of `local_block` (positions
// of the scorer's local side) and `other` of `foreign_block` (of its foreign
// side) whose first names do not contradict. The order of the visits is
// unspecified.
template <typename Visit>
void for_each_pair_across(const Side& local, const std::vector<std::size_t>& local_block, const Side& foreign,
                          const std::vector<std::size_t>& foreign_block, PairScorer& scorer, Visit&& visit) {
  auto local_groups = first_name_groups(local, local_block);
  auto foreign_groups = first_name_groups(foreign, foreign_block);
  for (const auto& mine : local_groups) {
    for (const auto& theirs : foreign_groups) {
      if (!scorer.first_names_compatible(mine.front(), theirs.front())) continue;
      for (std::size_t one : mine) {
        for (std::size_t other : theirs) visit(one, other);
      }
    }
  }
}

}  // namespace arborel::domain::matching::detail
