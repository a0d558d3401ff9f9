#include "arborel/domain/chronology/kin_index.hpp"

#include <algorithm>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::chronology {

KinIndex::KinIndex(const FamilyGraph& graph, std::vector<std::string> identifiers)
    : identifiers_(std::move(identifiers)) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned: UTF-8 text thus sorts by code point, whatever the locale.
  std::sort(identifiers_.begin(), identifiers_.end());
  identifiers_.erase(std::unique(identifiers_.begin(), identifiers_.end()), identifiers_.end());
  const std::size_t count = identifiers_.size();
  numbers_.reserve(count);
  for (std::size_t number = 0; number < count; ++number) {
    numbers_.emplace(identifiers_[number], static_cast<KinNumber>(number));
  }
  parent_starts_.reserve(count + 1);
  child_starts_.reserve(count + 1);
  union_starts_.reserve(count + 1);
  connections_.reserve(count);
  parent_starts_.push_back(0);
  child_starts_.push_back(0);
  union_starts_.push_back(0);
  for (const auto& identifier : identifiers_) {
    auto parents = graph.parents_of(identifier);
    auto children = graph.children_of(identifier);
    auto unions = graph.unions_of(identifier);
    for (const auto& parent : parents) {
      if (KinNumber number = number_of(parent); number != NOT_INDEXED) parents_.push_back(number);
    }
    for (const auto& child : children) {
      if (KinNumber number = number_of(child); number != NOT_INDEXED) children_.push_back(number);
    }
    for (const auto& union_ : unions) {
      const auto& start = union_.start().date();
      unions_.push_back(KinUnion{number_of(union_.other_partner(identifier)),
                                 start ? std::optional<int>(start->year()) : std::nullopt});
    }
    parent_starts_.push_back(parents_.size());
    child_starts_.push_back(children_.size());
    union_starts_.push_back(unions_.size());
    connections_.push_back(static_cast<int>(parents.size() + children.size() + unions.size()));
  }
}

KinNumber KinIndex::number_of(std::string_view identifier) const {
  auto found = numbers_.find(identifier);
  return found == numbers_.end() ? NOT_INDEXED : found->second;
}

}  // namespace arborel::domain::chronology
