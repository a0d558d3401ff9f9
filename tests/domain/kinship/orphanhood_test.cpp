/*
 * Checks how compute_orphanhood works out the age at which a child lost a parent when the dates
 * may be partial or qualified. The helpers build a child and its dead parents, and expect_entries
 * compares the resulting list in order. The ages follow from the first and last day each date can
 * stand for, so the last test checks those bounds and the count of whole years on their own. A
 * parent whose loss cannot be placed before the eighteenth birthday gives no entry.
 */
#include "arborel/domain/kinship/orphanhood.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace arborel::domain::kinship {
namespace {

// Only the year is required; a missing month or day widens the range of days the date covers. The
// second date is the other bound for qualifiers such as BETWEEN and OR.
PartialDate date(int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt,
                 DateQualifier qualifier = DateQualifier::EXACT, std::optional<PartialDate> second = std::nullopt) {
  return PartialDate(year, month, day, qualifier, second);
}

Person child_born(std::optional<PartialDate> birth) {
  return Person({.first_name = "Jeanne", .last_name = "Martin", .birth = LifeEvent({.date = birth})});
}

// The death event is set even when its date is absent, so a row without a death date stands for a
// parent known to be dead at an unknown time, not for a living one.
Person parent_dead(const std::string& name, std::optional<PartialDate> death, Gender gender = Gender::MALE) {
  return Person({.first_name = name, .last_name = "Martin", .gender = gender, .death = LifeEvent({.date = death})});
}

struct Expected {
  std::string parent;
  // Youngest possible age, from the last possible day of birth to the first possible day of death;
  // absent when one of those days is open or the two date ranges overlap.
  std::optional<int> age;
  // Oldest possible age, from the first possible day of birth to the last possible day of death.
  int maximum_age;
  bool posthumous;
  bool approximate;
};

// The size is asserted first because the loop indexes both lists by the same position. A failed
// ASSERT leaves only this helper, and it needs a function that returns void.
void expect_entries(const std::vector<Orphanhood>& entries, const std::vector<Expected>& expected) {
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(entries[index].parent.first_name(), expected[index].parent);
    EXPECT_EQ(entries[index].age, expected[index].age);
    EXPECT_EQ(entries[index].maximum_age, expected[index].maximum_age);
    EXPECT_EQ(entries[index].posthumous, expected[index].posthumous);
    EXPECT_EQ(entries[index].approximate, expected[index].approximate);
  }
}

TEST(Orphanhood, OneParentByDates) {
  struct Case {
    const char* fault;
    std::optional<PartialDate> birth;
    std::optional<PartialDate> death;
    Gender gender;
    std::vector<Expected> expected;
  };
  // For a birth in 1900 and a death in 1917, 31 December 1900 to 1 January 1917 gives 16 and 1
  // January 1900 to 31 December 1917 gives 17. A death in 1918 could come at 18, so nothing is
  // reported. A death before the first possible day of birth is posthumous with ages 0 and 0,
  // except for a mother, who gives no entry. ABOUT, ESTIMATED and BETWEEN set the approximate
  // flag; BEFORE and AFTER remove a bound instead.
  const std::vector<Case> cases{
      {"year_only_loss_before_eighteen", date(1900), date(1917), Gender::MALE, {{"P", 16, 17, false, false}}},
      {"possible_death_after_eighteen_counted", date(1900), date(1918), Gender::MALE, {}},
      {"eve_of_eighteenth_birthday_missed",
       date(1900, 3, 1),
       date(1918, 2, 28),
       Gender::MALE,
       {{"P", 17, 17, false, false}}},
      {"eighteenth_birthday_counted_as_minor", date(1900, 3, 1), date(1918, 3, 1), Gender::MALE, {}},
      {"leap_day_birthday_in_common_year",
       date(1904, 2, 29),
       date(1922, 2, 28),
       Gender::MALE,
       {{"P", 17, 17, false, false}}},
      {"leap_day_child_adult_on_first_of_march", date(1904, 2, 29), date(1922, 3, 1), Gender::MALE, {}},
      {"posthumous_father", date(1900, 6), date(1900, 5, 10), Gender::MALE, {{"P", 0, 0, true, false}}},
      {"mother_dead_before_birth_reported", date(1900, 6), date(1900, 5, 10), Gender::FEMALE, {}},
      {"unknown_gender_posthumous", date(1900, 6), date(1900, 5, 10), Gender::UNKNOWN, {{"P", 0, 0, true, false}}},
      {"long_gap_posthumous_bounded", date(1900), date(1870), Gender::MALE, {{"P", 0, 0, true, false}}},
      {"same_year_taken_as_posthumous", date(1900), date(1900), Gender::MALE, {{"P", std::nullopt, 0, false, false}}},
      {"same_month_taken_as_posthumous",
       date(1900, 6),
       date(1900, 6),
       Gender::MALE,
       {{"P", std::nullopt, 0, false, false}}},
      {"before_death_flagged_approximate",
       date(1900),
       date(1905, std::nullopt, std::nullopt, DateQualifier::BEFORE),
       Gender::MALE,
       {{"P", std::nullopt, 5, false, false}}},
      {"after_death_without_bound",
       date(1900),
       date(1905, std::nullopt, std::nullopt, DateQualifier::AFTER),
       Gender::MALE,
       {}},
      {"after_birth_youngest_age_invented",
       date(1900, std::nullopt, std::nullopt, DateQualifier::AFTER),
       date(1910),
       Gender::MALE,
       {{"P", std::nullopt, 10, false, false}}},
      {"about_birth_not_approximate",
       date(1900, std::nullopt, std::nullopt, DateQualifier::ABOUT),
       date(1910),
       Gender::MALE,
       {{"P", 9, 10, false, true}}},
      {"between_birth_uses_wrong_bound",
       date(1900, std::nullopt, std::nullopt, DateQualifier::BETWEEN, date(1902)),
       date(1915),
       Gender::MALE,
       {{"P", 12, 15, false, true}}},
      {"estimated_death_not_approximate",
       date(1900),
       date(1910, std::nullopt, std::nullopt, DateQualifier::ESTIMATED),
       Gender::MALE,
       {{"P", 9, 10, false, true}}},
      {"missing_death_reported", date(1900), std::nullopt, Gender::MALE, {}},
      {"birth_before_a_date_reported",
       date(1900, std::nullopt, std::nullopt, DateQualifier::BEFORE),
       date(1901),
       Gender::MALE,
       {}},
      {"missing_birth_reported", std::nullopt, date(1901), Gender::MALE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    expect_entries(compute_orphanhood(child_born(c.birth), {parent_dead("P", c.death, c.gender)}), c.expected);
  }
}

TEST(Orphanhood, PosthumousFirstThenByAgesWithAbsentAgeAsZero) {
  auto entries = compute_orphanhood(
      child_born(date(1900, 6, 15)),
      {parent_dead("Mère", date(1906, 8, 1), Gender::FEMALE), parent_dead("Père", date(1899, 3, 1)),
       parent_dead("Adoptive", date(1906, std::nullopt, std::nullopt, DateQualifier::BEFORE), Gender::FEMALE)});
  // Adoptive and Mère share a maximum age of 6, but the absent age counts as 0 and puts Adoptive
  // ahead. The input order was Mère, Père, Adoptive, so the list must really be sorted.
  expect_entries(
      entries,
      {{"Père", 0, 0, true, false}, {"Adoptive", std::nullopt, 6, false, false}, {"Mère", 6, 6, false, false}});
}

TEST(Orphanhood, EqualKeysKeepTheOrderOfParentsAndNoParentsGiveNothing) {
  // Both parents get 9 and 10, so only a sort that keeps equal entries in place leaves Premier
  // first.
  auto entries = compute_orphanhood(child_born(date(1900)),
                                    {parent_dead("Premier", date(1910)), parent_dead("Second", date(1910))});
  expect_entries(entries, {{"Premier", 9, 10, false, false}, {"Second", 9, 10, false, false}});
  EXPECT_TRUE(compute_orphanhood(child_born(date(1900)), {}).empty());
}

TEST(OrphanhoodDays, RangeOfEachQualifierAndWholeYears) {
  using detail::first_day;
  using detail::last_day;
  EXPECT_EQ(first_day(date(1900)), (DayTriple{1900, 1, 1}));
  EXPECT_EQ(last_day(date(1900)), (DayTriple{1900, 12, 31}));
  // 1900 is divisible by 100 but not by 400, so its February has 28 days, whereas 2000 and 1904
  // are leap years.
  EXPECT_EQ(last_day(date(1900, 2)), (DayTriple{1900, 2, 28}));
  EXPECT_EQ(last_day(date(2000, 2)), (DayTriple{2000, 2, 29}));
  EXPECT_EQ(last_day(date(1904, 2)), (DayTriple{1904, 2, 29}));
  // BEFORE leaves the first day open and AFTER the last one; the other end is still that of the
  // written date.
  EXPECT_EQ(first_day(date(1900, std::nullopt, std::nullopt, DateQualifier::BEFORE)), std::nullopt);
  EXPECT_EQ(last_day(date(1900, std::nullopt, std::nullopt, DateQualifier::BEFORE)), (DayTriple{1900, 12, 31}));
  EXPECT_EQ(last_day(date(1900, std::nullopt, std::nullopt, DateQualifier::AFTER)), std::nullopt);
  EXPECT_EQ(first_day(date(1900, 5, std::nullopt, DateQualifier::ABOUT)), (DayTriple{1900, 5, 1}));
  EXPECT_EQ(last_day(date(1900, 5, std::nullopt, DateQualifier::CALCULATED)), (DayTriple{1900, 5, 31}));
  // With two dates the range runs from the first day of the one to the last day of the other, here
  // to the end of March 1902.
  auto between = date(1900, std::nullopt, std::nullopt, DateQualifier::OR, date(1902, 3));
  EXPECT_EQ(first_day(between), (DayTriple{1900, 1, 1}));
  EXPECT_EQ(last_day(between), (DayTriple{1902, 3, 31}));

  using detail::whole_years;
  // The difference of the years, less one when the month and day of the end come before those of
  // the start: 10 on 10 May 1910, 9 the day before.
  EXPECT_EQ(whole_years({1900, 5, 10}, {1910, 5, 10}), 10);
  EXPECT_EQ(whole_years({1900, 5, 10}, {1910, 5, 9}), 9);
  // The same rule holds backwards, so an end before the start is always negative: 1900 - 1900 - 1
  // = -1 for 1 March, and 1899 - 1900 - 1 = -2 for 9 May 1899.
  EXPECT_EQ(whole_years({1900, 5, 10}, {1900, 3, 1}), -1);
  EXPECT_EQ(whole_years({1900, 5, 10}, {1899, 5, 11}), -1);
  EXPECT_EQ(whole_years({1900, 5, 10}, {1899, 5, 9}), -2);
}

}  // namespace
}  // namespace arborel::domain::kinship
