/*
 * Checks the value type for dates of which only the year must be known. Construction comes first:
 * broken rules are refused with an exact French message, and the limits are accepted. The later
 * tests build on valid dates and look at the sort key, the earliest and latest possible days, and
 * the comparison that answers true only for a certain order. The last ones cover equality, hashing
 * and the two sets of qualifiers.
 */
#include "arborel/domain/partial_date.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/base/errors.hpp"
#include "support/error_messages.hpp"

namespace arborel::domain {
namespace {

using Q = DateQualifier;

using test::refusal_of;

// The message identifies the rule that refused, so it also shows the order of the checks: year 0
// with a day but no month reports the year. February 29 is refused for 1900, a century year that
// is not a leap year.
TEST(PartialDate, RefusesBrokenRulesWithTheirMessage) {
  // Each construction sits in a lambda so that it runs, and throws, inside the helper and not
  // while this list is built.
  const std::vector<test::RefusalCase> cases{
      {"year_zero", [] { PartialDate(0); }, "Année hors limites : 0"},
      {"year_ten_thousand", [] { PartialDate(10000); }, "Année hors limites : 10000"},
      {"negative_year", [] { PartialDate(-5); }, "Année hors limites : -5"},
      {"day_without_month", [] { PartialDate({.year = 1900, .day = 3}); }, "Un jour ne peut pas être donné sans mois."},
      {"year_checked_before_day_without_month", [] { PartialDate({.year = 0, .day = 3}); }, "Année hors limites : 0"},
      {"month_zero", [] { PartialDate(1900, 0); }, "Mois hors limites : 0"},
      {"month_thirteen", [] { PartialDate(1900, 13); }, "Mois hors limites : 13"},
      {"day_zero", [] { PartialDate(1900, 1, 0); }, "Jour hors limites : 0"},
      {"february_29_of_a_century_year", [] { PartialDate(1900, 2, 29); }, "Jour hors limites : 29"},
      {"april_31", [] { PartialDate(2001, 4, 31); }, "Jour hors limites : 31"},
      {"between_without_second", [] { PartialDate({.year = 1900, .qualifier = Q::BETWEEN}); },
       "Une date « entre » ou « ou » demande une seconde date."},
      {"or_without_second", [] { PartialDate({.year = 1900, .qualifier = Q::OR}); },
       "Une date « entre » ou « ou » demande une seconde date."},
      {"second_date_about",
       [] {
         // 1910 is later than 1900, so the order of the dates is fine and the refusal can come
         // only from the ABOUT qualifier of the second date.
         PartialDate(
             {.year = 1900, .qualifier = Q::BETWEEN, .second = PartialDate({.year = 1910, .qualifier = Q::ABOUT})});
       },
       "La seconde date d'un intervalle doit être une date simple."},
      {"second_date_with_its_own_second",
       [] {
         // The inner date, 1910 or 1911, is valid by itself. It is the outer constructor that
         // refuses it, because a second date may not carry a second date of its own.
         PartialDate inner({.year = 1910, .qualifier = Q::OR, .second = PartialDate(1911)});
         PartialDate({.year = 1900, .qualifier = Q::BETWEEN, .second = inner});
       },
       "La seconde date d'un intervalle doit être une date simple."},
      {"second_date_same_year",
       [] { PartialDate({.year = 1900, .qualifier = Q::BETWEEN, .second = PartialDate(1900)}); },
       "La seconde date doit être postérieure à la première."},
      {"second_date_year_after_month",
       [] { PartialDate({.year = 1900, .month = 5, .qualifier = Q::BETWEEN, .second = PartialDate(1900)}); },
       "La seconde date doit être postérieure à la première."},
      {"second_date_earlier", [] { PartialDate({.year = 1900, .qualifier = Q::OR, .second = PartialDate(1899)}); },
       "La seconde date doit être postérieure à la première."},
  };
  test::expect_refusals(cases);
  // These are the qualifiers that take one date. The second date given, 1910, would be valid after
  // 1900, so the qualifier is the sole reason for the refusal.
  for (Q qualifier : {Q::EXACT, Q::ABOUT, Q::BEFORE, Q::AFTER, Q::ESTIMATED, Q::CALCULATED}) {
    EXPECT_EQ(refusal_of([&] { PartialDate({.year = 1900, .qualifier = qualifier, .second = PartialDate(1910)}); }),
              "Seules les dates « entre » et « ou » ont une seconde date.")
        << qualifier;
  }
}

// These cases sit just inside the limits refused above. A year followed by its own January is
// accepted because the year alone sorts first: (1900, 0, 0) is less than (1900, 1, 0). For the
// same reason May 1900 followed by plain 1900 is refused above.
TEST(PartialDate, AcceptsBoundsLeapDaysAndLaterSecondDates) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases{
      {"year_one", [] { PartialDate(1); }},
      {"year_9999_last_day", [] { PartialDate(9999, 12, 31); }},
      {"february_29_of_2000", [] { PartialDate(2000, 2, 29); }},
      {"february_29_of_2024", [] { PartialDate(2024, 2, 29); }},
      {"between_year_and_its_january",
       [] { PartialDate({.year = 1900, .qualifier = Q::BETWEEN, .second = PartialDate(1900, 1)}); }},
      {"between_consecutive_days",
       [] {
         // One day later is enough, since the second date only has to be strictly later than the
         // first.
         PartialDate({.year = 1900, .month = 5, .day = 3, .qualifier = Q::BETWEEN, .second = PartialDate(1900, 5, 4)});
       }},
  };
  // The helper gives the marker text "<accepted>" when the construction raises no error, so
  // accepted and refused cases can be compared in the same way.
  for (const auto& [fault, build] : cases) EXPECT_EQ(refusal_of(build), "<accepted>") << fault;
}

TEST(PartialDate, SortKeyIgnoresQualifierAndSecondDate) {
  // A month or day that is not known is 0 in the key, a value that no real month or day can have.
  EXPECT_EQ(PartialDate(1900).sort_key(), (DayTriple{1900, 0, 0}));
  EXPECT_EQ(PartialDate(1900, 3).sort_key(), (DayTriple{1900, 3, 0}));
  EXPECT_EQ(PartialDate(1900, 3, 3, Q::BEFORE).sort_key(), (DayTriple{1900, 3, 3}));
  EXPECT_EQ(PartialDate(1900, {}, {}, Q::BETWEEN, PartialDate(1910)).sort_key(), (DayTriple{1900, 0, 0}));
  // The zeros place a bare year before its own January 1.
  EXPECT_LT(PartialDate(1900).sort_key(), PartialDate(1900, 1, 1).sort_key());
}

// One row of the table below: a date with the first and last day it can stand for.
struct Bounds {
  const char* fault;
  PartialDate date;
  // An empty optional means that the date has no limit on this side, not that the case leaves it
  // unchecked.
  std::optional<DayTriple> earliest;
  std::optional<DayTriple> latest;
};

// Parts that are not known are widened: 1900 runs from January 1 to December 31, and February 1904
// ends on the 29th. BEFORE and AFTER keep the year itself inside, so "before 1900" reaches
// December 31, 1900. With two dates the first gives the start and the second the end, so 1900 to
// March 1910 ends on March 31, 1910. The vague qualifiers have neither limit.
TEST(PartialDate, EarliestAndLatestDays) {
  const std::vector<Bounds> cases{
      {"year_spans_whole_year", PartialDate(1900), DayTriple{1900, 1, 1}, DayTriple{1900, 12, 31}},
      {"leap_february_ends_on_29", PartialDate(1904, 2), DayTriple{1904, 2, 1}, DayTriple{1904, 2, 29}},
      {"century_february_ends_on_28", PartialDate(1900, 2), DayTriple{1900, 2, 1}, DayTriple{1900, 2, 28}},
      {"exact_day", PartialDate(1900, 5, 3), DayTriple{1900, 5, 3}, DayTriple{1900, 5, 3}},
      {"before_is_open_to_the_past", PartialDate(1900, {}, {}, Q::BEFORE), std::nullopt, DayTriple{1900, 12, 31}},
      {"after_is_open_to_the_future", PartialDate(1900, {}, {}, Q::AFTER), DayTriple{1900, 1, 1}, std::nullopt},
      {"about_has_no_margin", PartialDate(1900, {}, {}, Q::ABOUT), std::nullopt, std::nullopt},
      {"estimated_has_no_margin", PartialDate(1900, {}, {}, Q::ESTIMATED), std::nullopt, std::nullopt},
      {"calculated_has_no_margin", PartialDate(1900, {}, {}, Q::CALCULATED), std::nullopt, std::nullopt},
      {"between_ends_with_second", PartialDate(1900, {}, {}, Q::BETWEEN, PartialDate(1910, 3)), DayTriple{1900, 1, 1},
       DayTriple{1910, 3, 31}},
      {"or_ends_with_second", PartialDate(1900, {}, {}, Q::OR, PartialDate(1902)), DayTriple{1900, 1, 1},
       DayTriple{1902, 12, 31}},
  };
  for (const auto& [fault, date, earliest, latest] : cases) {
    EXPECT_EQ(date.earliest_day(), earliest) << fault;
    EXPECT_EQ(date.latest_day(), latest) << fault;
  }
}

struct Precedence {
  const char* fault;
  PartialDate first;
  PartialDate second;
  // False covers both "not before" and "cannot be told", so it must not be read as proof that the
  // second date comes first.
  bool before;
};

// The answer is true where the latest day of the first date lies before the earliest day of the
// second. 1850 to 1860 ends on December 31, 1860, before January 1, 1861; ending in 1861 it could
// reach into that year. A vague date has no limits, so even 1800 against about 1850 gives false.
TEST(IsCertainlyBefore, RefusesOnlyWhatIsCertain) {
  const std::vector<Precedence> cases{
      {"earlier_year", PartialDate(1899), PartialDate(1900), true},
      {"year_may_hold_the_day", PartialDate(1900), PartialDate(1900, 5, 3), false},
      {"previous_day", PartialDate(1900, 5, 2), PartialDate(1900, 5, 3), true},
      {"same_day", PartialDate(1900, 5, 3), PartialDate(1900, 5, 3), false},
      {"vague_first", PartialDate(1850, {}, {}, Q::ABOUT), PartialDate(1900), false},
      {"vague_second", PartialDate(1800), PartialDate(1850, {}, {}, Q::ABOUT), false},
      {"between_ends_before", PartialDate(1850, {}, {}, Q::BETWEEN, PartialDate(1860)), PartialDate(1861), true},
      {"between_may_reach", PartialDate(1850, {}, {}, Q::BETWEEN, PartialDate(1861)), PartialDate(1861), false},
      {"after_is_open", PartialDate(1900), PartialDate(1899, {}, {}, Q::AFTER), false},
      {"before_is_bounded_above", PartialDate(1899, {}, {}, Q::BEFORE), PartialDate(1900), true},
      {"later_is_not_before", PartialDate(1901), PartialDate(1900), false},
  };
  for (const auto& [fault, first, second, before] : cases) {
    EXPECT_EQ(is_certainly_before(first, second), before) << fault;
  }
}

TEST(PartialDate, EqualsAndHashesOnAllFields) {
  // The empty braces stand for a month and a day that are not given; the next date is the same
  // value built from named fields.
  PartialDate between(1900, {}, {}, Q::BETWEEN, PartialDate(1910));
  PartialDate same({.year = 1900, .qualifier = Q::BETWEEN, .second = PartialDate(1910)});
  EXPECT_EQ(between, same);
  // Equal dates must have equal hashes, or the set below could keep both.
  EXPECT_EQ(std::hash<PartialDate>{}(between), std::hash<PartialDate>{}(same));
  EXPECT_NE(between, PartialDate(1900, {}, {}, Q::BETWEEN, PartialDate(1911)));
  EXPECT_NE(between, PartialDate(1900, {}, {}, Q::OR, PartialDate(1910)));
  EXPECT_NE(PartialDate(1900), PartialDate(1900, {}, {}, Q::ABOUT));
  EXPECT_NE(PartialDate(1900, 1), PartialDate(1900));
  // Five entries hold three distinct dates: the interval twice, 1900 twice and January 1900 once.
  std::unordered_set<PartialDate> dates{between, same, PartialDate(1900), PartialDate(1900, 1), PartialDate(1900)};
  EXPECT_EQ(dates.size(), 3U);
  // ASSERT ends the test here if there is no second date, because the next line dereferences it.
  ASSERT_TRUE(between.second().has_value());
  EXPECT_EQ(*between.second(), PartialDate(1910));
  EXPECT_FALSE(PartialDate(1900).second().has_value());
}

TEST(DateQualifierSets, HoldTheirMembers) {
  // The first set holds the qualifiers that demand a second date, the second set those that leave
  // a date without an earliest and a latest day.
  EXPECT_EQ(TWO_DATE_QUALIFIERS, (std::set<DateQualifier>{Q::BETWEEN, Q::OR}));
  EXPECT_EQ(VAGUE_QUALIFIERS, (std::set<DateQualifier>{Q::ABOUT, Q::ESTIMATED, Q::CALCULATED}));
}

}  // namespace
}  // namespace arborel::domain
