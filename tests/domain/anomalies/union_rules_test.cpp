/*
 * Checks the anomalies union_anomalies reports when the start of a union is set against the birth
 * and death of both partners. The parameterised test builds lui and elle from the facts of the
 * case, joins them in a union with the given start and compares the described findings in order. A
 * separate test gives one partner a death before the birth, so that a single start breaks both
 * limits.
 */
#include "arborel/domain/anomalies/union_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::described;
using testing::Facts;

struct UnionCase {
  const char* fault;
  // Null for a union without a start date, which gives nothing to compare.
  const char* start;
  Facts first;
  Facts second;
  // Findings on the first partner come before those on the second.
  std::vector<std::string> expected;
};

class UnionRules : public ::testing::TestWithParam<UnionCase> {};

TEST_P(UnionRules, ReportAsStated) {
  const auto& c = GetParam();
  auto first = testing::person("lui", "Paul", "Roux", c.first);
  auto second = testing::person("elle", "Anne", "Morel", c.second);
  EXPECT_EQ(described(union_anomalies(testing::union_of("lui", "elle", c.start), first, second)), c.expected);
}

// The partner concerned is listed first, then the other one. No separator is included, because
// some messages go on with a colon and others directly with "avait".
const std::string PAUL = "lui,elle: Paul Roux";
const std::string ANNE = "elle,lui: Anne Morel";

// Below 12 completed years a partner is too young: born 1838-05-10, he is 11 on 1850-04-01 and 12
// on 1850-05-10. A vague date on either side grants five years, so from ~1840 a union in 1847
// passes at 7 and one in 1846 is reported at 6. A start certainly before the birth gives that
// finding alone, without the age. With a vague birth the age may come out negative: ~1850 to 1845
// is reported as -5 ans. Equal years prove neither before nor after.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnionRules,
    ::testing::Values(
        UnionCase{"undated_union_checked", nullptr, {.birth = "1900", .death = "1901"}, {.birth = "1900"}, {}},
        UnionCase{"union_before_birth_missed_or_followed_by_age",
                  "1850",
                  {.birth = "1855"},
                  {},
                  {"union_before_birth " + PAUL + " : union (1850) avant sa naissance (1855)."}},
        UnionCase{"same_year_taken_as_certain",
                  "1850",
                  {.birth = "1850"},
                  {},
                  {"union_too_young " + PAUL + " avait 0 ans au début de son union."}},
        UnionCase{"age_11_missed",
                  "1850-04-01",
                  {.birth = "1838-05-10"},
                  {},
                  {"union_too_young " + PAUL + " avait 11 ans au début de son union."}},
        UnionCase{"age_12_reported", "1850-05-10", {.birth = "1838-05-10"}, {}, {}},
        UnionCase{"vague_margin_not_applied", "1847", {.birth = "~1840"}, {}, {}},
        UnionCase{"vague_bound_missed",
                  "1846",
                  {.birth = "~1840"},
                  {},
                  {"union_too_young " + PAUL + " avait 6 ans au début de son union."}},
        UnionCase{"vague_start_margin_not_applied", "~1847", {.birth = "1840"}, {}, {}},
        UnionCase{"negative_age_hidden",
                  "1845",
                  {.birth = "~1850"},
                  {},
                  {"union_too_young " + PAUL + " avait -5 ans au début de son union."}},
        UnionCase{"union_after_death_missed",
                  "1845",
                  {.death = "1840"},
                  {},
                  {"union_after_death " + PAUL + " : union (1845) après son décès (1840)."}},
        UnionCase{"same_year_death_taken_as_certain", "1840", {.death = "1840"}, {}, {}},
        UnionCase{"second_partner_checked_first_or_with_wrong_order",
                  "1850",
                  {.birth = "1855"},
                  {.death = "1840"},
                  {"union_before_birth " + PAUL + " : union (1850) avant sa naissance (1855).",
                   "union_after_death " + ANNE + " : union (1850) après son décès (1840)."}}),
    [](const auto& info) { return std::string(info.param.fault); });

// The start in 1850 is before the birth in 1860 and after the death in 1840. Both findings are
// expected for the same partner, the birth first, and the undated second partner adds none.
TEST(UnionRulesOrder, BeforeBirthThenAfterDeathOfOnePartner) {
  // Dates recorded in the wrong order: the domain refuses them when built, so
  // the record is changed afterwards as a stored row could be.
  auto first = testing::person("lui", "Paul", "Roux", {.birth = "1860"});
  first.set_death(LifeEvent({.date = testing::date("1840")}));
  auto second = testing::person("elle", "Anne", "Morel");
  EXPECT_EQ(described(union_anomalies(testing::union_of("lui", "elle", "1850"), first, second)),
            (std::vector<std::string>{"union_before_birth " + PAUL + " : union (1850) avant sa naissance (1860).",
                                      "union_after_death " + PAUL + " : union (1850) après son décès (1840)."}));
}

}  // namespace
}  // namespace arborel::domain::anomalies
