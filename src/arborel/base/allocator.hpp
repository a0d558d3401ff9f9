// The C allocator's policy for a server whose worker threads build large
// values (whole-tree lists, graphs, answers of tens of megabytes) in turn.
//
// glibc gives a thread that meets contention an arena of its own, up to
// eight per core, and memory freed in an arena stays with it: with some fifty
// workers each building a large value now and then, the process keeps the sum
// of their peaks. Every operation is safe to call from any thread.
#pragma once

#include <cstddef>

namespace arborel {

// The number of arenas the allocator may make.
inline constexpr int ALLOCATOR_ARENAS = 2;

// Bounds the allocator's arenas to ALLOCATOR_ARENAS. Call at the start of a
// program, before it starts its threads (arenas made before stay).
void bound_allocator_arenas();

// Hands back to the system the memory that is free inside the allocator's
// arenas. Walks every free list (a few milliseconds on a heap of hundreds of
// megabytes): for after a large piece of work, not after every request.
void release_freed_memory();

// How much freed memory release_freed_memory_past keeps at most.
inline constexpr std::size_t FREED_MEMORY_KEPT = std::size_t{64} << 20;

// release_freed_memory, but only when the arenas hold more than `kept` bytes
// free (counted whether the system still backs them or not), so that a
// small piece of work that follows reuses pages the system already gave
// instead of faulting them in again; past the bound, everything goes back.
// Reading the count walks the arenas' bins, as cheap as the release.
void release_freed_memory_past(std::size_t kept);

}  // namespace arborel
