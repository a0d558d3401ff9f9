// What every anomaly rule shares: the severity of an anomaly, the anomaly
// record with its stable key, how a person is named in anomaly messages, and
// the thresholds of the rules.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/enumeration.hpp"
#include "arborel/domain/person.hpp"

namespace arborel::domain::anomalies {

struct SeverityTraits {
  enum Value : unsigned char { ERROR, WARNING, DUPLICATE };
  static constexpr std::string_view NAME = "Severity";
  static constexpr std::array<std::string_view, 3> TEXTS{"error", "warning", "duplicate"};
};
// An impossible fact, an unlikely one, or two records taken for one person.
// The declaration order is the order of listing; the texts' alphabetical
// order is not.
using Severity = Enumeration<SeverityTraits>;

// Age at death, and age today of a person noted living, above which a
// warning is raised (years).
inline constexpr int MAXIMUM_AGE = 110;
// Age of a biological parent at a birth below which a warning is raised.
inline constexpr int MINIMUM_PARENT_AGE = 13;
// Ages of a biological mother and father at a birth above which a warning is
// raised.
inline constexpr int MAXIMUM_MOTHER_AGE = 55;
inline constexpr int MAXIMUM_FATHER_AGE = 80;
// Age of a partner at the start of a union below which a warning is raised.
inline constexpr int MINIMUM_UNION_AGE = 12;
// Years by which an age bound widens when a date involved is vague.
inline constexpr int VAGUE_MARGIN = 5;
// Days after a father's death within which a birth may still be posthumous.
inline constexpr int POSTHUMOUS_DAYS = 300;
// Births of one mother at most this many days apart are twins.
inline constexpr int TWIN_DAYS = 2;
// Births of one mother fewer days apart than this, and not twins, are
// unlikely.
inline constexpr int MINIMUM_SIBLING_DAYS = 270;

// Something wrong or unlikely in a tree. A value: immutable once built,
// equal when its four fields are equal, hashable; safe to share between
// threads. Construction validates nothing.
struct Anomaly {
  std::string code;  // stable name of the broken rule, e.g. "future_date"
  Severity severity = Severity::ERROR;
  std::string message;               // one French sentence naming the persons
  std::vector<std::string> persons;  // one to three identifiers, the one to open first first

  // The code followed, for each identifier of `persons` in order, by ":" and
  // the identifier. It stays the same while the rule and the persons do,
  // whatever the message: the user's ignored anomalies are stored by key.
  std::string key() const;
  // Puts the key in `text`, replacing what it held: a caller that tests many
  // anomalies reuses one buffer.
  void write_key(std::string& text) const;

  friend bool operator==(const Anomaly&, const Anomaly&) = default;
};

// How anomaly messages name a person: first name, one space, last name,
// trimmed of white space at both ends. Names are taken as stored, so both
// names unknown give "? ?".
std::string name_of(const Person& person);

}  // namespace arborel::domain::anomalies

template <>
struct std::hash<arborel::domain::anomalies::Anomaly> {
  std::size_t operator()(const arborel::domain::anomalies::Anomaly& anomaly) const noexcept;
};
