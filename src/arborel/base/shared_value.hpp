// A value that one owner changes in place and hands to readers as immutable
// snapshots: copy on write, decided by whether a reader still holds it.
//
// Thread safety: the owner calls every member under its own lock. Readers
// only hold what `share` handed them, on any thread, and drop it whenever
// they like, lock or no lock. Whether a reader still holds the value is told
// by counts of handed and released snapshots, the release counted with
// release ordering and read with acquire ordering: a reader's last read of
// the value happens before the owner's next change of it in place. (A
// shared_ptr's use_count is a relaxed read and orders nothing, so a change
// decided on it races with the reader that has just let go.)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace arborel {

template <typename T>
class SharedValue {
 public:
  SharedValue() : block_(std::make_shared<Block>()) {}
  explicit SharedValue(T value) : block_(std::make_shared<Block>(std::move(value))) {}

  const T& operator*() const { return block_->value; }
  const T* operator->() const { return &block_->value; }

  // A snapshot of the value as it is now: it never changes while held.
  std::shared_ptr<const T> share() const {
    ++block_->handed;
    return std::shared_ptr<const T>(&block_->value, Release{block_});
  }

  // The value to change in place: a copy of it first when a snapshot is
  // still held somewhere.
  T& own() {
    if (block_->released.load(std::memory_order_acquire) != block_->handed) {
      block_ = std::make_shared<Block>(block_->value);
    }
    return block_->value;
  }

 private:
  struct Block {
    Block() = default;
    explicit Block(T initial) : value(std::move(initial)) {}
    T value;
    std::int64_t handed = 0;  // by the owner, under its lock
    std::atomic<std::int64_t> released{0};
  };
  // Runs when the last copy of a snapshot goes, on whichever thread drops it.
  struct Release {
    std::shared_ptr<Block> block;
    void operator()(const T* /*value*/) const { block->released.fetch_add(1, std::memory_order_release); }
  };

  std::shared_ptr<Block> block_;
};

}  // namespace arborel
