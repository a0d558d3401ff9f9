#include "arborel/base/allocator.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace arborel {
namespace {

constexpr std::size_t MEBIBYTE = std::size_t{1} << 20;
constexpr std::size_t BLOCK = std::size_t{64} << 10;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 32 MiB freed inside the heap (the last block, kept, holds them off its
// top, which free alone would give back): kept while under the bound, given
// back once over it.
TEST(Allocator, FreedMemoryIsKeptUpToItsBoundThenGivenBack) {
  release_freed_memory();
  std::vector<void*> blocks(513);
  for (auto& block : blocks) {
    block = std::malloc(BLOCK);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, BLOCK);
  }
  for (std::size_t index = 0; index + 1 < blocks.size(); ++index) std::free(blocks[index]);
  const std::size_t held = resident_bytes();
  release_freed_memory_past(std::numeric_limits<std::size_t>::max());
  EXPECT_GT(resident_bytes() + 8 * MEBIBYTE, held);
  release_freed_memory_past(16 * MEBIBYTE);
  EXPECT_LT(resident_bytes() + 24 * MEBIBYTE, held);
  std::free(blocks.back());
}

}  // namespace
}  // namespace arborel
