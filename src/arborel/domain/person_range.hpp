// A list of persons read in its order without copying the records: either a
// run of records side by side (a vector's), or records kept at fixed slots
// in blocks of 2^block_bits records, reached through a list of slot numbers
// in the list's order. The second form lets a list change its order by
// moving slot numbers instead of records.
//
// Contract: a range holds nothing. It stays valid while what it views lives
// and does not change; the records it hands keep their addresses as long.
// A vector converts to a range, so a function taking a range takes a vector.
// Thread safety: read only; as safe as what it views.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "arborel/domain/person.hpp"

namespace arborel::domain {

class PersonRange {
 public:
  class iterator;
  using const_iterator = iterator;
  using value_type = Person;
  using size_type = std::size_t;

  PersonRange() = default;
  // The records of `persons` in their order.
  PersonRange(const std::vector<Person>& persons)  // NOLINT(google-explicit-constructor): a vector is a range
      : run_(persons.data()), size_(persons.size()) {}
  // The records at `slots[0..size)`: slot s is record s mod 2^block_bits of
  // the block starting at `blocks[s >> block_bits]`.
  PersonRange(const Person* const* blocks, unsigned block_bits, const std::uint32_t* slots, std::size_t size)
      : blocks_(blocks), slots_(slots), size_(size), block_bits_(block_bits) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Person& operator[](std::size_t position) const {
    if (slots_ == nullptr) return run_[position];
    const std::uint32_t slot = slots_[position];
    return blocks_[slot >> block_bits_][slot & ((std::uint32_t{1} << block_bits_) - 1)];
  }
  const Person& front() const { return (*this)[0]; }
  const Person& back() const { return (*this)[size_ - 1]; }
  iterator begin() const;
  iterator end() const;

  // The same persons in the same order.
  friend bool operator==(const PersonRange& left, const PersonRange& right) {
    if (left.size() != right.size()) return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
      if (!(left[at] == right[at])) return false;
    }
    return true;
  }

 private:
  const Person* run_ = nullptr;
  const Person* const* blocks_ = nullptr;
  const std::uint32_t* slots_ = nullptr;  // null for a run
  std::size_t size_ = 0;
  unsigned block_bits_ = 0;
};

class PersonRange::iterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Person;
  using difference_type = std::ptrdiff_t;
  using pointer = const Person*;
  using reference = const Person&;

  iterator() = default;
  iterator(const PersonRange& range, std::size_t position) : range_(range), position_(position) {}

  reference operator*() const { return range_[position_]; }
  pointer operator->() const { return &range_[position_]; }
  reference operator[](difference_type offset) const { return range_[shifted(offset)]; }
  iterator& operator++() {
    ++position_;
    return *this;
  }
  iterator operator++(int) {
    iterator before = *this;
    ++position_;
    return before;
  }
  iterator& operator--() {
    --position_;
    return *this;
  }
  iterator operator--(int) {
    iterator before = *this;
    --position_;
    return before;
  }
  iterator& operator+=(difference_type offset) {
    position_ = shifted(offset);
    return *this;
  }
  iterator& operator-=(difference_type offset) {
    position_ = shifted(-offset);
    return *this;
  }
  friend iterator operator+(iterator at, difference_type offset) { return at += offset; }
  friend iterator operator+(difference_type offset, iterator at) { return at += offset; }
  friend iterator operator-(iterator at, difference_type offset) { return at -= offset; }
  friend difference_type operator-(const iterator& left, const iterator& right) {
    return static_cast<difference_type>(left.position_) - static_cast<difference_type>(right.position_);
  }
  // Iterators of one range compare by position.
  friend bool operator==(const iterator& left, const iterator& right) { return left.position_ == right.position_; }
  friend std::strong_ordering operator<=>(const iterator& left, const iterator& right) {
    return left.position_ <=> right.position_;
  }

 private:
  std::size_t shifted(difference_type offset) const {
    return static_cast<std::size_t>(static_cast<difference_type>(position_) + offset);
  }

  PersonRange range_;
  std::size_t position_ = 0;
};

inline PersonRange::iterator PersonRange::begin() const { return {*this, 0}; }
inline PersonRange::iterator PersonRange::end() const { return {*this, size_}; }

}  // namespace arborel::domain
