/*
 * Checks the date helpers of the anomaly rules, then the anomaly record itself. The tables write
 * dates in the fixture's compact form, and date() turns them into PartialDate values just before
 * the call under test. A row's fault is printed when its expectation fails, which tells the rows
 * of one loop apart. The record tests cover what identifies an anomaly, how its severity reads as
 * text and how a person is named.
 */
#include "arborel/domain/anomalies/anomaly_dates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::date;

TEST(AnomalyDates, VagueDatesAreAboutEstimatedOrCalculated) {
  EXPECT_FALSE(any_vague());
  // One vague date is enough, whether it comes first or second; the before, after, between and or
  // forms below do not count as vague.
  EXPECT_TRUE(any_vague(date("~1900"), date("1905")));
  EXPECT_TRUE(any_vague(date("1900"), date("est 1905")));
  EXPECT_TRUE(any_vague(date("calc 1900")));
  EXPECT_FALSE(any_vague(date("<1900"), date("1900..1905")));
  EXPECT_FALSE(any_vague(date(">1900"), date("1900|1905"), date("1900-05-10")));
}

struct YearsCase {
  const char* fault;
  const char* first;
  const char* second;
  int expected;
};

// The expected value is the difference of the years, less one when the known parts show the
// anniversary not yet reached: 1900-05-10 to 1950-05-09 gives 50 - 1 = 49. With 1950 alone there
// is no month to compare, so 50 stands. Backwards, 1899 - 1900 is -1, and March falling before May
// takes off one more, giving -2.
TEST(AnomalyDates, WholeYearsCountUnknownPartsAsReached) {
  const std::vector<YearsCase> cases{
      {"years_alone", "1900", "1950", 50},
      {"second_month_unknown", "1900-05", "1950", 50},
      {"second_day_unknown", "1900-05-10", "1950-05", 50},
      {"anniversary_day", "1900-05-10", "1950-05-10", 50},
      {"day_before_anniversary", "1900-05-10", "1950-05-09", 49},
      {"month_before_anniversary", "1900-05-10", "1950-04-30", 49},
      {"first_day_unknown_month_before", "1900-05", "1950-04-03", 49},
      {"first_month_unknown", "1900", "1950-04-03", 50},
      {"qualifier_ignored", "~1900-05-10", "1950-05-09", 49},
      {"second_date_ignored", "1900..1905", "1950", 50},
      {"backwards_rounded_down", "1900-05-10", "1899-03-01", -2},
      {"same_date", "1900-05", "1900-05", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(years_between(date(c.first), date(c.second)), c.expected) << c.fault;
  }
}

struct DaysCase {
  const char* fault;
  const char* first;
  const char* second;
  std::optional<int> expected;
};

// A count needs a day on both sides and no about, estimated, calculated, between or or qualifier;
// otherwise the result is absent, not 0. 1900 has 365 days, so 1899-12-31 to 1901-01-01 is 1 + 365
// = 366, where a 29 February would make it 367.
TEST(AnomalyDates, DaysOnlyBetweenExactDays) {
  const std::vector<DaysCase> cases{
      {"same_day", "1900-05-10", "1900-05-10", 0},
      {"not_a_leap_year_1900", "1900-02-28", "1900-03-01", 1},
      {"leap_year_2000", "2000-02-28", "2000-03-01", 2},
      {"backwards_negative", "1900-03-01", "1900-02-28", -1},
      {"1900_taken_as_leap", "1899-12-31", "1901-01-01", 366},
      {"year_alone", "1900", "1900-05-10", std::nullopt},
      {"month_alone", "1900-05-10", "1900-06", std::nullopt},
      {"about", "~1900-05-10", "1900-05-12", std::nullopt},
      {"estimated", "1900-05-10", "est 1900-05-12", std::nullopt},
      {"calculated", "calc 1900-05-10", "1900-05-12", std::nullopt},
      {"between_of_exact_days", "1900-05-01..1900-05-03", "1900-06-01", std::nullopt},
      {"or_of_exact_days", "1900-06-01", "1900-05-01|1900-05-03", std::nullopt},
      {"before_and_after_count_their_day", "<1900-05-01", ">1900-05-03", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_between(date(c.first), date(c.second)), c.expected) << c.fault;
  }
}

TEST(AnomalyRecord, KeyIsTheCodeThenEachPerson) {
  Anomaly one{"future_date", Severity::ERROR, "m", {"a"}};
  Anomaly three{"siblings_too_close", Severity::WARNING, "m", {"c", "b", "a"}};
  EXPECT_EQ(one.key(), "future_date:a");
  EXPECT_EQ(three.key(), "siblings_too_close:c:b:a");
  // The message takes no part in the key but counts in equality and in the hash. The copy compared
  // last checks that equal anomalies hash alike, which unordered containers require.
  Anomaly reworded = one;
  reworded.message = "autre";
  EXPECT_EQ(reworded.key(), one.key());
  EXPECT_NE(reworded, one);
  EXPECT_NE(std::hash<Anomaly>{}(reworded), std::hash<Anomaly>{}(one));
  EXPECT_EQ(std::hash<Anomaly>{}(Anomaly(one)), std::hash<Anomaly>{}(one));
}

TEST(AnomalyRecord, SeverityIsItsText) {
  EXPECT_EQ(Severity(Severity::WARNING), "warning");
  EXPECT_EQ(Severity(Severity::DUPLICATE).text(), "duplicate");
  EXPECT_EQ(Severity::from_text("error"), Severity::ERROR);
}

TEST(AnomalyRecord, PersonsAreNamedAsStored) {
  EXPECT_EQ(name_of(testing::person("a", "Jean", "Martin")), "Jean Martin");
  // Question marks stored as names are passed through, neither dropped nor replaced.
  EXPECT_EQ(name_of(testing::person("a", "?", "?")), "? ?");
  EXPECT_EQ(name_of(testing::person("a", "Jean Pierre", "Martin")), "Jean Pierre Martin");
}

}  // namespace
}  // namespace arborel::domain::anomalies
