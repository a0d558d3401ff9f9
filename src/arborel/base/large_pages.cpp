#include "arborel/base/large_pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace arborel {

namespace {

std::size_t whole_pages(std::size_t bytes) { return (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE; }

}  // namespace

void* map_large_pages(std::size_t bytes) {
  const std::size_t length = whole_pages(bytes);
  // A mapping one large page longer, of which the aligned part is kept: the
  // system places a mapping on small pages only.
  const std::size_t mapped = length + LARGE_PAGE;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(raw);
  const std::size_t head = (LARGE_PAGE - reinterpret_cast<std::uintptr_t>(raw) % LARGE_PAGE) % LARGE_PAGE;
  if (head > 0) munmap(start, head);
  char* memory = start + head;
  const std::size_t tail = mapped - head - length;
  if (tail > 0) munmap(memory + length, tail);
  // Only advice: without large pages the mapping still serves.
  madvise(memory, length, MADV_HUGEPAGE);
  return memory;
}

void unmap_large_pages(void* memory, std::size_t bytes) noexcept { munmap(memory, whole_pages(bytes)); }

}  // namespace arborel
