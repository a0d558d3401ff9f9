/*
 * Works out which parents a person lost as a minor when dates may be partial. Each date is widened
 * to its first and last possible day; the earliest birth with the latest death gives the oldest
 * possible age, which decides whether there is an entry, and the opposite ends give the youngest.
 * An end left open by BEFORE or AFTER is absent, and the steps that need it are skipped.
 */
#include "arborel/domain/kinship/orphanhood.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace arborel::domain::kinship {

const std::set<DateQualifier> APPROXIMATE_QUALIFIERS{DateQualifier::ABOUT, DateQualifier::ESTIMATED,
                                                     DateQualifier::CALCULATED, DateQualifier::BETWEEN,
                                                     DateQualifier::OR};

namespace detail {

std::optional<DayTriple> first_day(const PartialDate& date) {
  if (date.qualifier() == DateQualifier::BEFORE) return std::nullopt;
  return DayTriple{date.year(), date.month().value_or(1), date.day().value_or(1)};
}

std::optional<DayTriple> last_day(const PartialDate& date) {
  if (date.qualifier() == DateQualifier::AFTER) return std::nullopt;
  // The range ends with its second date, whose own gaps are filled in turn: a second date of just
  // 1902 gives 31 December 1902.
  if (auto second = date.second()) return last_day(*second);
  int month = date.month().value_or(12);
  return DayTriple{date.year(), month, date.day().value_or(days_in_month(date.year(), month))};
}

int whole_years(const DayTriple& start, const DayTriple& end) {
  int years = end.year - start.year;
  // The anniversary has not come yet in the end year: 15 June 1900 to 14 June 1918 is 17 years, to
  // 15 June it is 18.
  if (std::pair(end.month, end.day) < std::pair(start.month, start.day)) --years;
  return years;
}

}  // namespace detail

std::vector<Orphanhood> compute_orphanhood(const Person& person, const std::vector<Person>& parents) {
  std::vector<Orphanhood> entries;
  const std::optional<PartialDate>& birth = person.birth().date();
  if (!birth) return entries;
  const bool vague_birth = APPROXIMATE_QUALIFIERS.contains(birth->qualifier());
  const std::optional<DayTriple> earliest_birth = detail::first_day(*birth);
  const std::optional<DayTriple> latest_birth = detail::last_day(*birth);
  for (const Person& parent : parents) {
    const std::optional<PartialDate>& death = parent.death().date();
    if (!death) continue;
    const bool approximate = vague_birth || APPROXIMATE_QUALIFIERS.contains(death->qualifier());
    const std::optional<DayTriple> latest_death = detail::last_day(*death);
    // Even the latest death precedes the earliest birth, so the order is certain; a death on the
    // same day is not posthumous.
    if (latest_death && earliest_birth && *latest_death < *earliest_birth) {
      if (parent.gender() != Gender::FEMALE) entries.push_back(Orphanhood{parent, 0, 0, true, approximate});
      continue;
    }
    if (!latest_death || !earliest_birth) continue;
    // Birth in 1900 and death in 1910 give a maximum of 10 here and an age of 9 below.
    const int maximum_age = detail::whole_years(*earliest_birth, *latest_death);
    if (maximum_age >= ADULTHOOD_AGE) continue;
    std::optional<int> age;
    const std::optional<DayTriple> earliest_death = detail::first_day(*death);
    if (earliest_death && latest_birth) {
      int years = detail::whole_years(*latest_birth, *earliest_death);
      // A negative result means the death may precede the birth, as when both are known only as
      // 1900, so the age stays absent.
      if (years >= 0) age = years;
    }
    entries.push_back(Orphanhood{parent, age, maximum_age, false, approximate});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Orphanhood& left, const Orphanhood& right) {
    // false sorts before true, so negating the flag puts posthumous losses first.
    return std::tuple(!left.posthumous, left.maximum_age, left.age.value_or(0)) <
           std::tuple(!right.posthumous, right.maximum_age, right.age.value_or(0));
  });
  return entries;
}

}  // namespace arborel::domain::kinship
