// Dates known to the year, the month or the day, with a qualifier of
// precision, and the views by which the system orders and compares them.
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain {

// A (year, month, day) triple, ordered lexicographically, the year first.
// Sort keys use 0 for a missing month or day.
struct DayTriple {
  int year = 0;
  int month = 0;
  int day = 0;

  friend constexpr auto operator<=>(const DayTriple&, const DayTriple&) = default;
  friend std::ostream& operator<<(std::ostream& stream, const DayTriple& triple);
};

// The qualifiers that take a second date: BETWEEN and OR.
inline const std::set<DateQualifier> TWO_DATE_QUALIFIERS{DateQualifier::BETWEEN, DateQualifier::OR};

// The qualifiers with no known margin: a date so qualified has neither an
// earliest nor a latest day. BEFORE and AFTER are not among them.
inline const std::set<DateQualifier> VAGUE_QUALIFIERS{DateQualifier::ABOUT, DateQualifier::ESTIMATED,
                                                      DateQualifier::CALCULATED};

struct PartialDateFields;

// A date known at least to the year. Immutable: every rule is checked when it
// is built, so a PartialDate that exists is valid; a corrected date is a new
// value. Equal when all five fields are equal (second dates compared alike);
// hashable, so it may serve as a key. It has no ordering operators: order
// dates by `sort_key()`. Safe to share between threads.
class PartialDate {
 public:
  using Fields = PartialDateFields;

  // Builds a date from its fields, e.g. PartialDate({.year = 1900, .month = 3}).
  // Throws DomainError with the French message of the first broken rule:
  // year outside 1..9999, a day without a month, month outside 1..12, a day
  // outside its month (proleptic Gregorian calendar), a BETWEEN or OR date
  // without a second date, a second date that is not a plain EXACT date or
  // not strictly later by sort key, a second date under any other qualifier.
  explicit PartialDate(const Fields& fields);

  // The same, fields given one after another.
  explicit PartialDate(int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt,
                       DateQualifier qualifier = DateQualifier::EXACT,
                       std::optional<PartialDate> second = std::nullopt);

  int year() const { return year_; }
  std::optional<int> month() const { return month_; }
  std::optional<int> day() const { return day_; }
  DateQualifier qualifier() const { return qualifier_; }
  // The second date of a BETWEEN or OR date (an EXACT date without a second
  // date of its own, later than this one); absent for every other qualifier.
  std::optional<PartialDate> second() const;

  // (year, month or 0, day or 0): missing parts sort first. The qualifier and
  // the second date take no part.
  DayTriple sort_key() const;

  // The first day the date may denote; absent for BEFORE and vague dates.
  // For BETWEEN and OR, the first day of the first date.
  std::optional<DayTriple> earliest_day() const;

  // The last day the date may denote; absent for AFTER and vague dates. For
  // BETWEEN and OR, the last day of the second date.
  std::optional<DayTriple> latest_day() const;

  friend bool operator==(const PartialDate& left, const PartialDate& right);
  friend std::ostream& operator<<(std::ostream& stream, const PartialDate& date);

 private:
  void check_parts() const;

  int year_;
  std::optional<int> month_;
  std::optional<int> day_;
  DateQualifier qualifier_;
  // Shared, never changed: copies of a date share its second date.
  std::shared_ptr<const PartialDate> second_;
};

// The fields of a PartialDate, for construction with designated initializers.
// Here and in the other records' fields every member has an initializer, so
// that a designated initializer may leave any of them out without a warning.
struct PartialDateFields {
  int year = 0;
  std::optional<int> month{};
  std::optional<int> day{};
  DateQualifier qualifier = DateQualifier::EXACT;
  std::optional<PartialDate> second{};
};

// True only when `first` certainly lies before `second`: the latest day of
// `first` and the earliest day of `second` are both known and the former is
// strictly earlier. A date is never certainly before itself.
bool is_certainly_before(const PartialDate& first, const PartialDate& second);

// The number of days of `month` (1..12) of `year` in the proleptic Gregorian
// calendar.
int days_in_month(int year, int month);

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::PartialDate> {
  std::size_t operator()(const arborel::domain::PartialDate& date) const noexcept;
};
