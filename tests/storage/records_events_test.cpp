// Events of persons: rows and records, chronological lists, births stated as
// an age at an event kept in step in the event's own transaction.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::BirthFromAge;
using domain::DateQualifier;
using domain::EventKind;
using domain::PartialDate;
using domain::PersonEvent;
using domain::Provenance;

// Checks that events survive the trip to their rows and back, that lists come out in date order,
// and that a birth stated as an age at an event follows that event. Tests build events with
// event_of, store them through the repository, then look at either the records or the raw columns.
// A second connection plays another program that edits rows directly, which shows how unusual
// column values are read. The birth test is a chain: each step starts from the event state left by
// the one before.
class Events : public RecordsTest {
 protected:
  std::string person_ = person_id("Jean");

  // Kind, title and dates are left as the caller gave them, so an event without a date is easy to
  // build; the person argument replaces the one in the fields.
  PersonEvent event_of(std::string person, PersonEvent::Fields fields = {}) {
    fields.person_identifier = std::move(person);
    return PersonEvent(std::move(fields));
  }

  std::vector<std::string> titles(const std::vector<PersonEvent>& events) {
    std::vector<std::string> result;
    // Untitled events show as a dash, so they still take up a place in the compared list.
    for (const auto& event : events) result.push_back(event.title().value_or("-"));
    return result;
  }
};

TEST_F(Events, RecordReadsBackEqualThroughItsRow) {
  const std::vector<std::pair<const char*, PersonEvent>> cases = {
      {"no date, place and source kept",
       event_of(person_, {.kind = EventKind::RESIDENCE, .place = "Lyon", .source = "Recensement"})},
      {"period with a start between two dates",
       event_of(person_, {.kind = EventKind::MILITARY,
                          .title = "Service",
                          .date = PartialDate(1850, 3, std::nullopt, DateQualifier::BETWEEN, PartialDate(1851, 4, 2)),
                          .end_date = PartialDate(1855),
                          .place = "Toulon",
                          .description = "Marine",
                          .provenance = Provenance::AI,
                          .source = " Registre ",
                          .gedcom_extra = "1 EVEN\n2 TYPE x"})},
  };
  // The first element is a label for the trace output and has no part in the checks.
  for (const auto& [fault, event] : cases) {
    SCOPED_TRACE(fault);
    EXPECT_EQ(&repository_.add_event(event), &event);
    EXPECT_EQ(repository_.get_event(event.identifier()), event);
  }
  // Place and source are stored in the date columns even when there is no date, and they must not
  // be lost with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE date_year IS NULL AND date_qualifier IS NULL "
                   "AND date_place = 'Lyon' AND date_source = 'Recensement'"),
            1);
  // The second bound of a BETWEEN date has its own columns, apart from those of the end date.
  // Place and source belong to the start, so the end leaves both NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE date_second_year = 1851 AND date_second_day = 2 "
                   "AND end_year = 1855 AND end_place IS NULL AND end_source IS NULL"),
            1);
  EXPECT_EQ(text_scalar("SELECT gedcom_extra FROM events WHERE kind = 'military'"), "1 EVEN\n2 TYPE x");
}

TEST_F(Events, RowsWrittenByAnotherProgramReadAsTheRulesSay) {
  auto event = event_of(person_, {.date = PartialDate(1900)});
  repository_.add_event(event);
  auto assistant = outside();
  assistant.execute("UPDATE events SET date_qualifier = NULL");
  // A year without a qualifier reads as an exact date.
  EXPECT_EQ(repository_.get_event(event.identifier()).date()->qualifier(), DateQualifier::EXACT);
  // The year decides whether there is a date at all: without it, the month 4 and the second year
  // 1901 are ignored.
  assistant.execute("UPDATE events SET date_year = NULL, date_month = 4, date_second_year = 1901");
  EXPECT_EQ(repository_.get_event(event.identifier()).date(), std::nullopt);
  // The start is now 1900 and the end 1890, which breaks the rule that an event cannot end before
  // it starts. Reading the row raises the same domain error, since the database accepted the
  // values.
  assistant.execute("UPDATE events SET date_year = 1900, date_second_year = NULL, end_year = 1890");
  EXPECT_EQ(message_of<DomainError>([&] { repository_.list_events(person_); }),
            "La fin de l'événement ne peut pas précéder son début.");
  EXPECT_THROW(repository_.events_by_person(), DomainError) << "no partial list";
}

TEST_F(Events, AddForMissingPersonWritesNothing) {
  auto ghost = arborel::generate_identifier();
  auto before = snapshot();
  prime_cache();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.add_event(event_of(ghost)); }), ghost);
  EXPECT_EQ(snapshot(), before);
  // The missing person is reported without counting as a write, so the cached results are kept.
  EXPECT_FALSE(cache_recomputed());
}

TEST_F(Events, UpdateKeepsPersonProvenanceAndKeptText) {
  auto other = person_id("Paul");
  auto stored = event_of(person_, {.title = "Avant", .provenance = Provenance::AI, .gedcom_extra = "1 EVEN"});
  repository_.add_event(stored);

  // Same event identifier but another person. The update looks for an event of that person, finds
  // none and names the event in the error, so an event cannot change hands this way.
  auto moved = event_of(other, {.identifier = stored.identifier(), .title = "Ailleurs"});
  auto before = snapshot();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.update_event(moved); }), stored.identifier());
  EXPECT_EQ(snapshot(), before);

  // Sets neither provenance nor kept GEDCOM text; the stored AI and "1 EVEN" must survive, while
  // title and kind change.
  auto changed = event_of(person_, {.kind = EventKind::BURIAL, .identifier = stored.identifier(), .title = "Après"});
  EXPECT_EQ(&repository_.update_event(changed), &changed);
  auto read = repository_.get_event(stored.identifier());
  EXPECT_EQ(read.title(), "Après");
  EXPECT_EQ(read.kind(), EventKind::BURIAL);
  EXPECT_EQ(read.provenance(), Provenance::AI);
  EXPECT_EQ(read.gedcom_extra(), "1 EVEN");
}

TEST_F(Events, BirthFollowsTheEventItIsStatedAt) {
  auto census = event_of(person_, {.kind = EventKind::CENSUS, .date = PartialDate(1900)});
  repository_.add_event(census);
  auto jean = repository_.get_person(person_);
  // Age 30 at a census of 1900 gives 1870, marked as calculated. The reference is the event's
  // identifier behind the prefix "event:".
  jean.set_birth_from_age(BirthFromAge(30, "event:" + census.identifier()));
  repository_.update_person(jean);
  // Returns the whole birth date, qualifier included, and reads it afresh at each call.
  auto birth_year = [&] { return repository_.get_person(person_).birth().date(); };
  EXPECT_EQ(birth_year(), PartialDate(1870, std::nullopt, std::nullopt, DateQualifier::CALCULATED));

  // Moving the census to 1905 moves the birth to 1875 without touching the person: the update of
  // the event carries it along.
  repository_.update_event(
      event_of(person_, {.kind = EventKind::CENSUS, .identifier = census.identifier(), .date = PartialDate(1905)}));
  EXPECT_EQ(birth_year(), PartialDate(1875, std::nullopt, std::nullopt, DateQualifier::CALCULATED));
  // With no date on the event there is nothing to count back from, so the birth date goes. The
  // rule itself stays, which is why restoring the census below brings 1870 back.
  repository_.update_event(event_of(person_, {.kind = EventKind::CENSUS, .identifier = census.identifier()}));
  EXPECT_EQ(birth_year(), std::nullopt);

  repository_.update_event(census);
  auto unknown = arborel::generate_identifier();
  auto before = snapshot();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.remove_event(unknown); }), unknown);
  EXPECT_EQ(snapshot(), before);

  prime_cache();
  // Removal keeps the last computed date, 1870, but drops the rule, because the event it refers to
  // no longer exists.
  repository_.remove_event(census.identifier());
  EXPECT_TRUE(cache_recomputed());
  auto after = repository_.get_person(person_);
  EXPECT_EQ(after.birth().date(), PartialDate(1870, std::nullopt, std::nullopt, DateQualifier::CALCULATED));
  EXPECT_EQ(after.birth_from_age(), std::nullopt);
}

TEST_F(Events, ListsAreChronologicalWithUndatedLast) {
  auto other = person_id("Paul");
  // Inserted out of order on purpose. For equal parts the less precise date comes first, so 1900
  // precedes 1900-05, which precedes 1900-05-12. Undated events follow in the order they were
  // added.
  for (auto [title, date] :
       std::vector<std::pair<const char*, std::optional<PartialDate>>>{{"sans date 1", std::nullopt},
                                                                       {"1900-05-12", PartialDate(1900, 5, 12)},
                                                                       {"1900", PartialDate(1900)},
                                                                       {"sans date 2", std::nullopt},
                                                                       {"1900-05", PartialDate(1900, 5)}}) {
    repository_.add_event(event_of(person_, {.title = title, .date = date}));
  }
  // Earlier than all the others, so it would show up first if the list mixed persons.
  repository_.add_event(event_of(other, {.title = "1700", .date = PartialDate(1700)}));
  const std::vector<std::string> expected = {"1900", "1900-05", "1900-05-12", "sans date 1", "sans date 2"};
  EXPECT_EQ(titles(repository_.list_events(person_)), expected);
  auto grouped = repository_.events_by_person();
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(titles(*grouped.find(person_)), expected);
  EXPECT_EQ(titles(*grouped.find(other)), std::vector<std::string>{"1700"});
  EXPECT_TRUE(repository_.list_events(arborel::generate_identifier()).empty());
}

// The fixture's person is stored but has no event, so a person without events gets no entry.
TEST_F(Events, EmptyTreeHasNoEvents) { EXPECT_TRUE(repository_.events_by_person().empty()); }

}  // namespace
}  // namespace arborel::storage
