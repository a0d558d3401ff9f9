// The memory of the SQLite library: its blocks come from a small cache that
// each thread keeps of the blocks it freed, over the C allocator.
//
// Debian's SQLite has no lookaside memory, so every value a statement makes
// and every scratch buffer of a page split is a call to malloc and free; a
// writer thread then takes the lock of an allocator arena, shared with the
// other threads of the process, several times per row. With the cache, a
// thread that writes many rows reuses its own blocks and takes no lock.
//
// Thread safety: every function may be called from any thread. A thread
// keeps at most THREAD_CACHED_BYTES of freed blocks; blocks larger than
// LARGEST_CACHED_BLOCK go straight back to the C allocator; the cache of a
// thread goes back to it when the thread ends.
#pragma once

#include <cstddef>

namespace arborel::storage {

inline constexpr std::size_t THREAD_CACHED_BYTES = 256 * 1024;
inline constexpr std::size_t LARGEST_CACHED_BLOCK = 64 * 1024;

// Gives the library these memory routines. Only before the library's first
// use in the process (it refuses them afterwards, and keeps its own): false
// then, and nothing changes.
bool use_thread_cached_sqlite_memory();

// What the calling thread holds in its cache: blocks and their bytes.
struct ThreadCachedMemory {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};
ThreadCachedMemory thread_cached_sqlite_memory();

}  // namespace arborel::storage
