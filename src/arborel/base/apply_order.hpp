// Rearranging several parallel lists by one permutation, in place.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace arborel {

// Rearranges each of `lists` so that position i holds what position
// order[i] held, following each cycle of the permutation; `order` is used up.
template <typename... Lists>
void apply_order(std::vector<std::size_t>& order, Lists&... lists) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    auto held = std::make_tuple(std::move(lists[start])...);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      ((lists[at] = std::move(lists[from])), ...);
      order[at] = at;
      at = from;
    }
    std::apply([&](auto&... values) { ((lists[at] = std::move(values)), ...); }, held);
    order[at] = at;
  }
}

}  // namespace arborel
