/*
 * Applies the policy through glibc's own calls and keeps no state.
 */
#include "arborel/base/allocator.hpp"

#include <malloc.h>

namespace arborel {

void bound_allocator_arenas() { mallopt(M_ARENA_MAX, ALLOCATOR_ARENAS); }

void release_freed_memory() { malloc_trim(0); }

void release_freed_memory_past(std::size_t kept) {
  // fordblks is the total of free bytes in the arenas.
  if (mallinfo2().fordblks > kept) malloc_trim(0);
}

}  // namespace arborel
