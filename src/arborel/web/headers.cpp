/*
 * Keeps the fields in one vector and finds them by a linear scan, so order and duplicates survive,
 * and names are matched through equals_ignoring_case. The getters hand out views into the stored
 * strings, which stay good only until the list is changed or destroyed.
 */
#include "arborel/web/headers.hpp"

#include <algorithm>

namespace arborel::web {

namespace {
// Folds A to Z only, whatever the locale; other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equals_ignoring_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

Headers::Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& entry) { return equals_ignoring_case(entry.first, name); });
  if (first == entries_.end()) {
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  // The name takes the new spelling too: setting "etag" over "ETag" leaves "etag".
  first->first = std::move(name);
  first->second = std::move(value);
  // The search starts after the first match so that the new field survives, and compares with
  // first->first because name has been moved from.
  auto rest = std::remove_if(first + 1, entries_.end(),
                             [&](const Entry& entry) { return equals_ignoring_case(entry.first, first->first); });
  entries_.erase(rest, entries_.end());
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& entry) { return equals_ignoring_case(entry.first, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : entries_) {
    if (equals_ignoring_case(key, name)) values.emplace_back(value);
  }
  return values;
}

}  // namespace arborel::web
