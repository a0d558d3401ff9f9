/*
 * Checks which anomalies person_anomalies finds for one person and a list of events, in which
 * order and with which French wording. A table of cases feeds one parameterised test, which builds
 * the person jean from the facts of the case, applies the rules as of a fixed day, turns the
 * findings into text with described and compares the complete list. In the dates, ~ marks a vague
 * one, < one before and > one after the given year, and a null date stands for none. A separate
 * test covers a death earlier than the birth, which has to be set on a person already built.
 */
#include "arborel/domain/anomalies/person_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::date;
using testing::described;
using testing::event;
using testing::Facts;

struct PersonCase {
  // Names the mistake that makes the case fail, not the expected behaviour: future_birth_missed
  // expects a report. It also becomes the test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* fault;
  Facts facts;
  std::vector<PersonEvent> events;
  // Complete lines in the order of the report; an empty list means that nothing may be reported.
  std::vector<std::string> expected;
};

// Copies the events into a vector that the case owns, since the array behind an initializer list
// does not outlive the call.
std::vector<PersonEvent> events_of(std::initializer_list<PersonEvent> events) { return events; }

class PersonRules : public ::testing::TestWithParam<PersonCase> {};

TEST_P(PersonRules, ReportAsStated) {
  const auto& c = GetParam();
  // The day is fixed because the expected texts depend on it: a living person born in 1900 is 125
  // on 2025-01-01, and 2026 is still in the future.
  auto found = person_anomalies(testing::person("jean", "Jean", "Martin", c.facts), c.events, date("2025-01-01"));
  // Comparing the whole vector makes an extra, missing or misplaced anomaly fail as surely as a
  // wrong text.
  EXPECT_EQ(described(found), c.expected);
}

// The part between the anomaly's code and its message: identifier, full name and separator. A
// change to the names given in ReportAsStated must be made here too.
const std::string JEAN = "jean: Jean Martin : ";

// Limits are tested from both sides. A death at 110 passes and one at 111 is reported; a vague
// birth adds five years, so ~1800 to 1915 passes and 1916 is reported with the plain age, 116.
// Ages count completed years: 1800-03-02 to 1911-03-01 is still 110. An event counts as outside
// life only when its date is certain to be: after a death in 1910, <1920 could still be earlier
// and passes, while >1920 is reported. A burial has its own rule and may follow the death.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonRules,
    ::testing::Values(
        PersonCase{"nothing_known_reported", {}, {}, {}}, PersonCase{"past_birth_reported", {.birth = "1990"}, {}, {}},
        PersonCase{
            "future_birth_missed", {.birth = "2026"}, {}, {"future_date " + JEAN + "naissance dans le futur (2026)."}},
        PersonCase{"vague_future_birth_reported", {.birth = "~2030"}, {}, {}},
        PersonCase{"birth_in_the_current_year_reported", {.birth = "2025"}, {}, {}},
        PersonCase{"future_death_missed_or_out_of_order",
                   {.birth = "2026", .death = "2027"},
                   {},
                   {"future_date " + JEAN + "naissance dans le futur (2026).",
                    "future_date " + JEAN + "décès dans le futur (2027)."}},
        PersonCase{"age_110_reported", {.birth = "1800", .death = "1910"}, {}, {}},
        PersonCase{"age_111_missed", {.birth = "1800", .death = "1911"}, {}, {"very_old " + JEAN + "décès à 111 ans."}},
        PersonCase{"anniversary_not_reached_counted", {.birth = "1800-03-02", .death = "1911-03-01"}, {}, {}},
        PersonCase{"vague_margin_not_applied", {.birth = "~1800", .death = "1915"}, {}, {}},
        PersonCase{"vague_bound_not_strict",
                   {.birth = "~1800", .death = "1916"},
                   {},
                   {"very_old " + JEAN + "décès à 116 ans."}},
        PersonCase{"living_age_missed",
                   {.birth = "1900", .status = VitalStatus::LIVING},
                   {},
                   {"living_very_old " + JEAN + "noté(e) vivant(e) à 125 ans."}},
        PersonCase{"unknown_status_taken_as_living", {.birth = "1900"}, {}, {}},
        PersonCase{"living_age_without_vague_margin", {.birth = "~1910", .status = VitalStatus::LIVING}, {}, {}},
        PersonCase{"living_vague_bound",
                   {.birth = "~1909", .status = VitalStatus::LIVING},
                   {},
                   {"living_very_old " + JEAN + "noté(e) vivant(e) à 116 ans."}},
        PersonCase{"undated_event_checked",
                   {.birth = "1860", .death = "1870"},
                   events_of({testing::event("jean", EventKind::BURIAL, nullptr)}),
                   {}},
        PersonCase{"baptism_title_used",
                   {.birth = "1860"},
                   events_of({event("jean", EventKind::BAPTISM, "1850", "Baptême à Lyon")}),
                   {"event_before_birth " + JEAN + "baptême (1850) avant la naissance (1860)."}},
        PersonCase{"residence_title_ignored",
                   {.birth = "1860"},
                   events_of({event("jean", EventKind::RESIDENCE, "1850", "Ferme des Pins")}),
                   {"event_before_birth " + JEAN + "Ferme des Pins (1850) avant la naissance (1860)."}},
        PersonCase{"empty_title_shown",
                   {.birth = "1860"},
                   events_of({event("jean", EventKind::OTHER, "1850")}),
                   {"event_before_birth " + JEAN + "événement (1850) avant la naissance (1860)."}},
        PersonCase{"burial_before_death_missed",
                   {.death = "1905"},
                   events_of({event("jean", EventKind::BURIAL, "1900")}),
                   {"burial_before_death " + JEAN + "inhumation (1900) avant le décès (1905)."}},
        PersonCase{"burial_after_death_reported",
                   {.death = "1905"},
                   events_of({event("jean", EventKind::BURIAL, "1910"), event("jean", EventKind::BURIAL, "1905")}),
                   {}},
        PersonCase{"event_after_death_missed",
                   {.death = "1910"},
                   events_of({event("jean", EventKind::RESIDENCE, "1920", "Paris")}),
                   {"event_after_death " + JEAN + "Paris (1920) après le décès (1910)."}},
        PersonCase{"before_date_taken_as_certain",
                   {.death = "1910"},
                   events_of({event("jean", EventKind::RESIDENCE, "<1920")}),
                   {}},
        PersonCase{"after_date_not_certain",
                   {.death = "1910"},
                   events_of({event("jean", EventKind::MILITARY, ">1920")}),
                   {"event_after_death " + JEAN + "événement (1920) après le décès (1910)."}},
        PersonCase{"event_outside_both_ends_reported_once",
                   {.birth = "1900-01-01", .death = "1900-12-31"},
                   events_of({event("jean", EventKind::CENSUS, "1899"), event("jean", EventKind::CENSUS, "1901")}),
                   {"event_before_birth " + JEAN + "événement (1899) avant la naissance (1900).",
                    "event_after_death " + JEAN + "événement (1901) après le décès (1900)."}},
        PersonCase{"events_merged",
                   {.birth = "1860"},
                   events_of({event("jean", EventKind::OTHER, "1850", "Premier"),
                              event("jean", EventKind::OTHER, "1851", "Second")}),
                   {"event_before_birth " + JEAN + "Premier (1850) avant la naissance (1860).",
                    "event_before_birth " + JEAN + "Second (1851) avant la naissance (1860)."}}),
    [](const auto& info) { return std::string(info.param.fault); });

// One event can break both limits when they are reversed: 1895 is before the birth in 1900 and
// also after the death in 1890. The finding about the birth comes first, and neither hides the
// other.
TEST(PersonRulesOrder, EventBeforeBirthAndAfterDeathBothReported) {
  // A death recorded before the birth: the domain refuses it when built, so
  // the record is changed afterwards as a stored row could be.
  auto jean = testing::person("jean", "Jean", "Martin", {.birth = "1900"});
  jean.set_death(LifeEvent({.date = date("1890")}));
  auto found = person_anomalies(jean, {event("jean", EventKind::OTHER, "1895")}, date("2025-01-01"));
  EXPECT_EQ(described(found), (std::vector<std::string>{
                                  "event_before_birth " + JEAN + "événement (1895) avant la naissance (1900).",
                                  "event_after_death " + JEAN + "événement (1895) après le décès (1890).",
                              }));
}

}  // namespace
}  // namespace arborel::domain::anomalies
