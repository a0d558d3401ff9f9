// A tree's anomalies in listing order, put together from lists kept apart
// (what was found at each person, the duplicates of each group of names)
// without copying a single anomaly: it shares those lists and orders views
// into them. Reads as a random-access range of `const Anomaly&`.
//
// A value: immutable once built, safe to share between threads. Two lists
// are equal when they hold equal anomalies in the same order.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"

namespace arborel::domain::anomalies {

// One list of anomalies kept apart, shared by every list put together from
// it.
using AnomalyPart = std::shared_ptr<const std::vector<Anomaly>>;

class AnomalyList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Anomaly;
    using difference_type = std::ptrdiff_t;
    using pointer = const Anomaly*;
    using reference = const Anomaly&;

    const_iterator() = default;
    explicit const_iterator(const Anomaly* const* at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return *at_; }
    reference operator[](difference_type offset) const { return *at_[offset]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type offset) {
      at_ += offset;
      return *this;
    }
    const_iterator& operator-=(difference_type offset) {
      at_ -= offset;
      return *this;
    }
    friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
    friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
    friend difference_type operator-(const_iterator left, const_iterator right) { return left.at_ - right.at_; }
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

   private:
    const Anomaly* const* at_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = Anomaly;
  using size_type = std::size_t;

  AnomalyList() = default;
  // The anomalies of `anomalies`, in that order.
  explicit AnomalyList(std::vector<Anomaly> anomalies);
  // The anomalies of `order`, in that order: each one held by a list of
  // `parts`.
  AnomalyList(std::vector<AnomalyPart> parts, std::vector<const Anomaly*> order)
      : parts_(std::move(parts)), order_(std::move(order)) {}

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const_iterator begin() const { return const_iterator(order_.data()); }
  const_iterator end() const { return const_iterator(order_.data() + order_.size()); }
  const Anomaly& operator[](std::size_t at) const { return *order_[at]; }
  const Anomaly& front() const { return *order_.front(); }

  friend bool operator==(const AnomalyList& left, const AnomalyList& right);

 private:
  std::vector<AnomalyPart> parts_;
  std::vector<const Anomaly*> order_;
};

}  // namespace arborel::domain::anomalies
