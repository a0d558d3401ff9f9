#include "arborel/storage/sqlite_memory.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace arborel::storage {

namespace {

// Each block starts with a header of 8 bytes, which keeps the 8-byte
// alignment that SQLite needs: the block's class, or for a block too large
// to cache, its whole size (always more than CLASS_COUNT).
using Header = std::uint64_t;
constexpr std::size_t HEADER = sizeof(Header);

// The classes of whole block sizes (header included): steps of 16 bytes up
// to 128, then eight steps per doubling up to LARGEST_CACHED_BLOCK, so that
// a block wastes at most an eighth of its size.
constexpr std::size_t SMALL_CLASSES = 8;
constexpr std::size_t STEPS_PER_DOUBLING = 8;
constexpr int FIRST_DOUBLING = 7;  // 128
constexpr std::size_t CLASS_COUNT =
    SMALL_CLASSES +
    STEPS_PER_DOUBLING * static_cast<std::size_t>(std::bit_width(LARGEST_CACHED_BLOCK) - 1 - FIRST_DOUBLING);

constexpr std::size_t class_size(std::size_t index) {
  if (index < SMALL_CLASSES) return 16 * (index + 1);
  const std::size_t step = index - SMALL_CLASSES;
  const std::size_t base = std::size_t{1} << (FIRST_DOUBLING + static_cast<int>(step / STEPS_PER_DOUBLING));
  return base + base / STEPS_PER_DOUBLING * (step % STEPS_PER_DOUBLING + 1);
}

// The smallest class that holds `total` bytes, for 0 < total <=
// LARGEST_CACHED_BLOCK.
constexpr std::size_t class_of(std::size_t total) {
  if (total <= 128) return (total + 15) / 16 - 1;
  const int doubling = static_cast<int>(std::bit_width(total - 1)) - 1;  // base < total <= 2 * base
  const std::size_t base = std::size_t{1} << doubling;
  const std::size_t step = base / STEPS_PER_DOUBLING;
  return SMALL_CLASSES + STEPS_PER_DOUBLING * static_cast<std::size_t>(doubling - FIRST_DOUBLING) +
         (total - base + step - 1) / step - 1;
}

static_assert(class_size(CLASS_COUNT - 1) == LARGEST_CACHED_BLOCK);
static_assert(class_of(LARGEST_CACHED_BLOCK) == CLASS_COUNT - 1);
static_assert(class_of(129) == SMALL_CLASSES && class_size(SMALL_CLASSES) == 144);
static_assert(class_of(4096 + 1) == class_of(4608) && class_size(class_of(4097)) == 4608);

// The freed blocks a thread keeps, one list per class, linked through their
// first bytes after the header. Constant-initialized and trivially
// destroyed: usable from any point of the thread's life, even after its
// owner below has handed the blocks back.
struct ThreadCache {
  std::array<void*, CLASS_COUNT> heads{};
  std::array<std::uint32_t, CLASS_COUNT> counts{};
  std::size_t bytes = 0;
  bool owned = false;
  bool ended = false;
};

thread_local constinit ThreadCache cache;

void hand_back(ThreadCache& blocks) {
  for (std::size_t index = 0; index < CLASS_COUNT; ++index) {
    void* block = blocks.heads[index];
    while (block != nullptr) {
      void* next = nullptr;
      std::memcpy(&next, static_cast<char*>(block) + HEADER, sizeof next);
      std::free(block);
      block = next;
    }
    blocks.heads[index] = nullptr;
    blocks.counts[index] = 0;
  }
  blocks.bytes = 0;
}

// Hands the thread's blocks back to the C allocator when the thread ends.
// Blocks freed after that (by the destructors of later thread objects) go
// straight back too.
struct CacheOwner {
  CacheOwner() = default;
  CacheOwner(const CacheOwner&) = delete;
  CacheOwner& operator=(const CacheOwner&) = delete;
  ~CacheOwner() {
    hand_back(cache);
    cache.ended = true;
  }
  // Called once per thread: the first use of `owner` arranges its destruction.
  void own() { cache.owned = true; }
};

thread_local CacheOwner owner;

Header header_of(const void* base) {
  Header header = 0;
  std::memcpy(&header, base, HEADER);
  return header;
}

void* allocate(int requested) {
  if (requested <= 0) return nullptr;
  const std::size_t total = static_cast<std::size_t>(requested) + HEADER;
  void* base = nullptr;
  Header header = total;
  if (total <= LARGEST_CACHED_BLOCK) {
    const std::size_t index = class_of(total);
    header = index;
    base = cache.heads[index];
    if (base != nullptr) {
      std::memcpy(&cache.heads[index], static_cast<char*>(base) + HEADER, sizeof(void*));
      --cache.counts[index];
      cache.bytes -= class_size(index);
      return static_cast<char*>(base) + HEADER;
    }
    base = std::malloc(class_size(index));
  } else {
    base = std::malloc(total);
  }
  if (base == nullptr) return nullptr;
  std::memcpy(base, &header, HEADER);
  return static_cast<char*>(base) + HEADER;
}

void release(void* block) {
  if (block == nullptr) return;
  void* base = static_cast<char*>(block) - HEADER;
  const Header header = header_of(base);
  if (header < CLASS_COUNT && !cache.ended) {
    const std::size_t size = class_size(header);
    if (cache.bytes + size <= THREAD_CACHED_BYTES) {
      if (!cache.owned) owner.own();
      std::memcpy(block, &cache.heads[header], sizeof(void*));
      cache.heads[header] = base;
      ++cache.counts[header];
      cache.bytes += size;
      return;
    }
  }
  std::free(base);
}

std::size_t total_size(Header header) { return header < CLASS_COUNT ? class_size(header) : header; }

int usable_size(void* block) {
  if (block == nullptr) return 0;
  return static_cast<int>(total_size(header_of(static_cast<char*>(block) - HEADER)) - HEADER);
}

int round_up(int requested) {
  const std::size_t total = static_cast<std::size_t>(std::max(requested, 1)) + HEADER;
  if (total <= LARGEST_CACHED_BLOCK) return static_cast<int>(class_size(class_of(total)) - HEADER);
  return static_cast<int>((static_cast<std::size_t>(requested) + 7) & ~std::size_t{7});
}

void* reallocate(void* block, int requested) {
  if (block == nullptr) return allocate(requested);
  void* base = static_cast<char*>(block) - HEADER;
  const Header header = header_of(base);
  const std::size_t total = static_cast<std::size_t>(std::max(requested, 1)) + HEADER;
  if (header < CLASS_COUNT && total <= LARGEST_CACHED_BLOCK && class_of(total) == header) return block;
  if (header >= CLASS_COUNT && total > LARGEST_CACHED_BLOCK) {
    void* grown = std::realloc(base, total);
    if (grown == nullptr) return nullptr;
    const Header size = total;
    std::memcpy(grown, &size, HEADER);
    return static_cast<char*>(grown) + HEADER;
  }
  void* moved = allocate(requested);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(total_size(header), total) - HEADER);
  release(block);
  return moved;
}

int start(void*) { return SQLITE_OK; }
void stop(void*) {}

}  // namespace

bool use_thread_cached_sqlite_memory() {
  static const sqlite3_mem_methods methods{
      allocate, release, reallocate, usable_size, round_up, start, stop, nullptr,
  };
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

ThreadCachedMemory thread_cached_sqlite_memory() {
  ThreadCachedMemory held;
  for (const auto count : cache.counts) held.blocks += count;
  held.bytes = cache.bytes;
  return held;
}

}  // namespace arborel::storage
