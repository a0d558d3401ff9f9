#include "arborel/storage/sqlite_memory.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {
namespace {

// The library takes its memory routines once, before its first use: the
// first connection of the process gives it ours.
void library_configured() { Connection(":memory:").close(); }

void fill(void* block, int size, unsigned char value) { std::memset(block, value, static_cast<std::size_t>(size)); }

bool filled_with(const void* block, int size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int index = 0; index < size; ++index) {
    if (bytes[index] != value) return false;
  }
  return true;
}

TEST(SqliteMemory, TheLibraryRefusesRoutinesOnceInUse) {
  library_configured();
  EXPECT_FALSE(use_thread_cached_sqlite_memory());
}

// Around each class boundary, past the largest cached block, and a block
// much larger: the whole size the library is told it may use must be
// writable, aligned for its 8-byte values, and kept by a resize.
TEST(SqliteMemory, BlocksHoldWhatTheyReportAndKeepItWhenResized) {
  library_configured();
  const std::vector<int> sizes{1, 8, 120, 121, 136, 4088, 4089, 4600, 20000, 65528, 65529, 70000, 1 << 20};
  for (const int size : sizes) {
    SCOPED_TRACE(size);
    void* block = sqlite3_malloc(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    int usable = static_cast<int>(sqlite3_msize(block));
    ASSERT_GE(usable, size);
    fill(block, usable, 0x5a);
    for (const int resized : {size / 2 + 1, size * 3, size + 70000}) {
      SCOPED_TRACE(resized);
      const int kept = std::min(usable, resized);
      block = sqlite3_realloc(block, resized);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(filled_with(block, kept, 0x5a));
      const int now_usable = static_cast<int>(sqlite3_msize(block));
      ASSERT_GE(now_usable, resized);
      fill(block, now_usable, 0x5a);
      usable = now_usable;  // what the next resize keeps
    }
    sqlite3_free(block);
  }
}

TEST(SqliteMemory, AThreadReusesTheBlocksItFreed) {
  library_configured();
  std::thread([] {
    void* first = sqlite3_malloc(3000);
    sqlite3_free(first);
    EXPECT_EQ(thread_cached_sqlite_memory().blocks, 1u);
    void* again = sqlite3_malloc(2900);  // the same class
    EXPECT_EQ(again, first);
    EXPECT_EQ(thread_cached_sqlite_memory().blocks, 0u);
    sqlite3_free(again);
    // A block too large for the cache goes straight back.
    sqlite3_free(sqlite3_malloc(static_cast<int>(LARGEST_CACHED_BLOCK)));
    EXPECT_EQ(thread_cached_sqlite_memory().blocks, 1u);
  }).join();
}

// A thread that frees many blocks (a page cache let go) keeps no more than
// its bound; blocks another thread made are its own to keep or give back.
TEST(SqliteMemory, AThreadKeepsNoMoreThanItsBound) {
  library_configured();
  std::vector<void*> blocks(400);
  for (auto& block : blocks) block = sqlite3_malloc(4200);
  std::thread([blocks = std::move(blocks)] {
    for (void* block : blocks) sqlite3_free(block);
    const ThreadCachedMemory held = thread_cached_sqlite_memory();
    EXPECT_GT(held.blocks, 0u);
    EXPECT_LE(held.bytes, THREAD_CACHED_BYTES);
    EXPECT_GT(held.bytes, THREAD_CACHED_BYTES - LARGEST_CACHED_BLOCK);
  }).join();
}

// Rows, their index and values past the largest cached block, read back
// after the statements' memory has gone round the cache.
TEST(SqliteMemory, ADatabaseWorksOnIt) {
  Connection connection(":memory:");
  connection.execute_script("CREATE TABLE t (a TEXT PRIMARY KEY, b BLOB)");
  std::int64_t expected = 0;
  for (int index = 0; index < 5000; ++index) {
    const std::int64_t length = index % 7 == 0 ? 100000 : index;
    expected += length;
    connection.execute("INSERT INTO t VALUES (?, zeroblob(?))", {"clé " + std::to_string(index), length});
  }
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM t"))[0]), 5000);
  EXPECT_EQ(integer((*connection.query_one("SELECT SUM(length(b)) FROM t"))[0]), expected);
  EXPECT_EQ(integer((*connection.query_one("SELECT length(b) FROM t WHERE a = 'clé 4999'"))[0]), 4999);
}

}  // namespace
}  // namespace arborel::storage
