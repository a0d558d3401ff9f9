// Journeys: where a person was over the years; and the labels of a family's
// places: the first text written for each key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arborel/domain/places/journey.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::places {
namespace {

using testing_family::id;

// Builds a life event from a year and a place, each of which may be absent by itself. An absent
// year gives an event without a date, which is how the cases below describe undated places.
LifeEvent at(std::optional<int> year, std::optional<std::string> place) {
  return LifeEvent({.date = year ? std::optional(PartialDate(*year)) : std::nullopt, .place = std::move(place)});
}

// One person, their unions (each with a partner of no interest) and events.
struct Life {
  LifeEvent birth{};
  std::vector<LifeEvent> union_starts{};
  std::vector<LifeEvent> events{};
  LifeEvent death{};
  // Deceased is the default because the status changes the end of a journey: a living person is
  // followed up to the current year. The Person constructor also refuses LIVING together with a
  // death that is not empty.
  VitalStatus status = VitalStatus::DECEASED;

  // Goes through the real constructor, so a case must respect its rules, such as a death that does
  // not certainly precede the birth. A death left empty is accepted with either status.
  Person person() const {
    return Person({.first_name = "Anne",
                   .last_name = "Durand",
                   .identifier = id("anne"),
                   .vital_status = status,
                   .birth = birth,
                   .death = death});
  }
  // Builds a graph holding nothing but the unions. "paul" is just an identifier here; no such
  // person is built.
  FamilyGraph graph() const {
    std::vector<Union> unions;
    for (const auto& start : union_starts) {
      unions.emplace_back(Union::Fields{
          .first_partner_identifier = id("anne"), .second_partner_identifier = id("paul"), .start = start});
    }
    return FamilyGraph::build({}, {}, unions);
  }
  std::vector<PersonEvent> person_events() const {
    std::vector<PersonEvent> list;
    for (const auto& event : events) {
      // Copies the date and the place but not the source, and keeps the input order, on which the
      // expected order of events within one year depends.
      list.emplace_back(PersonEvent::Fields{
          .person_identifier = id("anne"), .kind = EventKind::RESIDENCE, .date = event.date(), .place = event.place()});
    }
    return list;
  }
};

struct JourneyCase {
  std::string fault;
  Life life;
  // Given apart from the birth event because the two may disagree: a birth year can be known or
  // estimated while the birth has no date, and a dated birth can come without this year.
  std::optional<int> birth_year;
  // An empty optional means that no journey is expected at all, which is not the same as a journey
  // without stops.
  std::optional<Journey> expected;  // person_identifier is filled in
};

// Origin and stops are written as place keys, in lower case and without accents, not as the texts
// of the events: "Rezé" is expected as "reze".
std::optional<Journey> journey(int start, int end, std::string origin, std::vector<Stop> stops = {}) {
  return Journey{id("anne"), start, end, std::move(origin), std::move(stops)};
}

// A fixed year keeps the results independent of the day the tests run. It ends the journeys of
// living persons and caps the assumed lifespan.
constexpr int CURRENT_YEAR = 2025;

// The start is the birth year or, without one, the year of the earliest dated fact. The end is the
// death year when known, the current year for a living person, and otherwise start + 70: 1900
// gives 1970, a last fact in 1990 moves that to 1990, and 1980 + 70 = 2050 is cut to 2025. The end
// is not allowed before the start, so a birth year of 1955 with a death in 1950 ends in 1955.
TEST(BuildJourney, FromTheDatedAndLocatedFactsOfALife) {
  // Stops need a date and a place whose key is not empty. They are sorted by year, and within a
  // year unions come before events and events before the death, with events keeping their given
  // order. A stop before the start takes the start year, as 1840 becomes 1850, but one after the
  // end keeps its own year, as the burial of 1951 does after a death in 1950. The birth place is
  // the origin and not a stop.
  const std::vector<JourneyCase> cases = {
      {"no place at all gives no journey",
       {.birth = at(1850, std::nullopt), .death = at(1900, "")},
       1850,
       std::nullopt},
      {"places without any date nor birth year give no journey",
       {.birth = at(std::nullopt, "Nantes"), .events = {at(std::nullopt, "Rezé")}},
       std::nullopt,
       std::nullopt},
      {"undated places with a birth year start there, without stops",
       {.events = {at(std::nullopt, "Rezé"), at(std::nullopt, "Nantes")}},
       1850,
       journey(1850, 1920, "reze")},
      {"birth place is the origin and never a stop; undated burial no stop",
       {.birth = at(1850, "A"),
        .union_starts = {at(1875, "B")},
        .events = {at(1881, "C"), at(std::nullopt, "D")},
        .death = at(1902, "C")},
       1850,
       journey(1850, 1902, "a", {{1875, "b", "union"}, {1881, "c", "event"}, {1902, "c", "death"}})},
      {"without a birth place the earliest dated fact is origin and first stop; last fact bounds the end",
       {.union_starts = {at(1925, "B")}, .events = {at(1990, "C")}},
       1900,
       journey(1900, 1990, "b", {{1925, "b", "union"}, {1990, "c", "event"}})},
      {"assumed lifespan of 70 years",
       {.union_starts = {at(1925, "B")}, .events = {at(1930, "C")}},
       1900,
       journey(1900, 1970, "b", {{1925, "b", "union"}, {1930, "c", "event"}})},
      {"the current year bounds the assumed lifespan",
       {.events = {at(1990, "C")}},
       1980,
       journey(1980, 2025, "c", {{1990, "c", "event"}})},
      {"a living person is shown until now",
       {.birth = at(2000, "A"), .status = VitalStatus::LIVING},
       2000,
       journey(2000, 2025, "a")},
      {"a living person born after the current year ends at the start",
       {.birth = at(2030, "A"), .status = VitalStatus::LIVING},
       2030,
       journey(2030, 2030, "a")},
      {"a dated death without place ends the journey",
       {.birth = at(1900, "A"), .death = at(1950, std::nullopt)},
       1900,
       journey(1900, 1950, "a")},
      {"an estimated birth after the death year raises the end",
       {.birth = at(std::nullopt, "A"), .death = at(1950, std::nullopt)},
       1955,
       journey(1955, 1955, "a")},
      {"a burial after the death stays a stop past the end",
       {.birth = at(1900, "A"), .events = {at(1951, "B")}, .death = at(1950, "A")},
       1900,
       journey(1900, 1950, "a", {{1950, "a", "death"}, {1951, "b", "event"}})},
      {"a stop before the start year is raised to it",
       {.birth = at(std::nullopt, "A"), .union_starts = {at(1840, "B")}},
       1850,
       journey(1850, 1920, "a", {{1850, "b", "union"}})},
      {"facts of one year: given order for events, an event before a death",
       {.birth = at(1800, "A"), .events = {at(1850, "E2"), at(1850, "E1")}, .death = at(1850, "D")},
       1800,
       journey(1800, 1850, "a", {{1850, "e2", "event"}, {1850, "e1", "event"}, {1850, "d", "death"}})},
      {"a union before an event of the same year, whatever the input order",
       {.birth = at(1800, "A"), .union_starts = {at(1830, "U")}, .events = {at(1830, "E")}},
       1800,
       journey(1800, 1870, "a", {{1830, "u", "union"}, {1830, "e", "event"}})},
      {"nothing is merged: a union at the birth place is a stop",
       {.birth = at(1800, "Nantes"), .union_starts = {at(1830, "NANTES")}, .events = {at(1830, "nantes")}},
       1800,
       journey(1800, 1870, "nantes", {{1830, "nantes", "union"}, {1830, "nantes", "event"}})},
      {"a place of separators only is no fact",
       {.birth = at(1800, ","), .events = {at(1820, "Rezé ")}},
       1800,
       journey(1800, 1870, "reze", {{1820, "reze", "event"}})},
      {"without birth year a lone dated death starts, ends and is the only stop",
       {.death = at(1950, "Nantes")},
       std::nullopt,
       journey(1950, 1950, "nantes", {{1950, "nantes", "death"}})},
      {"without birth year the earliest dated fact starts the journey",
       {.birth = at(std::nullopt, "A"), .events = {at(1910, "B"), at(1890, "C")}},
       std::nullopt,
       journey(1890, 1960, "a", {{1890, "c", "event"}, {1910, "b", "event"}})},
      {"an approximate date counts by its year",
       {.birth = LifeEvent({.date = PartialDate(1850, 3, std::nullopt, DateQualifier::ABOUT), .place = "A"})},
       std::nullopt,
       journey(1850, 1920, "a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The birth year is passed as given by the case, not read from the birth, so both can be
    // varied independently.
    EXPECT_EQ(build_journey(c.life.person(), c.life.graph(), c.life.person_events(), c.birth_year, CURRENT_YEAR),
              c.expected);
  }
}

// A label is the trimmed text of the first fact met for a key, so the result depends on the order
// of the persons and of their facts.
TEST(PlaceLabels, FirstTextMetForEachKeyWins) {
  // The two trailing spaces are cut from the label but the capital stays: the key "nantes" is
  // shown as "Nantes".
  Person anne(
      {.first_name = "Anne", .last_name = "A", .identifier = id("anne"), .birth = at(std::nullopt, "Nantes  ")});
  // "nantes" has the same key as Anne's birth place, so it loses when she comes first. The comma
  // inside "NANTES , 44" is kept, which makes that a key of its own.
  Person bob({.first_name = "Bob",
              .last_name = "B",
              .identifier = id("bob"),
              .birth = at(1900, "nantes"),
              .death = at(1950, "NANTES , 44")});
  // A lone combining accent and a lone comma both reduce to an empty key, so neither may produce a
  // label.
  Person carl({.first_name = "Carl",
               .last_name = "C",
               .identifier = id("carl"),
               .birth = at(1900, "\u0301"),
               .death = at(1960, ",")});
  // Gives Bob a second spelling of the place in Anne's event: " Rezé" and "REZE" both have the key
  // "reze".
  Union wedding(Union::Fields{
      .first_partner_identifier = id("bob"), .second_partner_identifier = id("dora"), .start = at(1925, " Rezé")});
  auto graph = FamilyGraph::build({}, {}, {wedding});
  InsertionOrderedMap<std::vector<PersonEvent>> events;
  // Events are looked up by the identifier of their person, so this one counts when Anne is among
  // the persons.
  events.insert_or_assign(
      id("anne"), std::vector<PersonEvent>{
                      PersonEvent({.person_identifier = id("anne"), .kind = EventKind::CENSUS, .place = "REZE"})});

  // Anne's event comes before Bob's union, so its spelling labels the key.
  auto labels = place_labels(std::vector<Person>{anne, bob, carl}, graph, events);
  EXPECT_EQ(labels, (std::unordered_map<std::string, std::string>{
                        {"nantes", "Nantes"}, {"reze", "REZE"}, {"nantes , 44", "NANTES , 44"}}));
  // The order of the persons decides.
  EXPECT_EQ(place_labels(std::vector<Person>{bob, anne}, graph, events).at("nantes"), "nantes");
  // With Bob first, his union is met before Anne's event, and its text loses the leading space.
  EXPECT_EQ(place_labels(std::vector<Person>{bob, anne}, graph, events).at("reze"), "Rezé");
  // The graph and the events still hold places of Bob and Anne, but facts of persons outside the
  // given list add no labels.
  EXPECT_TRUE(place_labels(std::vector<Person>{carl}, graph, events).empty());
}

}  // namespace
}  // namespace arborel::domain::places
