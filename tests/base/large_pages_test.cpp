#include "arborel/base/large_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace arborel {
namespace {

TEST(LargePages, LargeArraysAreAlignedOnLargePagesAndHoldTheirValues) {
  // Below, at and past the bound, and grown across it.
  for (const std::size_t count : {std::size_t{1000}, LARGE_PAGE / sizeof(std::uint64_t), 3 * LARGE_PAGE / 8 + 5}) {
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>> values(count);
    std::iota(values.begin(), values.end(), 7);
    if (count * sizeof(std::uint64_t) >= LARGE_PAGE) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % LARGE_PAGE, 0U) << count;
    }
    values.push_back(1);  // moves to a larger array
    EXPECT_EQ(values[count - 1], count + 6);
    EXPECT_EQ(values.back(), 1U);
    auto copy = values;
    EXPECT_EQ(copy, values);
  }
}

}  // namespace
}  // namespace arborel
