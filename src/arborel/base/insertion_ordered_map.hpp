// A map from text keys that walks its entries in the order in which their keys
// were first inserted, so that code walking a whole map sees a reproducible
// order.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/base/hashing.hpp"

namespace arborel {

// Lookups are by hash; entries live in a vector in insertion order. Nothing
// is ever removed. Const operations may run from several threads at once;
// any change needs the caller's exclusive access.
template <typename Value>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) insert_or_assign(key, value);
  }

  // The value under `key`, or nullptr. Never inserts.
  const Value* find(std::string_view key) const {
    auto found = positions_.find(key);
    return found == positions_.end() ? nullptr : &entries_[found->second].second;
  }

  // The value under `key`; throws std::out_of_range when there is none.
  const Value& at(std::string_view key) const {
    if (const Value* value = find(key)) return *value;
    throw std::out_of_range("no entry '" + std::string(key) + "'");
  }

  bool contains(std::string_view key) const { return positions_.find(key) != positions_.end(); }

  // Sets the value under `key`; a new key goes last, a present one keeps its
  // place.
  void insert_or_assign(std::string_view key, Value value) {
    if (auto found = positions_.find(key); found != positions_.end()) {
      entries_[found->second].second = std::move(value);
      return;
    }
    positions_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), std::move(value));
  }

  // The value under `key`, inserted default-constructed (and last) when the
  // key is absent.
  Value& operator[](std::string_view key) {
    if (auto found = positions_.find(key); found != positions_.end()) return entries_[found->second].second;
    positions_.emplace(std::string(key), entries_.size());
    return entries_.emplace_back(std::string(key), Value{}).second;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  void reserve(std::size_t count) {
    entries_.reserve(count);
    positions_.reserve(count);
  }

  // Equal when both hold the same entries in the same order.
  friend bool operator==(const InsertionOrderedMap& left, const InsertionOrderedMap& right) {
    return left.entries_ == right.entries_;
  }

 private:
  std::vector<Entry> entries_;
  TextMap<std::size_t> positions_;
};

}  // namespace arborel
