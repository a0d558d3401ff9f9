// The header fields of a request or an answer: an ordered list of (name,
// value) pairs in which names compare without regard to letter case.
//
// A value type; not safe to change from two threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arborel::web {

// True when `left` and `right` are equal ignoring the case of ASCII letters.
bool equals_ignoring_case(std::string_view left, std::string_view right);

class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Entry> entries);

  // Appends a field, keeping any other of the same name.
  void add(std::string name, std::string value);
  // Replaces every field of that name by one field, at the place of the first
  // one (or at the end when there was none).
  void set(std::string name, std::string value);
  // Removes every field of that name.
  void remove(std::string_view name);

  // The value of the first field of that name, or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of that name, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace arborel::web
