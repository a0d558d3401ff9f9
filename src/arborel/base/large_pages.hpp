// An allocator for the large arrays of a kept value (the family graph's
// persons, links and hash slots): an array of LARGE_PAGE bytes or more gets
// a mapping of its own, aligned on the system's large pages and advised to
// use them, so that filling it faults in one page per 2 MiB instead of one
// per 4 KiB. A value copied to be changed while readers hold the former one
// spends most of its copy on those faults otherwise (about 18 us each on a
// virtual machine: 60 ms for the arrays of 100,000 persons).
//
// Smaller arrays come from the C allocator as usual. A large array takes
// whole large pages: at most LARGE_PAGE bytes more than it asks. Where the
// system does not give large pages, the mapping works with small ones.
//
// Thread safety: stateless; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace arborel {

inline constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

// `bytes` of memory aligned on LARGE_PAGE, in whole large pages, advised to
// use them. Throws std::bad_alloc when the system refuses the mapping.
void* map_large_pages(std::size_t bytes);
// Gives back what map_large_pages(bytes) returned.
void unmap_large_pages(void* memory, std::size_t bytes) noexcept;

template <typename T>
class LargePageAllocator {
 public:
  using value_type = T;
  // Stateless: any instance frees what another allocated, and containers
  // move their arrays instead of their elements.
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= LARGE_PAGE) return static_cast<T*>(map_large_pages(bytes));
    return std::allocator<T>().allocate(count);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= LARGE_PAGE) return unmap_large_pages(memory, bytes);
    std::allocator<T>().deallocate(memory, count);
  }

  template <typename U>
  friend bool operator==(const LargePageAllocator& /*left*/, const LargePageAllocator<U>& /*right*/) noexcept {
    return true;
  }
};

}  // namespace arborel
