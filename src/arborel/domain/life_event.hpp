// The date, place and source of a birth, a death, or the start or end of a
// union.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "arborel/domain/partial_date.hpp"

namespace arborel::domain {

// The fields of a LifeEvent, for construction with designated initializers.
struct LifeEventFields {
  std::optional<PartialDate> date{};
  std::optional<std::string> place{};   // free text
  std::optional<std::string> source{};  // record, register, page: free text
};

// An event of a life. Immutable, with no rules: any combination of fields is
// valid. Equal when all fields are equal; hashable. Safe to share between
// threads.
class LifeEvent {
 public:
  using Fields = LifeEventFields;

  // An event about which nothing is known.
  LifeEvent() = default;
  explicit LifeEvent(Fields fields);

  const std::optional<PartialDate>& date() const { return date_; }
  const std::optional<std::string>& place() const { return place_; }
  const std::optional<std::string>& source() const { return source_; }

  // True when nothing at all is known: no date, and place and source each
  // absent or empty. Nothing is trimmed: a place of spaces is something.
  bool is_empty() const;

  friend bool operator==(const LifeEvent&, const LifeEvent&) = default;

 private:
  std::optional<PartialDate> date_;
  std::optional<std::string> place_;
  std::optional<std::string> source_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::LifeEvent> {
  std::size_t operator()(const arborel::domain::LifeEvent& event) const noexcept;
};
