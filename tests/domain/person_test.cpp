/*
 * Checks a person together with two values it is used with: a life event, made of a date, a place
 * and a source, and a birth worked out from an age at some reference event. The person's
 * constructor cleans the texts, fills in defaults, derives the vital status from the death and
 * refuses contradictions with a French message. The setters skip these steps, so the rules hold at
 * construction and not after later changes. Refusals are compared by their full text, which also
 * fixes the order of the checks.
 */
#include "arborel/domain/person.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/domain/birth_from_age.hpp"
#include "arborel/domain/life_event.hpp"
#include "support/error_messages.hpp"

namespace arborel::domain {
namespace {

using Q = DateQualifier;

// 32 lower-case hexadecimal digits, the form of a valid identifier. It serves as a person's
// identifier and, after "union:" or "event:", as a reference.
const std::string HEX = "0123456789abcdef0123456789abcdef";

using test::refusal_of;

// Empty texts count as nothing known, but a single space does count as a place, because the event
// does not trim its texts.
TEST(LifeEvent, IsEmptyOnlyWhenNothingIsKnown) {
  const std::vector<std::tuple<const char*, LifeEvent, bool>> cases{
      {"nothing", LifeEvent(), true},
      {"empty_place_and_source", LifeEvent({.place = "", .source = ""}), true},
      {"place_of_one_space_is_not_trimmed", LifeEvent({.place = " "}), false},
      {"source_only", LifeEvent({.source = "Registre paroissial"}), false},
      {"date_only", LifeEvent({.date = PartialDate(1900)}), false},
  };
  for (const auto& [fault, event, empty] : cases) EXPECT_EQ(event.is_empty(), empty) << fault;
}

TEST(LifeEvent, EqualsAndHashesOnAllFields) {
  LifeEvent event({.date = PartialDate(1900), .place = "Lyon"});
  LifeEvent same({.date = PartialDate(1900), .place = "Lyon"});
  EXPECT_EQ(event, same);
  // An empty source is not the same as no source when events are compared, although is_empty
  // treats both as nothing known.
  EXPECT_NE(event, LifeEvent({.date = PartialDate(1900), .place = "Lyon", .source = ""}));
  std::unordered_set<LifeEvent> events{event, same, LifeEvent()};
  EXPECT_EQ(events.size(), 2U);
}

// An age runs from 0 to 130, and the reference is either "death" or "union:" or "event:" followed
// by exactly 32 lower-case hexadecimal digits. The whole text must fit, so a space or line break
// at an end is refused, and the message repeats the text unchanged.
TEST(BirthFromAge, RefusesAgesAndReferencesOutsideTheRules) {
  const std::vector<std::tuple<const char*, int, std::string, std::string>> cases{
      {"age_above_maximum", 131, "death", "Âge hors limites : 131 (de 0 à 130 ans)."},
      {"negative_age", -1, "death", "Âge hors limites : -1 (de 0 à 130 ans)."},
      {"upper_case_digits", 30, "union:" + std::string(32, 'A'),
       "Événement de référence de l'âge invalide : union:" + std::string(32, 'A')},
      {"thirty_one_digits", 30, "union:" + HEX.substr(1),
       "Événement de référence de l'âge invalide : union:" + HEX.substr(1)},
      {"thirty_three_digits", 30, "event:" + HEX + "0",
       "Événement de référence de l'âge invalide : event:" + HEX + "0"},
      {"other_word", 30, "birth", "Événement de référence de l'âge invalide : birth"},
      {"leading_space", 30, " death", "Événement de référence de l'âge invalide :  death"},
      {"trailing_space", 30, "death ", "Événement de référence de l'âge invalide : death "},
      {"trailing_line_break", 30, "death\n", "Événement de référence de l'âge invalide : death\n"},
  };
  for (const auto& [fault, age, reference, message] : cases) {
    EXPECT_EQ(refusal_of([&] { BirthFromAge(age, reference); }), message) << fault;
  }
  // "death" is wrapped in std::string because the elements of the braced list must share one type
  // for the loop to compile.
  for (const auto& reference : {std::string("death"), "union:" + HEX, "event:" + HEX}) {
    // Both ends of the range, 0 and MAXIMUM_AGE, are accepted with each form of reference.
    EXPECT_EQ(refusal_of([&] { BirthFromAge(0, reference); }), "<accepted>") << reference;
    EXPECT_EQ(refusal_of([&] { BirthFromAge(MAXIMUM_AGE, reference); }), "<accepted>") << reference;
  }
}

// The birth year is the reference year minus the age, 1850 - 34 = 1816, whatever the month,
// qualifier or second date of the reference. The result is marked CALCULATED even for age 0. 100 -
// 99 reaches year 1, but 100 - 100 gives year 0, which no date can hold, so there is no birth
// date.
TEST(BirthFromAge, CalculatesTheBirthYearFromTheReferenceYearOnly) {
  const PartialDate calculated_1816(1816, {}, {}, Q::CALCULATED);
  const std::vector<std::tuple<const char*, int, std::optional<PartialDate>, std::optional<PartialDate>>> cases{
      {"year", 34, PartialDate(1850), calculated_1816},
      {"month_and_day_dropped", 34, PartialDate(1850, 5, 3), calculated_1816},
      {"qualifier_ignored", 34, PartialDate(1850, {}, {}, Q::ABOUT), calculated_1816},
      {"second_date_ignored", 34, PartialDate(1850, {}, {}, Q::BETWEEN, PartialDate(1860)), calculated_1816},
      {"age_zero_gives_reference_year", 0, PartialDate(1850), PartialDate(1850, {}, {}, Q::CALCULATED)},
      {"year_one_reached", 99, PartialDate(100), PartialDate(1, {}, {}, Q::CALCULATED)},
      {"before_year_one", 100, PartialDate(100), std::nullopt},
      {"no_reference_date", 34, std::nullopt, std::nullopt},
  };
  for (const auto& [fault, age, reference_date, birth] : cases) {
    // The text "death" only names the event; its date has to be handed in by the caller.
    EXPECT_EQ(BirthFromAge(age, "death").birth_date(reference_date), birth) << fault;
  }
}

TEST(BirthFromAge, EqualsAndHashesOnBothFields) {
  // Four entries hold three distinct values, as the first two are equal and the others differ in
  // age or in reference.
  std::unordered_set<BirthFromAge> ages{BirthFromAge(30, "death"), BirthFromAge(30, "death"), BirthFromAge(31, "death"),
                                        BirthFromAge(30, "event:" + HEX)};
  EXPECT_EQ(ages.size(), 3U);
}

TEST(Person, NormalisesNamesProfessionsAndSituations) {
  // The white space around the names includes a tab, a no-break space and an ideographic space, so
  // trimming only ASCII blanks would fail. Situations may be given as text or as constants, mixed
  // in one list.
  Person person({.first_name = " \tJeanne\u00a0",
                 .last_name = "\u3000Martin ",
                 .professions = {"  tisserande ", "", "   ", "tisserande"},
                 .situations = {"orphan", PersonSituation::FOUNDLING, PersonSituation::ORPHAN, "foundling"}});
  EXPECT_EQ(person.first_name(), "Jeanne");
  EXPECT_EQ(person.last_name(), "Martin");
  // Professions are trimmed and blank ones dropped, but the repeated one stays: this is a list in
  // the given order, not a set.
  EXPECT_EQ(person.professions(), (std::vector<std::string>{"tisserande", "tisserande"}));
  // Four entries become two, since a text and the constant it names are the same situation.
  EXPECT_EQ(person.situations(), (std::set<PersonSituation>{PersonSituation::ORPHAN, PersonSituation::FOUNDLING}));
  // No identifier was given, so the constructor made a valid one; the next lines check the other
  // defaults.
  EXPECT_TRUE(is_identifier(person.identifier()));
  EXPECT_EQ(person.gender(), Gender::UNKNOWN);
  EXPECT_EQ(person.vital_status(), VitalStatus::UNKNOWN);
  EXPECT_EQ(person.provenance(), Provenance::USER);
  EXPECT_TRUE(person.birth().is_empty());
}

TEST(Person, EachPersonGetsItsOwnIdentifier) {
  // "?" stands for a name that is not known and passes the check that refuses empty names.
  Person first({.first_name = "?", .last_name = "?"});
  Person second({.first_name = "?", .last_name = "?"});
  EXPECT_NE(first.identifier(), second.identifier());
  // The identifier takes part in the comparison, so two persons alike in everything else still
  // differ.
  EXPECT_NE(first, second);
}

// Situation texts are case-sensitive, so "Orphan" is not "orphan".
TEST(Person, UnknownSituationTextIsAnInvalidValueNotADomainError) {
  try {
    Person({.first_name = "Jean", .last_name = "Martin", .situations = {"Orphan"}});
    FAIL() << "accepted";
  } catch (const DomainError&) {
    FAIL() << "DomainError";
  } catch (const InvalidValue&) {
  }
}

TEST(Person, RefusesBrokenRulesInOrder) {
  // Several cases break two rules at once to fix the order: the identifier is checked before the
  // names and before the situations. An identifier given as empty text is refused and not replaced
  // by a new one.
  const std::vector<test::RefusalCase> cases{
      {"identifier_before_names", [] { Person({.first_name = "", .last_name = "", .identifier = "X"}); },
       "Identifiant invalide : 'X'"},
      {"identifier_before_situations",
       [] { Person({.first_name = "a", .last_name = "b", .identifier = "", .situations = {"nope"}}); },
       "Identifiant invalide : ''"},
      {"empty_first_name", [] { Person({.first_name = "", .last_name = "Martin"}); },
       "Le nom et le prénom sont obligatoires."},
      {"last_name_of_white_space", [] { Person({.first_name = "Jean", .last_name = " \t\u2003\n"}); },
       "Le nom et le prénom sont obligatoires."},
      {"living_with_death_place",
       [] {
         // A place without a date is already enough to make the death not empty, which a living
         // person may not have.
         Person({.first_name = "Jean",
                 .last_name = "Martin",
                 .vital_status = VitalStatus::LIVING,
                 .death = LifeEvent({.place = "Lyon"})});
       },
       "Une personne vivante ne peut pas avoir de décès renseigné."},
      {"death_year_before_birth_year",
       [] {
         Person({.first_name = "Jean",
                 .last_name = "Martin",
                 .birth = LifeEvent({.date = PartialDate(1900)}),
                 .death = LifeEvent({.date = PartialDate(1899)})});
       },
       "Le décès ne peut pas précéder la naissance."},
  };
  test::expect_refusals(cases);
}

// A death is refused only when it certainly precedes the birth. A death in 1900 may fall after May
// 3, 1900, and one about 1850 has no latest day, so even a birth in 1900 does not rule it out.
TEST(Person, AcceptsDeathsThatMayFollowTheBirth) {
  const std::vector<std::tuple<const char*, PartialDate, PartialDate>> cases{
      {"same_year", PartialDate(1900), PartialDate(1900)},
      {"year_death_with_day_birth", PartialDate(1900, 5, 3), PartialDate(1900)},
      {"about_death", PartialDate(1900), PartialDate(1850, {}, {}, Q::ABOUT)},
  };
  for (const auto& [fault, birth, death] : cases) {
    EXPECT_EQ(refusal_of([&] {
                Person({.first_name = "Jean",
                        .last_name = "Martin",
                        .birth = LifeEvent({.date = birth}),
                        .death = LifeEvent({.date = death})});
              }),
              "<accepted>")
        << fault;
  }
}

TEST(Person, DeathThatIsNotEmptyMakesThePersonDeceased) {
  // The status is left at its default, UNKNOWN; the place of death alone turns it into DECEASED.
  Person unknown({.first_name = "Jean", .last_name = "Martin", .death = LifeEvent({.place = "Lyon"})});
  EXPECT_EQ(unknown.vital_status(), VitalStatus::DECEASED);
  Person living({.first_name = "Jean", .last_name = "Martin", .vital_status = VitalStatus::LIVING});
  EXPECT_EQ(living.vital_status(), VitalStatus::LIVING);
  // The rule works in one direction: a person may be deceased with no fact known about the death.
  Person deceased_without_death({.first_name = "Jean", .last_name = "Martin", .vital_status = VitalStatus::DECEASED});
  EXPECT_EQ(deceased_without_death.vital_status(), VitalStatus::DECEASED);
}

TEST(Person, SettersApplyNoRule) {
  Person person({.first_name = "Jean", .last_name = "Martin", .vital_status = VitalStatus::LIVING});
  // The constructor would refuse a living person with a dated death. The setter stores it and
  // leaves the status at LIVING, so callers have to keep the two in step.
  person.set_death(LifeEvent({.date = PartialDate(1900)}));
  // The constructor would trim this name to nothing and refuse it; the setter keeps the blanks.
  person.set_first_name("  ");
  EXPECT_EQ(person.vital_status(), VitalStatus::LIVING);
  EXPECT_EQ(person.first_name(), "  ");
}

// The word for an unknown person, in the form that fits the gender, replaces the name only when
// both parts are "?". With one part known, the other is shown as "?".
TEST(Person, DisplayName) {
  const std::vector<std::tuple<const char*, std::string, std::string, Gender, std::string>> cases{
      {"unknown_man", "?", "?", Gender::MALE, "Inconnu"},
      {"unknown_woman", "?", "?", Gender::FEMALE, "Inconnue"},
      {"unknown_of_unknown_gender", "?", "?", Gender::UNKNOWN, "Inconnu(e)"},
      {"full_name", "Jeanne", "Martin", Gender::FEMALE, "Jeanne Martin"},
      {"unknown_first_name_kept", "?", "Martin", Gender::MALE, "? Martin"},
      {"unknown_last_name_kept", "Jeanne", "?", Gender::FEMALE, "Jeanne ?"},
  };
  for (const auto& [fault, first, last, gender, shown] : cases) {
    EXPECT_EQ(Person({.first_name = first, .last_name = last, .gender = gender}).display_name(), shown) << fault;
  }
}

TEST(Person, EqualsOnAllFields) {
  // Both persons get the same identifier explicitly, since generated ones would differ and hide
  // what is compared here.
  Person person({.first_name = "Jean", .last_name = "Martin", .identifier = HEX});
  // The leading space is trimmed before the name is stored, so the two are equal.
  Person same({.first_name = " Jean", .last_name = "Martin", .identifier = HEX});
  EXPECT_EQ(person, same);
  // Extra GEDCOM lines take part in the comparison, even though they do not describe the person's
  // own fields.
  same.set_gedcom_extra({{"", "1 NOTE x"}});
  EXPECT_NE(person, same);
}

}  // namespace
}  // namespace arborel::domain
