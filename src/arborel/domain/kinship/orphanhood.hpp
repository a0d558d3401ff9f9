// The parents a person certainly lost before adulthood, worked out from the
// dates of their birth and of the parents' deaths.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"

namespace arborel::domain::kinship {

// An entry is made only when the oldest age the child can have had at the
// parent's death is below this.
inline constexpr int ADULTHOOD_AGE = 18;

// A birth or death date with one of these qualifiers makes an entry
// approximate: ABOUT, ESTIMATED, CALCULATED, BETWEEN and OR.
extern const std::set<DateQualifier> APPROXIMATE_QUALIFIERS;

// One parent lost before adulthood. A value. When `posthumous`, both ages
// are 0; otherwise 0 <= `age` <= `maximum_age` <= ADULTHOOD_AGE - 1.
struct Orphanhood {
  // The parent who died, as given.
  Person parent;
  // The youngest possible age of the child at the death, in whole years;
  // absent when the death may have come before the birth.
  std::optional<int> age;
  // The oldest possible age of the child at the death, in whole years.
  int maximum_age;
  // The parent certainly died before the child was born.
  bool posthumous;
  // The child's birth date or the parent's death date is approximate.
  bool approximate;

  friend bool operator==(const Orphanhood&, const Orphanhood&) = default;
};

// One entry per parent of `parents` (examined in the order given) who
// certainly died before `person` turned ADULTHOOD_AGE, posthumous losses first,
// then by oldest, then youngest possible age (an absent age counting as 0),
// equal keys keeping the order of `parents`. Vague dates (about, estimated,
// calculated) are taken as exact and flag the entry approximate. A mother is
// never reported dead before the birth. No birth date, or a birth open
// towards the past, gives no entry; a parent without a death date, or with a
// death open towards the future, gives none. Never throws; thread-safe.
std::vector<Orphanhood> compute_orphanhood(const Person& person, const std::vector<Person>& parents);

// The day arithmetic of the computation, open to tests.
namespace detail {

// The first day `date` may denote; absent for BEFORE. Vague dates count as
// exact; BETWEEN and OR start at their first date.
std::optional<DayTriple> first_day(const PartialDate& date);

// The last day `date` may denote; absent for AFTER. A second date gives its
// own last day; vague dates count as exact.
std::optional<DayTriple> last_day(const PartialDate& date);

// The whole years from `start` to `end`, an anniversary counting on its own
// day (29 February on 1 March in a common year); negative, rounded down,
// when `end` comes first.
int whole_years(const DayTriple& start, const DayTriple& end);

}  // namespace detail

}  // namespace arborel::domain::kinship
