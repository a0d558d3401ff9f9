// A bounded table of computed results that forgets the least recently used
// entry first, for pure functions that are asked the same arguments again and
// again.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace arborel::domain::matching {

// Keys are texts (callers encode their arguments into one text without
// ambiguity). Holds at most `capacity` entries: inserting into a full table
// first drops the least recently used entry. A lookup that finds its key makes
// that entry the most recently used.
//
// Thread safety: every operation takes the table's own mutex, so one table may
// be shared by any number of threads. Callers compute a missing value outside
// the lock: two threads that miss on one key may both compute it, and either
// result is kept (the function being pure, both are equal).
template <typename Value>
class LruMemo {
 public:
  explicit LruMemo(std::size_t capacity) : capacity_(capacity) {}
  LruMemo(const LruMemo&) = delete;
  LruMemo& operator=(const LruMemo&) = delete;

  // The value under `key`, made the most recently used; absent on a miss.
  std::optional<Value> find(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = positions_.find(key);
    if (found == positions_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
  }

  // Stores `value` under `key` as the most recently used entry; a key already
  // present keeps its value and is only touched. Strong guarantee: when
  // memory runs out the table is left as it was.
  void insert(std::string key, Value value) {
    std::lock_guard lock(mutex_);
    if (auto found = positions_.find(key); found != positions_.end()) {
      entries_.splice(entries_.begin(), entries_, found->second);
      return;
    }
    entries_.emplace_front(std::move(key), std::move(value));
    try {
      positions_.emplace(entries_.front().first, entries_.begin());
    } catch (...) {
      entries_.pop_front();
      throw;
    }
    if (entries_.size() > capacity_) {
      positions_.erase(entries_.back().first);
      entries_.pop_back();
    }
  }

  // The value under `key`, computed by `compute()` and stored on a miss. An
  // exception of `compute` passes through and stores nothing.
  template <typename Compute>
  Value get_or_compute(std::string key, Compute&& compute) {
    if (auto held = find(key)) return std::move(*held);
    Value value = compute();
    insert(std::move(key), value);
    return value;
  }

  // Whether `key` is held, without touching it.
  bool contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return positions_.find(key) != positions_.end();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  using Entries = std::list<std::pair<std::string, Value>>;

  const std::size_t capacity_;
  mutable std::mutex mutex_;  // guards entries_ and positions_
  Entries entries_;           // most recently used first
  // Keys view the texts held by the nodes of `entries_`, which never move.
  std::unordered_map<std::string_view, typename Entries::iterator> positions_;
};

}  // namespace arborel::domain::matching
