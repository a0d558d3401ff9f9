/*
 * Checks the rules that parent links, unions, person events and documents follow when built, and
 * how they compare and hash. Refusals are tested through tables: a row names a fault, runs a
 * constructor in a lambda and gives the exact message expected, or "<accepted>" where the value
 * must be taken. Rows that break two rules at once pin down which rule is checked first. The tests
 * share three constant identifiers and no other state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "support/error_messages.hpp"

namespace arborel::domain {
namespace {

using Q = DateQualifier;

// These pass the identifier check at 32 characters; the 31 of A.substr(1) are refused below. They
// differ from one another so that swapped arguments show up in a comparison.
const std::string A(32, 'a');
const std::string B(32, 'b');
const std::string C(32, 'c');

using test::expect_refusals;
using test::refusal_of;

// Parent comes first, child second. Both are plain strings, so the compiler would not notice a
// swap, but these distinct values do.
TEST(ParentLink, DefaultsToBiologicalEnteredByAPerson) {
  ParentLink link(A, B);
  EXPECT_EQ(link.parent_identifier(), A);
  EXPECT_EQ(link.child_identifier(), B);
  EXPECT_EQ(link.kind(), ParentLinkKind::BIOLOGICAL);
  EXPECT_EQ(link.provenance(), Provenance::USER);
}

// A move that steals the strings would leave the source with empty identifiers, breaking the rule
// its constructor enforces. At 32 characters they are too long for the in-place buffer of the
// common standard libraries, so such a move would really empty them and fail the checks on the
// sources.
TEST(ParentLink, CopiesAndMovedFromLinksStayWhole) {
  ParentLink link(A, B, ParentLinkKind::FOSTER);
  ParentLink copy = link;
  ParentLink moved = std::move(link);
  EXPECT_EQ(copy, moved);
  EXPECT_EQ(link.child_identifier(), B);  // NOLINT: a moved-from link is still readable
  Union union_({.first_partner_identifier = A, .second_partner_identifier = B});
  Union moved_union = std::move(union_);
  EXPECT_EQ(union_.other_partner(A), B);  // NOLINT: a moved-from union is still readable
  // No identifier was given, so this also shows that the generated one is carried over by the
  // move: unions with separate identifiers are unequal.
  EXPECT_EQ(moved_union, union_);
}

// "X" given twice is both malformed and its own parent; the message shows that the format is
// checked before the two ends are compared.
TEST(ParentLink, RefusesBrokenRulesInOrder) {
  expect_refusals({
      {"malformed_parent", [] { ParentLink("x", B); }, "Identifiant invalide : 'x'"},
      {"malformed_child", [] { ParentLink(A, A.substr(1)); }, "Identifiant invalide : '" + A.substr(1) + "'"},
      {"own_parent", [] { ParentLink(A, A); }, "Une personne ne peut pas être son propre parent."},
      {"malformed_before_own_parent", [] { ParentLink("X", "X"); }, "Identifiant invalide : 'X'"},
      {"care_kind_still_checked", [] { ParentLink(A, A, ParentLinkKind::FOSTER); },
       "Une personne ne peut pas être son propre parent."},
  });
}

// Five links go in and four stay: the second equals the first, while swapped ends, another kind or
// another provenance each make a distinct link. The duplicate drops out only if equal links also
// hash alike.
TEST(ParentLink, EqualsAndHashesOnAllFields) {
  std::unordered_set<ParentLink> links{ParentLink(A, B), ParentLink(A, B), ParentLink(B, A),
                                       ParentLink(A, B, ParentLinkKind::ADOPTIVE),
                                       ParentLink(A, B, ParentLinkKind::BIOLOGICAL, Provenance::AI)};
  EXPECT_EQ(links.size(), 4U);
}

// Both partners are valid and distinct here, so the order of the dates is the only rule a case can
// break. A nullopt leaves that event without a date.
Union union_of(std::optional<PartialDate> start, std::optional<PartialDate> end) {
  return Union({.first_partner_identifier = A,
                .second_partner_identifier = B,
                .start = LifeEvent({.date = start}),
                .end = LifeEvent({.date = end})});
}

// The order is the union's own identifier, first partner, second partner, distinct partners, then
// dates. An end is not refused merely for being less or more precise than the start: the year 1900
// may end on 2 June 1900. A start about 1901 is also accepted with an end in 1900, where the plain
// year 1901 is refused.
TEST(Union, RefusesBrokenRulesInOrder) {
  expect_refusals({
      {"malformed_identifier_first",
       [] { Union({.first_partner_identifier = "p", .second_partner_identifier = "q", .identifier = "u"}); },
       "Identifiant invalide : 'u'"},
      {"malformed_first_partner", [] { Union({.first_partner_identifier = "p", .second_partner_identifier = "q"}); },
       "Identifiant invalide : 'p'"},
      {"malformed_second_partner", [] { Union({.first_partner_identifier = A, .second_partner_identifier = "q"}); },
       "Identifiant invalide : 'q'"},
      {"same_partners", [] { Union({.first_partner_identifier = A, .second_partner_identifier = A}); },
       "Une union relie deux personnes distinctes."},
      {"ends_year_before_start", [] { union_of(PartialDate(1901), PartialDate(1900)); },
       "La fin de l'union ne peut pas précéder son début."},
      {"year_start_day_end_of_that_year", [] { union_of(PartialDate(1900), PartialDate(1900, 6, 2)); }, "<accepted>"},
      {"about_start_has_no_margin", [] { union_of(PartialDate(1901, {}, {}, Q::ABOUT), PartialDate(1900)); },
       "<accepted>"},
      {"end_date_only", [] { union_of(std::nullopt, PartialDate(1900)); }, "<accepted>"},
      {"start_date_only", [] { union_of(PartialDate(1900), std::nullopt); }, "<accepted>"},
  });
}

// A union built without an identifier draws its own, so two unions of the same partners are still
// unequal.
TEST(Union, DefaultsAndIdentifiers) {
  Union first({.first_partner_identifier = A, .second_partner_identifier = B});
  Union second({.first_partner_identifier = A, .second_partner_identifier = B});
  EXPECT_TRUE(is_identifier(first.identifier()));
  EXPECT_NE(first.identifier(), second.identifier());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.kind(), UnionKind::UNKNOWN);
  EXPECT_EQ(first.provenance(), Provenance::USER);
  EXPECT_TRUE(first.start().is_empty());
  EXPECT_TRUE(first.end().is_empty());
  EXPECT_FALSE(first.end_reason().has_value());
}

// The identifier is fixed to C because generated ones would already make the unions unequal. The
// hash must leave out the same field as the comparison, or equal unions could land in different
// buckets of a set.
TEST(Union, EqualityAndHashLeaveOutGedcomExtra) {
  Union plain({.first_partner_identifier = A, .second_partner_identifier = B, .identifier = C});
  Union with_extra({.first_partner_identifier = A,
                    .second_partner_identifier = B,
                    .identifier = C,
                    .gedcom_extra = {{"MARR", "2 NOTE x"}}});
  EXPECT_EQ(plain, with_extra);
  EXPECT_EQ(std::hash<Union>{}(plain), std::hash<Union>{}(with_extra));
  EXPECT_EQ(with_extra.gedcom_extra().at("MARR"), "2 NOTE x");
  // Sharing an identifier is not enough to be equal: the kind counts too.
  Union married(
      {.first_partner_identifier = A, .second_partner_identifier = B, .identifier = C, .kind = UnionKind::MARRIAGE});
  EXPECT_NE(plain, married);
}

// The reason alone decides. A divorce without any end date counts as ended, while a dated end with
// no reason, or by death, does not.
TEST(Union, IsEndedOnlyByDivorceOrSeparation) {
  const std::vector<std::tuple<const char*, std::optional<UnionEndReason>, LifeEvent, bool>> cases{
      {"divorce_without_end", UnionEndReason::DIVORCE, LifeEvent(), true},
      {"separation", UnionEndReason::SEPARATION, LifeEvent(), true},
      {"end_date_without_reason", std::nullopt, LifeEvent({.date = PartialDate(1900)}), false},
      {"death", UnionEndReason::DEATH, LifeEvent({.date = PartialDate(1900)}), false},
  };
  for (const auto& [fault, reason, end, ended] : cases) {
    Union union_({.first_partner_identifier = A, .second_partner_identifier = B, .end = end, .end_reason = reason});
    EXPECT_EQ(union_.is_ended(), ended) << fault;
  }
}

TEST(Union, OtherPartner) {
  Union union_({.first_partner_identifier = A, .second_partner_identifier = B});
  EXPECT_EQ(union_.other_partner(A), B);
  EXPECT_EQ(union_.other_partner(B), A);
  // Membership is all that is tested: "l'autre" is no well-formed identifier, yet gets the same
  // message as C, with the text put in as given.
  EXPECT_EQ(refusal_of([&] { union_.other_partner(C); }), C + " ne fait pas partie de cette union.");
  EXPECT_EQ(refusal_of([&] { union_.other_partner("l'autre"); }), "l'autre ne fait pas partie de cette union.");
}

TEST(PersonEvent, RefusesBrokenRulesInOrder) {
  expect_refusals({
      {"malformed_identifier_first", [] { PersonEvent({.person_identifier = "p", .identifier = "e"}); },
       "Identifiant invalide : 'e'"},
      {"malformed_person", [] { PersonEvent({.person_identifier = "p"}); }, "Identifiant invalide : 'p'"},
      {"end_without_start", [] { PersonEvent({.person_identifier = A, .end_date = PartialDate(1900)}); },
       "Une période doit avoir une date de début."},
      {"end_before_start",
       [] { PersonEvent({.person_identifier = A, .date = PartialDate(1900), .end_date = PartialDate(1899)}); },
       "La fin de l'événement ne peut pas précéder son début."},
      {"same_day",
       [] {
         // A period of a single day: an end equal to the start does not precede it.
         PersonEvent({.person_identifier = A, .date = PartialDate(1900, 5, 3), .end_date = PartialDate(1900, 5, 3)});
       },
       "<accepted>"},
  });
}

// Trimmed fields that end up empty become absent, whether they held spaces or nothing. The source
// and the GEDCOM text are kept to the last space.
TEST(PersonEvent, TrimsTitlePlaceAndDescriptionOnly) {
  PersonEvent event({.person_identifier = A,
                     .title = "  Service militaire\t",
                     .place = "   ",
                     .description = "",
                     .source = "   ",
                     .gedcom_extra = " 1 NOTE "});
  EXPECT_EQ(event.title(), "Service militaire");
  EXPECT_FALSE(event.place().has_value());
  EXPECT_FALSE(event.description().has_value());
  EXPECT_EQ(event.source(), "   ");
  EXPECT_EQ(event.gedcom_extra(), " 1 NOTE ");
  EXPECT_EQ(event.kind(), EventKind::OTHER);
  EXPECT_EQ(event.provenance(), Provenance::USER);
  EXPECT_TRUE(is_identifier(event.identifier()));
}

// An undated event takes year 10000, one past the latest year tried here, so even 31 December 9999
// sorts before it. A bare 1850 comes before 3 May 1850.
TEST(PersonEvent, SortKeyPutsUndatedEventsLast) {
  PersonEvent undated({.person_identifier = A});
  PersonEvent year({.person_identifier = A, .date = PartialDate(1850)});
  PersonEvent day({.person_identifier = A, .date = PartialDate(1850, 5, 3)});
  PersonEvent last_year({.person_identifier = A, .date = PartialDate(9999, 12, 31)});
  EXPECT_EQ(undated.sort_key(), (DayTriple{10000, 0, 0}));
  EXPECT_LT(year.sort_key(), day.sort_key());
  EXPECT_LT(last_year.sort_key(), undated.sort_key());
}

// The title is trimmed before it is stored, so " Recensement " equals "Recensement". Only the
// source sets the third event apart, which leaves two in the set.
TEST(PersonEvent, EqualsAndHashesOnAllFields) {
  PersonEvent event({.person_identifier = A, .identifier = B, .title = " Recensement "});
  PersonEvent same({.person_identifier = A, .identifier = B, .title = "Recensement"});
  PersonEvent other({.person_identifier = A, .identifier = B, .title = "Recensement", .source = "x"});
  std::unordered_set<PersonEvent> events{event, same, other};
  EXPECT_EQ(event, same);
  EXPECT_EQ(events.size(), 2U);
}

// Identifiers that the other records would refuse are kept as given, so a malformed one goes
// unnoticed when a document is built.
TEST(Document, IsBuiltWithoutChecks) {
  Document document({.identifier = "not an identifier",
                     .person_identifier = "nobody",
                     .title = "Acte de naissance",
                     .file_name = "f.pdf",
                     .media_type = "application/pdf"});
  EXPECT_EQ(document.identifier(), "not an identifier");
  EXPECT_EQ(document.person_identifier(), "nobody");
  EXPECT_EQ(document.provenance(), Provenance::USER);
  EXPECT_FALSE(document.description().has_value());
  std::unordered_set<Document> documents{document, document};
  EXPECT_EQ(documents.size(), 1U);
}

}  // namespace
}  // namespace arborel::domain
