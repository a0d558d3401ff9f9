/*
 * Compares partial dates for the anomaly rules, in whole years or in exact days.
 */
#include "arborel/domain/anomalies/anomaly_dates.hpp"

#include <chrono>

namespace arborel::domain::anomalies {
namespace {

std::chrono::sys_days calendar_day(const PartialDate& date) {
  // Month and day are read without a test: days_between calls this only once it knows the day, and
  // counts on a known day having a known month.
  return std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(date.year()),
                                                           std::chrono::month(static_cast<unsigned>(*date.month())),
                                                           std::chrono::day(static_cast<unsigned>(*date.day()))));
}

}  // namespace

bool is_vague(const PartialDate& date) { return VAGUE_QUALIFIERS.contains(date.qualifier()); }

int years_between(const PartialDate& first, const PartialDate& second) {
  int years = second.year() - first.year();
  if (!first.month() || !second.month()) return years;
  if (*second.month() < *first.month()) return years - 1;
  // From 20 June 1900 to 5 June 1950 the years differ by 50, but the last anniversary is not
  // reached, so the result is 49.
  if (*second.month() == *first.month() && first.day() && second.day() && *second.day() < *first.day()) {
    return years - 1;
  }
  return years;
}

std::optional<int> days_between(const PartialDate& first, const PartialDate& second) {
  if (!first.day() || !second.day()) return std::nullopt;
  if (any_vague(first, second)) return std::nullopt;
  if (first.second() || second.second()) return std::nullopt;
  return static_cast<int>((calendar_day(second) - calendar_day(first)).count());
}

}  // namespace arborel::domain::anomalies
