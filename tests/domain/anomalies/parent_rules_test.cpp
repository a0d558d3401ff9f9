/*
 * Checks the rules that compare a child's birth with the birth and death of one parent. Each row
 * of a table gives the facts of both persons, the kind of link and the exact texts expected; a
 * single parameterized test runs parent_anomalies on the row and compares. The helper functions
 * build the expected texts, so rows state only the numbers that matter.
 */
#include "arborel/domain/anomalies/parent_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::described;
using testing::Facts;

struct ParentCase {
  // Names the mistake the row would catch and also becomes the name of the test. It must therefore
  // be unique in the table and use only letters, digits and underscores, as the test library
  // requires.
  const char* fault;
  // Facts left out of a row are unknown, gender included; several rows depend on that.
  Facts parent;
  Facts child;
  ParentLinkKind kind;
  std::vector<std::string> expected;
};

class ParentRules : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentRules, ReportAsStated) {
  const auto& c = GetParam();
  // The parent is passed first, but the expected texts name the child first, as in "fils,pere".
  // Equality covers the order as well, and an empty list means that nothing may be reported.
  auto found = parent_anomalies(testing::person("pere", "Paul", "Roux", c.parent),
                                testing::person("fils", "Luc", "Roux", c.child), c.kind);
  EXPECT_EQ(described(found), c.expected);
}

constexpr auto BIOLOGICAL = ParentLinkKind::BIOLOGICAL;
constexpr auto ADOPTIVE = ParentLinkKind::ADOPTIVE;
const Gender MALE = Gender::MALE;
const Gender FEMALE = Gender::FEMALE;

// A parent must be at least 13: born on 1900-05-10, one is 12 on 1913-05-09 and passes a day
// later. An approximate birth gets five years of margin, so "~1900" is reported for a child of
// 1907, as 7 + 5 = 12, but not for 1908. The message shows the age without the margin, which can
// even be negative.
std::string young(int age) {
  return "parent_too_young fils,pere: Paul Roux avait " + std::to_string(age) + " ans à la naissance de Luc Roux.";
}
// The limit depends on gender: a father is reported from 81 and a mother from 56, while an unknown
// gender is never too old. The margin works in the parent's favor: with "~1800", a birth in 1885
// gives 85 - 5 = 80 and passes, and one in 1886 is reported as 86.
std::string old(int age) {
  return "parent_too_old fils,pere: Paul Roux avait " + std::to_string(age) + " ans à la naissance de Luc Roux.";
}
// The message shows years only, even where days decided. A father who died on 1900-01-10 may have
// a child up to 300 days later, on 1900-11-06, but not on 1900-11-07. Without both exact days the
// following year is still allowed. For a mother, the day after her death is already too late. A
// death given as a range is judged by its last year but shown with its first, hence 1899 for
// "1899..1900".
std::string after_death(int birth, int death) {
  return "child_after_parent_death fils,pere: Luc Roux (" + std::to_string(birth) +
         ") est né(e) après le décès de Paul Roux (" + std::to_string(death) + ").";
}
// The years are fixed in the text, so rows that expect it must use a child born in 1880 and a
// parent born in 1900.
const std::string BEFORE_PARENT =
    "child_before_parent fils,pere: Luc Roux (1880) est né(e) avant son parent Paul Roux (1900).";

// A child born before the parent is reported alone, without an age or death anomaly beside it, and
// this is the one rule that also holds for adoptive links. Otherwise age and death are judged
// separately and both may be reported, age first: a father who lived from 1800-01-01 to 1880-01-01
// is 81 at a birth on 1881-02-05, which also comes more than 300 days after his death. Most limits
// have a row on each side, so a changed limit needs both rows moved.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentRules,
    ::testing::Values(
        ParentCase{"child_without_birth_checked", {.death = "1800"}, {}, BIOLOGICAL, {}},
        ParentCase{"child_before_parent_missed_or_followed_by_age",
                   {.gender = MALE, .birth = "1900", .death = "1950"},
                   {.birth = "1880"},
                   BIOLOGICAL,
                   {BEFORE_PARENT}},
        ParentCase{
            "adoptive_child_before_parent_missed", {.birth = "1900"}, {.birth = "1880"}, ADOPTIVE, {BEFORE_PARENT}},
        ParentCase{
            "adoptive_parent_death_checked", {.gender = FEMALE, .death = "1850"}, {.birth = "1860"}, ADOPTIVE, {}},
        ParentCase{"adoptive_parent_age_checked", {.gender = FEMALE, .birth = "1800"}, {.birth = "1870"}, ADOPTIVE, {}},
        ParentCase{"same_year_taken_as_certain", {.birth = "1900"}, {.birth = "1900"}, BIOLOGICAL, {young(0)}},
        ParentCase{"age_12_missed",
                   {.gender = FEMALE, .birth = "1900-05-10"},
                   {.birth = "1913-05-09"},
                   BIOLOGICAL,
                   {young(12)}},
        ParentCase{
            "age_13_reported", {.gender = FEMALE, .birth = "1900-05-10"}, {.birth = "1913-05-10"}, BIOLOGICAL, {}},
        ParentCase{"vague_young_bound_missed", {.birth = "~1900"}, {.birth = "1907"}, BIOLOGICAL, {young(7)}},
        ParentCase{"vague_young_margin_missed", {.birth = "~1900"}, {.birth = "1908"}, BIOLOGICAL, {}},
        ParentCase{"negative_age_hidden", {.birth = "~1900"}, {.birth = "1895"}, BIOLOGICAL, {young(-5)}},
        ParentCase{"father_of_81_missed", {.gender = MALE, .birth = "1800"}, {.birth = "1881"}, BIOLOGICAL, {old(81)}},
        ParentCase{"father_of_80_reported", {.gender = MALE, .birth = "1800"}, {.birth = "1880"}, BIOLOGICAL, {}},
        ParentCase{"father_vague_margin_missed", {.gender = MALE, .birth = "~1800"}, {.birth = "1885"}, BIOLOGICAL, {}},
        ParentCase{
            "father_vague_bound_missed", {.gender = MALE, .birth = "~1800"}, {.birth = "1886"}, BIOLOGICAL, {old(86)}},
        ParentCase{
            "mother_of_56_missed", {.gender = FEMALE, .birth = "1800"}, {.birth = "1856"}, BIOLOGICAL, {old(56)}},
        ParentCase{"mother_of_55_reported", {.gender = FEMALE, .birth = "1800"}, {.birth = "1855"}, BIOLOGICAL, {}},
        ParentCase{"unknown_gender_taken_as_too_old", {.birth = "1800"}, {.birth = "1890"}, BIOLOGICAL, {}},
        ParentCase{"posthumous_300_days_reported",
                   {.gender = MALE, .death = "1900-01-10"},
                   {.birth = "1900-11-06"},
                   BIOLOGICAL,
                   {}},
        ParentCase{"posthumous_301_days_missed",
                   {.gender = MALE, .death = "1900-01-10"},
                   {.birth = "1900-11-07"},
                   BIOLOGICAL,
                   {after_death(1900, 1900)}},
        ParentCase{"same_year_without_days_taken_as_posthumous",
                   {.gender = MALE, .death = "1900-01-01"},
                   {.birth = "1900-12-01"},
                   BIOLOGICAL,
                   {after_death(1900, 1900)}},
        ParentCase{"next_year_reported", {.gender = MALE, .death = "1900"}, {.birth = "1901"}, BIOLOGICAL, {}},
        ParentCase{"two_years_later_missed",
                   {.gender = MALE, .death = "1900"},
                   {.birth = "1902"},
                   BIOLOGICAL,
                   {after_death(1902, 1900)}},
        ParentCase{"death_month_counted_as_days",
                   {.gender = MALE, .death = "1900-05"},
                   {.birth = "1900-12-01"},
                   BIOLOGICAL,
                   {}},
        ParentCase{"unknown_gender_refused_posthumous", {.death = "1900"}, {.birth = "1901"}, BIOLOGICAL, {}},
        ParentCase{"mother_allowed_posthumous",
                   {.gender = FEMALE, .death = "1900-01-10"},
                   {.birth = "1900-01-11"},
                   BIOLOGICAL,
                   {after_death(1900, 1900)}},
        ParentCase{
            "vague_death_taken_as_certain", {.gender = MALE, .death = "~1900"}, {.birth = "1950"}, BIOLOGICAL, {}},
        // A death between 1899 and 1900 may fall late in 1900: a birth in 1901
        // may be posthumous; only from 1902 is it impossible.
        ParentCase{"first_year_of_between_death_read",
                   {.gender = MALE, .death = "1899..1900"},
                   {.birth = "1901"},
                   BIOLOGICAL,
                   {}},
        ParentCase{"first_year_of_or_death_read",
                   {.gender = MALE, .death = "1899|1900-11"},
                   {.birth = "1901-02"},
                   BIOLOGICAL,
                   {}},
        ParentCase{"last_year_of_between_death_exceeded",
                   {.gender = MALE, .death = "1899..1900"},
                   {.birth = "1902"},
                   BIOLOGICAL,
                   {after_death(1902, 1899)}},
        ParentCase{"age_and_death_not_both_reported",
                   {.gender = MALE, .birth = "1800-01-01", .death = "1880-01-01"},
                   {.birth = "1881-02-05"},
                   BIOLOGICAL,
                   {old(81), after_death(1881, 1880)}}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace arborel::domain::anomalies
