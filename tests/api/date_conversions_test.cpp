/*
 * Checks the conversions between the request models and the domain values in both directions, for
 * partial dates, births given by an age and life events. The models are built directly in code, so
 * the bounds applied when JSON is read play no part and a refusal has to come from the conversion
 * itself. Refusals are compared as text: refusal_of gives the error message, or "<accepted>" when
 * nothing was thrown. Table rows are labelled with the fault that a failure would reveal, so
 * "year_alone_refused" stands beside an input that must pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arborel/api/schemas/date_models.hpp"
#include "support/error_messages.hpp"

namespace arborel::api::schemas {
namespace {

using test::refusal_of;
using Q = domain::DateQualifier;

// The 32 lower-case digits that follow "union:" or "event:" in a reference; the same length in
// upper case is refused below.
const std::string HEX = "0123456789abcdef0123456789abcdef";

TEST(PartialDateSchemaToDomain, AnswersEachBrokenRuleWithTheDomainMessage) {
  struct Case {
    const char* fault;
    PartialDateSchema date;
    std::string message;
  };
  // 1900 is divisible by 100 but not by 400, so its February ends on the 28th, while 2000 is
  // divisible by 400 and keeps the 29th. A part left out sorts before a given one: May 1900
  // followed by 1900 alone is refused, yet 1900 alone followed by March 1900 is accepted. The row
  // with 30 February 1901 breaks two rules, and its message shows that the parts of the second
  // date are checked before the qualifier is asked whether it allows one.
  const std::vector<Case> cases{
      {"year_alone_refused", {.year = 1900}, "<accepted>"},
      {"day_without_month", {.year = 1900, .day = 12}, "Un jour ne peut pas être donné sans mois."},
      {"february_29_of_a_non_leap_century", {.year = 1900, .month = 2, .day = 29}, "Jour hors limites : 29"},
      {"april_31", {.year = 1900, .month = 4, .day = 31}, "Jour hors limites : 31"},
      {"february_29_of_a_leap_century_refused", {.year = 2000, .month = 2, .day = 29}, "<accepted>"},
      {"between_without_second",
       {.year = 1900, .qualifier = Q::BETWEEN},
       "Une date « entre » ou « ou » demande une seconde date."},
      {"or_without_second",
       {.year = 1900, .qualifier = Q::OR},
       "Une date « entre » ou « ou » demande une seconde date."},
      {"between_same_year",
       {.year = 1900, .qualifier = Q::BETWEEN, .second = SecondDateSchema{.year = 1900}},
       "La seconde date doit être postérieure à la première."},
      {"between_may_and_the_year_alone",
       {.year = 1900, .month = 5, .qualifier = Q::BETWEEN, .second = SecondDateSchema{.year = 1900}},
       "La seconde date doit être postérieure à la première."},
      {"or_may_and_the_year_alone",
       {.year = 1900, .month = 5, .qualifier = Q::OR, .second = SecondDateSchema{.year = 1900}},
       "La seconde date doit être postérieure à la première."},
      {"between_year_and_march_of_it_refused",
       {.year = 1900, .qualifier = Q::BETWEEN, .second = SecondDateSchema{.year = 1900, .month = 3}},
       "<accepted>"},
      {"second_date_on_an_exact_date",
       {.year = 1900, .second = SecondDateSchema{.year = 1901}},
       "Seules les dates « entre » et « ou » ont une seconde date."},
      {"second_date_on_an_about_date",
       {.year = 1900, .qualifier = Q::ABOUT, .second = SecondDateSchema{.year = 1901}},
       "Seules les dates « entre » et « ou » ont une seconde date."},
      {"first_date_checked_before_the_parts_of_the_second",
       {.year = 1900, .second = SecondDateSchema{.year = 1901, .month = 2, .day = 30}},
       "Jour hors limites : 30"},
      {"year_out_of_bounds_when_built_in_code", {.year = 0}, "Année hors limites : 0"},
  };
  for (const auto& [fault, date, message] : cases) {
    // The converted value is dropped on purpose, since only the refusal or its absence is
    // compared.
    EXPECT_EQ(refusal_of([&] { date.to_domain(); }), message) << fault;
  }
}

TEST(PartialDateSchemaToDomain, KeepsEveryPartAndMakesTheSecondDateExact) {
  PartialDateSchema sent{.year = 1900,
                         .month = 3,
                         .qualifier = Q::BETWEEN,
                         .second = SecondDateSchema{.year = 1901, .month = 4, .day = 2}};
  // The expected second date is built without a qualifier, as the model of a second date carries
  // none to pass on.
  EXPECT_EQ(sent.to_domain(), domain::PartialDate(1900, 3, std::nullopt, Q::BETWEEN, domain::PartialDate(1901, 4, 2)));
  EXPECT_EQ(PartialDateSchema{.year = 1900}.to_domain(), domain::PartialDate(1900));
}

TEST(PartialDateSchemaFromDomain, WritesBackWhatItReads) {
  const std::vector<std::pair<const char*, PartialDateSchema>> cases{
      {"year_alone_loses_nothing", {.year = 1900}},
      {"full_date_with_qualifier", {.year = 1900, .month = 2, .day = 28, .qualifier = Q::ABOUT}},
      {"second_date_lost",
       {.year = 1900, .qualifier = Q::OR, .second = SecondDateSchema{.year = 1902, .month = 1, .day = 5}}},
  };
  for (const auto& [fault, sent] : cases) {
    // from_domain gives an optional, so the comparison with the plain model also fails if nothing
    // came back.
    EXPECT_EQ(PartialDateSchema::from_domain(sent.to_domain()), sent) << fault;
  }
  EXPECT_EQ(PartialDateSchema::from_domain(std::nullopt), std::nullopt);
}

TEST(BirthFromAgeSchemaToDomain, ChecksTheReferenceAsSent) {
  // The reference is matched exactly: case counts, a trailing blank is not trimmed, and the
  // message quotes the text as it was sent. Ages 0 and 130 are both valid ends of the range, and
  // 131 is the first value past it.
  const std::vector<std::tuple<const char*, int, std::string, std::string>> cases{
      {"death_refused", 30, "death", "<accepted>"},
      {"union_reference_refused", 0, "union:" + HEX, "<accepted>"},
      {"event_reference_refused", 130, "event:" + HEX, "<accepted>"},
      {"capital_word_accepted", 30, "Death", "Événement de référence de l'âge invalide : Death"},
      {"upper_case_digits_accepted", 30, "union:" + std::string(32, 'A'),
       "Événement de référence de l'âge invalide : union:" + std::string(32, 'A')},
      {"reference_trimmed", 30, "death ", "Événement de référence de l'âge invalide : death "},
      {"age_bound_not_checked_in_code", 131, "death", "Âge hors limites : 131 (de 0 à 130 ans)."},
  };
  for (const auto& [fault, age, reference, message] : cases) {
    BirthFromAgeSchema sent{.age = age, .reference = reference};
    EXPECT_EQ(refusal_of([&] { sent.to_domain(); }), message) << fault;
  }
}

TEST(BirthFromAgeSchemaFromDomain, CopiesTheRuleOrGivesNothing) {
  // The extra parentheses around the expected model keep the preprocessor from taking the comma
  // between its fields as a separator of macro arguments.
  EXPECT_EQ(BirthFromAgeSchema::from_domain(domain::BirthFromAge(34, "event:" + HEX)),
            (BirthFromAgeSchema{.age = 34, .reference = "event:" + HEX}));
  EXPECT_EQ(BirthFromAgeSchema::from_domain(std::nullopt), std::nullopt);
}

TEST(LifeEventSchemaToDomain, TrimsPlaceAndSourceWithTheSystemWhiteSpace) {
  // Both blanks lie outside ASCII and take several bytes in UTF-8, so a trim that looked only for
  // ASCII spaces would leave them in place.
  const std::string no_break = "\u00A0";
  const std::string ideographic = "\u3000";
  const std::vector<std::tuple<const char*, std::optional<std::string>, std::optional<std::string>>> cases{
      {"blanks_kept", "  Paris  ", "Paris"},
      {"no_break_space_kept", no_break + "Paris" + ideographic, "Paris"},
      {"inner_blanks_lost", " Saint Malo ", "Saint Malo"},
      {"blanks_only_kept_as_text", "   ", std::nullopt},
      {"no_break_spaces_only_kept_as_text", no_break + no_break, std::nullopt},
      {"empty_text_kept", "", std::nullopt},
      {"null_became_text", std::nullopt, std::nullopt},
  };
  // One field is set at a time, so a trim missing from either place or source shows up under its
  // own suffix. Text that is empty once trimmed is stored as no value.
  for (const auto& [fault, sent, stored] : cases) {
    auto place = LifeEventSchema{.place = sent}.to_domain();
    EXPECT_EQ(place.place(), stored) << fault << " (place)";
    auto source = LifeEventSchema{.source = sent}.to_domain();
    EXPECT_EQ(source.source(), stored) << fault << " (source)";
  }
}

TEST(LifeEventSchemaToDomain, ConvertsTheDateAndPassesItsError) {
  LifeEventSchema sent{.date = PartialDateSchema{.year = 1900, .month = 4}, .place = "Lyon", .source = "Acte 12"};
  EXPECT_EQ(sent.to_domain(),
            domain::LifeEvent({.date = domain::PartialDate(1900, 4), .place = "Lyon", .source = "Acte 12"}));
  // The error of the nested date must come through word for word, with nothing added to say that
  // it arose inside an event.
  LifeEventSchema broken{.date = PartialDateSchema{.year = 1900, .day = 3}};
  EXPECT_EQ(refusal_of([&] { broken.to_domain(); }), "Un jour ne peut pas être donné sans mois.");
  EXPECT_EQ(LifeEventSchema{}.to_domain(), domain::LifeEvent());
}

TEST(LifeEventSchemaFromDomain, PassesStoredTextsUnchanged) {
  EXPECT_EQ(LifeEventSchema::from_domain(domain::LifeEvent()), LifeEventSchema{});
  // A place stored by an import may be longer than a request may send and
  // may keep its blanks: the answer carries it as stored.
  const std::string long_place = " " + std::string(400, 'x') + " ";
  // The place has 402 characters, over the request bound of 300, and the source 6000, over 5000.
  // As the blanks survive both the domain constructor and from_domain, trimming belongs to
  // to_domain alone.
  auto model = LifeEventSchema::from_domain(
      domain::LifeEvent({.date = domain::PartialDate(1900), .place = long_place, .source = std::string(6000, 's')}));
  EXPECT_EQ(model.place, long_place);
  EXPECT_EQ(model.source, std::string(6000, 's'));
  EXPECT_EQ(model.date, PartialDateSchema{.year = 1900});
}

}  // namespace
}  // namespace arborel::api::schemas
