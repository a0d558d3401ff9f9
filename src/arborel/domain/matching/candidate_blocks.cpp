/*
 * Splits one side's persons into blocks by last-name prefix, then a block into groups by
 * first-name number. Both steps use the same scheme: a map gives each key its index in a vector,
 * which keeps the order of first appearance.
 */
#include "arborel/domain/matching/candidate_blocks.hpp"

#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/name_similarity.hpp"

namespace arborel::domain::matching::detail {

std::string_view block_key(std::string_view last) { return code_point_prefix(last, BLOCK_LENGTH); }

Blocks::Blocks(const Side& side, const std::vector<std::size_t>& positions) {
  for (std::size_t position : positions) {
    // The key is a view into the side's last names, so the side must outlive this object.
    std::string_view key = block_key(side.last(position));
    if (key.empty()) continue;
    // The map stores an index, which stays valid while blocks_ grows and reallocates.
    auto [found, inserted] = index_.try_emplace(key, blocks_.size());
    if (inserted) blocks_.emplace_back();
    blocks_[found->second].push_back(position);
  }
}

Blocks::Blocks(const Side& side)
    : Blocks(side, [&] {
        std::vector<std::size_t> positions(side.size());
        for (std::size_t position = 0; position < positions.size(); ++position) positions[position] = position;
        return positions;
      }()) {}

const std::vector<std::size_t>* Blocks::find(std::string_view key) const {
  auto found = index_.find(key);
  // The pointer leads into blocks_ and lasts no longer than this object.
  return found == index_.end() ? nullptr : &blocks_[found->second];
}

std::vector<std::vector<std::size_t>> first_name_groups(const Side& side, const std::vector<std::size_t>& block) {
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::uint32_t, std::size_t> group_of;
  for (std::size_t position : block) {
    auto [found, inserted] = group_of.try_emplace(side.first_number(position), groups.size());
    if (inserted) groups.emplace_back();
    groups[found->second].push_back(position);
  }
  return groups;
}

}  // namespace arborel::domain::matching::detail
