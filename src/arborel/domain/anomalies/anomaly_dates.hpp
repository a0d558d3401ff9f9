// The date arithmetic of the anomaly rules: whether a date is vague, whole
// years between two dates, and days between two exact days. Pure functions;
// every caller tests that its dates are present first.
#pragma once

#include <optional>

#include "arborel/domain/partial_date.hpp"

namespace arborel::domain::anomalies {

// True when the date's qualifier is about, estimated or calculated: it has no
// known margin, so age bounds widen and no order of it is certain.
bool is_vague(const PartialDate& date);

// True when at least one of `dates` is vague; false for none.
template <typename... Dates>
bool any_vague(const Dates&... dates) {
  return (is_vague(dates) || ...);
}

// The whole years from `first` to `second`, read on the dates' own year,
// month and day (for "between" and "or", the first date; qualifiers
// ignored). An unknown month or day counts as the same month or day, so the
// anniversary is reached. Negative when `second` comes first, rounded down:
// 10 May 1900 to 1 March 1899 is -2.
int years_between(const PartialDate& first, const PartialDate& second);

// The days from `first` to `second` on the proleptic Gregorian calendar
// (positive when `second` is later), only when both are exact days: a day
// known, not vague, no second date. Before and after count as their stated
// day. Absent otherwise.
std::optional<int> days_between(const PartialDate& first, const PartialDate& second);

}  // namespace arborel::domain::anomalies
