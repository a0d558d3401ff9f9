/*
 * Checks the conversions between API models and domain objects for events, documents and unions. A
 * request goes through `to_domain`, which trims texts, converts dates and lets a broken rule
 * surface as the domain's own message. A stored object comes back through `from_domain`, which
 * copies texts as they are, even past the request bounds. The tests build objects directly, with
 * no JSON and no HTTP, and share only constant identifiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/api/schemas/document_event_models.hpp"
#include "arborel/api/schemas/union_models.hpp"
#include "support/error_messages.hpp"

namespace arborel::api::schemas {
namespace {

using test::refusal_of;
using Q = domain::DateQualifier;

const std::string P = "00000000000000000000000000000001";
const std::string BASE = "/api/profiles/" + P;
const std::string PERSON = "0123456789abcdef0123456789abcdef";
const std::string EVENT = "fedcba9876543210fedcba9876543210";
const std::string OTHER = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

TEST(DocumentSchemaFromDomain, LinksTheFileAndCopiesTheRest) {
  domain::Document document({.identifier = EVENT,
                             .person_identifier = PERSON,
                             .title = "Acte de naissance",
                             .file_name = EVENT + ".pdf",
                             .media_type = "application/pdf",
                             .source_url = "https://archives.example/acte",
                             .provenance = domain::Provenance::AI});
  // The link is the base path, the document's own identifier and `/file`. Neither `file_name` nor
  // `person_identifier` has a field in the expected model, and the unset description must come out
  // as `std::nullopt`, not as an empty text.
  auto model = DocumentSchema::from_domain(document, BASE);
  EXPECT_EQ(model, (DocumentSchema{.identifier = EVENT,
                                   .title = "Acte de naissance",
                                   .media_type = "application/pdf",
                                   .description = std::nullopt,
                                   .url = "/api/profiles/" + P + "/documents/" + EVENT + "/file",
                                   .source_url = "https://archives.example/acte",
                                   .provenance = domain::Provenance::AI}));
}

TEST(EventInputToDomain, EmptyBodyIsAnUndatedOtherEvent) {
  auto event = EventInput{}.to_domain(PERSON, EVENT);
  EXPECT_EQ(event, domain::PersonEvent({.person_identifier = PERSON, .identifier = EVENT}));
  EXPECT_EQ(event.kind(), domain::EventKind::OTHER);
  EXPECT_EQ(event.provenance(), domain::Provenance::USER);
  // The `||` chain fails as soon as one of these is set. `end_date` is left to the whole-object
  // comparison above.
  EXPECT_FALSE(event.title() || event.date() || event.place() || event.description() || event.source());
}

TEST(EventInputToDomain, TrimsTextsAndConvertsDates) {
  // The place starts with a no-break space and the source with an ideographic space, so trimming
  // must cover blanks outside ASCII. A description of three spaces trims to nothing and must be
  // stored as absent, not as an empty string.
  EventInput sent{.kind = domain::EventKind::MILITARY,
                  .title = "  Service  ",
                  .date = PartialDateSchema{.year = 1914},
                  .end_date = PartialDateSchema{.year = 1918, .month = 11},
                  .place = "\u00A0Verdun ",
                  .description = "   ",
                  .source = "\u3000Registre matricule  "};
  auto event = sent.to_domain(PERSON, EVENT);
  EXPECT_EQ(event.title(), "Service");
  EXPECT_EQ(event.place(), "Verdun");
  EXPECT_EQ(event.description(), std::nullopt);
  EXPECT_EQ(event.source(), "Registre matricule");
  EXPECT_EQ(event.date(), domain::PartialDate(1914));
  EXPECT_EQ(event.end_date(), domain::PartialDate(1918, 11));
  EXPECT_EQ(event.kind(), domain::EventKind::MILITARY);
  EXPECT_EQ(EventInput{.source = "  "}.to_domain(PERSON, EVENT).source(), std::nullopt) << "blank source stored";
  EXPECT_EQ(EventInput{.source = ""}.to_domain(PERSON, EVENT).source(), std::nullopt) << "empty source stored";
}

// Each row pairs an input with the exact message expected, or `<accepted>` where the conversion
// must go through. `fault` names what has gone wrong when the row fails, so `same_year_refused`
// labels an input that must be accepted.
TEST(EventInputToDomain, AnswersEachBrokenRuleWithTheDomainMessage) {
  struct Case {
    const char* fault;
    EventInput sent;
    std::string person;
    std::string message;
  };
  auto year = [](int value, Q qualifier = Q::EXACT) {
    return PartialDateSchema{.year = value, .qualifier = qualifier};
  };
  // With exact years, an end in 1899 after a start in 1900 is refused, while 1900 to 1900 passes.
  // The same 1899 passes once either side carries one of the qualifiers tried here, since the
  // order is then no longer certain. 30 February shows the date's own check coming through, and
  // "ABC" shows that the person's identifier is checked even with an empty body.
  const std::vector<Case> cases{
      {"period_without_start", {.end_date = year(1900)}, PERSON, "Une période doit avoir une date de début."},
      {"end_before_start",
       {.date = year(1900), .end_date = year(1899)},
       PERSON,
       "La fin de l'événement ne peut pas précéder son début."},
      {"same_year_refused", {.date = year(1900), .end_date = year(1900)}, PERSON, "<accepted>"},
      {"vague_end_compared", {.date = year(1900), .end_date = year(1899, Q::ABOUT)}, PERSON, "<accepted>"},
      {"estimated_end_compared", {.date = year(1900), .end_date = year(1899, Q::ESTIMATED)}, PERSON, "<accepted>"},
      {"calculated_end_compared", {.date = year(1900), .end_date = year(1899, Q::CALCULATED)}, PERSON, "<accepted>"},
      {"after_end_compared", {.date = year(1900), .end_date = year(1899, Q::AFTER)}, PERSON, "<accepted>"},
      {"before_start_compared", {.date = year(1900, Q::BEFORE), .end_date = year(1899)}, PERSON, "<accepted>"},
      {"about_start_compared", {.date = year(1900, Q::ABOUT), .end_date = year(1899)}, PERSON, "<accepted>"},
      {"faulty_date_accepted",
       {.date = PartialDateSchema{.year = 1900, .month = 2, .day = 30}},
       PERSON,
       "Jour hors limites : 30"},
      {"malformed_person_accepted", {}, "ABC", "Identifiant invalide : 'ABC'"},
  };
  for (const auto& [fault, sent, person, message] : cases) {
    EXPECT_EQ(refusal_of([&] { sent.to_domain(person, EVENT); }), message) << fault;
  }
  EXPECT_EQ(refusal_of([] { EventInput{}.to_domain(PERSON, "x"); }), "Identifiant invalide : 'x'");
}

TEST(EventSchemaFromDomain, CopiesTheStoredEvent) {
  domain::PersonEvent undated({.person_identifier = PERSON, .identifier = EVENT, .provenance = domain::Provenance::AI});
  auto model = EventSchema::from_domain(undated);
  EXPECT_EQ(model.date, std::nullopt);
  EXPECT_EQ(model.end_date, std::nullopt);
  EXPECT_EQ(model.provenance, domain::Provenance::AI);
  EXPECT_EQ(model.identifier, EVENT);
  EXPECT_EQ(model.person_identifier, PERSON);

  // Texts stored by an import over the request bounds come back unchanged.
  domain::PersonEvent imported(
      {.person_identifier = PERSON,
       .kind = domain::EventKind::RESIDENCE,
       .identifier = EVENT,
       .title = std::string(201, 't'),
       .date = domain::PartialDate(1900, std::nullopt, std::nullopt, Q::BETWEEN, domain::PartialDate(1910)),
       .place = std::string(301, 'p'),
       .description = std::string(5001, 'd'),
       .source = " brut ",
       .gedcom_extra = "2 NOTE x"});
  // A request may send a title of 200 characters at most, yet the 201 stored here must be written
  // whole. The blanks around `brut` survive too: trimming belongs to `to_domain`.
  auto written = EventSchema::from_domain(imported);
  EXPECT_EQ(written.kind, domain::EventKind::RESIDENCE);
  EXPECT_EQ(written.title, std::string(201, 't'));
  EXPECT_EQ(written.place, std::string(301, 'p'));
  EXPECT_EQ(written.description, std::string(5001, 'd'));
  EXPECT_EQ(written.source, " brut ");
  EXPECT_EQ(written.date,
            (PartialDateSchema{.year = 1900, .qualifier = Q::BETWEEN, .second = SecondDateSchema{.year = 1910}}));
}

TEST(EventInputToDomain, UpdateKeepsThePersonGivenByTheCaller) {
  EventSchema sent_back =
      EventSchema::from_domain(domain::PersonEvent({.person_identifier = OTHER, .identifier = EVENT}));
  // The schema sent back names `OTHER`, yet the event must belong to `PERSON`: the person comes
  // from the argument, and the one held by the schema plays no part.
  auto event = static_cast<const EventInput&>(sent_back).to_domain(PERSON, EVENT);
  EXPECT_EQ(event.person_identifier(), PERSON);
}

TEST(UnionSchemaFromDomain, WritesLifeEventsAsObjects) {
  domain::Union stored({.first_partner_identifier = PERSON,
                        .second_partner_identifier = OTHER,
                        .identifier = EVENT,
                        .kind = domain::UnionKind::MARRIAGE,
                        .end = domain::LifeEvent({.place = std::string(350, 'p')}),
                        .end_reason = domain::UnionEndReason::DIVORCE,
                        .provenance = domain::Provenance::AI,
                        .gedcom_extra = {{"", "1 NOTE x"}}});
  // The place of 350 characters is past what a request may send and must not be cut.
  // `gedcom_extra` has no field in the expected model, so it stays on the domain side.
  auto model = UnionSchema::from_domain(stored);
  UnionSchema expected;
  expected.first_partner_identifier = PERSON;
  expected.second_partner_identifier = OTHER;
  expected.kind = domain::UnionKind::MARRIAGE;
  expected.end = LifeEventSchema{.place = std::string(350, 'p')};
  expected.end_reason = domain::UnionEndReason::DIVORCE;
  expected.identifier = EVENT;
  expected.provenance = domain::Provenance::AI;
  EXPECT_EQ(model, expected);
  // A start that was never set is an empty object, not null, so its fields can be reached without
  // a test first.
  EXPECT_EQ(model.start, LifeEventSchema{});
}

}  // namespace
}  // namespace arborel::api::schemas
