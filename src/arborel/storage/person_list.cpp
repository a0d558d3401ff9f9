#include "arborel/storage/person_list.hpp"

#include <algorithm>
#include <numeric>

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

std::vector<std::size_t> display_order(const std::vector<std::string>& last_names,
                                       const std::vector<std::string>& first_names) {
  std::vector<std::size_t> order(last_names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    const bool left_unknown = last_names[left] == "?";
    if (left_unknown != (last_names[right] == "?")) return !left_unknown;
    if (int by_last = compare_nocase(last_names[left], last_names[right]); by_last != 0) return by_last < 0;
    const bool left_first_unknown = first_names[left] == "?";
    if (left_first_unknown != (first_names[right] == "?")) return !left_first_unknown;
    return compare_nocase(first_names[left], first_names[right]) < 0;
  });
  return order;
}

}  // namespace arborel::storage
