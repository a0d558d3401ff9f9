#include "arborel/storage/person_list.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace arborel::storage {

namespace {

constexpr unsigned char lower_ascii(unsigned char byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

}  // namespace

int compare_nocase(std::string_view text, std::string_view other) {
  const std::size_t common = std::min(text.size(), other.size());
  for (std::size_t at = 0; at < common; ++at) {
    const int difference =
        lower_ascii(static_cast<unsigned char>(text[at])) - lower_ascii(static_cast<unsigned char>(other[at]));
    if (difference != 0) return difference;
  }
  return text.size() < other.size() ? -1 : (text.size() > other.size() ? 1 : 0);
}

std::uint32_t SharedTexts::number_of(std::string_view text) {
  auto [found, added] = numbers_of_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(text);
  return found->second;
}

void SharedTexts::insert(std::size_t position, std::string_view text) {
  const std::uint32_t number = number_of(text);
  numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(position), number);
}

void SharedTexts::erase(std::size_t position) {
  numbers_.erase(numbers_.begin() + static_cast<std::ptrdiff_t>(position));
}

bool displayed_before(std::string_view last, std::string_view first, std::int64_t rowid, std::string_view other_last,
                      std::string_view other_first, std::int64_t other_rowid) {
  const bool unknown = last == "?";
  const bool other_unknown = other_last == "?";
  if (unknown != other_unknown) return other_unknown;
  if (int order = compare_nocase(last, other_last); order != 0) return order < 0;
  const bool unknown_first = first == "?";
  const bool other_unknown_first = other_first == "?";
  if (unknown_first != other_unknown_first) return other_unknown_first;
  if (int order = compare_nocase(first, other_first); order != 0) return order < 0;
  return rowid < other_rowid;
}

namespace {

// The rank of each name under NOCASE (names equal under it share a rank),
// by position: names repeat across a tree, so only distinct ones are sorted.
std::vector<std::uint32_t> nocase_ranks(const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, std::uint32_t> distinct;
  for (const auto& name : names) distinct.emplace(name, 0);
  std::vector<std::string_view> sorted;
  sorted.reserve(distinct.size());
  for (const auto& [name, rank] : distinct) sorted.push_back(name);
  std::sort(sorted.begin(), sorted.end(),
            [](std::string_view left, std::string_view right) { return compare_nocase(left, right) < 0; });
  std::uint32_t rank = 0;
  for (std::size_t at = 0; at < sorted.size(); ++at) {
    if (at > 0 && compare_nocase(sorted[at - 1], sorted[at]) != 0) ++rank;
    distinct[sorted[at]] = rank;
  }
  std::vector<std::uint32_t> ranks;
  ranks.reserve(names.size());
  for (const auto& name : names) ranks.push_back(distinct[name]);
  return ranks;
}

}  // namespace

std::vector<std::size_t> display_order(const std::vector<std::string>& last_names,
                                       const std::vector<std::string>& first_names) {
  // One integer key per person: unknown last name, its rank, unknown first
  // name, its rank; the position breaks ties, which makes the sort stable.
  const auto last_ranks = nocase_ranks(last_names);
  const auto first_ranks = nocase_ranks(first_names);
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(last_names.size());
  for (std::size_t position = 0; position < keyed.size(); ++position) {
    const std::uint64_t key = (std::uint64_t{last_names[position] == "?"} << 63) |
                              (std::uint64_t{last_ranks[position]} << 32) |
                              (std::uint64_t{first_names[position] == "?"} << 31) | first_ranks[position];
    keyed[position] = {key, position};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, position] : keyed) order.push_back(position);
  return order;
}

}  // namespace arborel::storage
