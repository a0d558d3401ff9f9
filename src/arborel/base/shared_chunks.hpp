// A growing array of records whose copies share its storage, in chunks of a
// fixed size: copying the array copies one pointer per chunk, and a change
// copies the one chunk it touches while another array still shares it. For
// large arrays of records with texts, copied to be changed a little (a kept
// value changed while readers hold the former one).
//
// Thread safety: as a std::vector. Copies of one array may be read, changed
// and destroyed on different threads: a chunk is written only by an array
// that holds it alone, and an array lets go of a chunk with release
// ordering and finds itself alone with acquire ordering, so another
// array's last read of a chunk happens before a write to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace arborel {

template <typename T, std::size_t CHUNK = 1024>
class SharedChunks {
 public:
  SharedChunks() = default;
  SharedChunks(const SharedChunks& other) : chunks_(other.chunks_), size_(other.size_) {
    for (auto* chunk : chunks_) chunk->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedChunks(SharedChunks&& other) noexcept
      : chunks_(std::exchange(other.chunks_, {})), size_(std::exchange(other.size_, 0)) {}
  SharedChunks& operator=(const SharedChunks& other) {
    if (this != &other) *this = SharedChunks(other);
    return *this;
  }
  SharedChunks& operator=(SharedChunks&& other) noexcept {
    if (this != &other) {
      clear();
      chunks_ = std::exchange(other.chunks_, {});
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SharedChunks() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The record at `at` (below size()). The reference stays valid until the
  // array changes that record or ends: adding records moves none.
  const T& operator[](std::size_t at) const { return chunks_[at / CHUNK]->records[at % CHUNK]; }

  void push_back(const T& value) {
    if (size_ % CHUNK == 0) {
      auto fresh = std::make_unique<Chunk>();
      fresh->records.reserve(CHUNK);
      chunks_.push_back(fresh.get());
      fresh.release();
    }
    own(chunks_.size() - 1).push_back(value);
    ++size_;
  }

  // Replaces the record at `at` (below size()).
  void set(std::size_t at, const T& value) { own(at / CHUNK)[at % CHUNK] = value; }

  void clear() {
    for (auto* chunk : chunks_) let_go(chunk);
    chunks_.clear();
    size_ = 0;
  }

  // Room for the chunks of `count` records (their pointers; the chunks come
  // as they fill).
  void reserve(std::size_t count) { chunks_.reserve((count + CHUNK - 1) / CHUNK); }

 private:
  struct Chunk {
    std::atomic<std::size_t> holders{1};
    std::vector<T> records;
  };

  static void let_go(Chunk* chunk) {
    if (chunk->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete chunk;
  }

  // The records of chunk `index`, first copied when another array holds it.
  // Only a copy of this array can add a holder, and it is made by whoever
  // changes this one, so the count read cannot grow meanwhile.
  std::vector<T>& own(std::size_t index) {
    Chunk*& chunk = chunks_[index];
    if (chunk->holders.load(std::memory_order_acquire) != 1) {
      auto copy = std::make_unique<Chunk>();
      copy->records.reserve(CHUNK);
      copy->records = chunk->records;
      let_go(std::exchange(chunk, copy.release()));
    }
    return chunk->records;
  }

  std::vector<Chunk*> chunks_;
  std::size_t size_ = 0;
};

}  // namespace arborel
