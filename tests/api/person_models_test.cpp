/*
 * Checks the JSON side of the person models: which bodies are read or refused, and the exact text
 * and key order written. Refusals are tables of bodies with their expected errors, run by
 * expect_reading; a row with an empty list is a body that must be accepted. Bodies are joined from
 * raw JSON text, so the helpers take fragments that are already valid JSON. The last test also
 * reads a written summary back, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/conversions.hpp"
#include "api/model_json.hpp"
#include "arborel/api/schemas/person_models.hpp"

namespace arborel::api::schemas {
namespace {

using testing::accepted;
using testing::expect_reading;
using testing::json;
using testing::keys_of;
using testing::repeated;
using testing::written;

const std::string HEX = "0123456789abcdef0123456789abcdef";
// Members without the braces, so that with_names can append others after a comma.
const std::string NAMES = R"("first_name": "Jeanne", "last_name": "Martin")";

// A body made of the two names and `rest` (members of a JSON object, or "").
std::string with_names(const std::string& rest) { return "{" + NAMES + (rest.empty() ? "" : ", " + rest) + "}"; }

// The item is JSON text and goes in as it is, so a string needs its own quotes. A count of 2 with
// "x" in quotes gives ["x", "x"], and 0 gives [].
std::string list_of(std::size_t count, const std::string& item) {
  std::string list = "[";
  for (std::size_t index = 0; index < count; ++index) list += (index ? ", " : "") + item;
  return list + "]";
}

// Lengths count characters and not bytes: 200 times "é" is 400 bytes in UTF-8 and still passes,
// while 201 plain letters fail. Null is accepted for birth_from_age and source, but refused for
// birth, death, the enumerations and professions, which have to be left out instead. Professions
// are bounded in number, at 50, and a text of 10000 characters passes. Errors inside a list carry
// the index, so the second situation is body.situations.1. Keys the model does not declare are
// ignored even when their values have odd types.
TEST(PersonInputReading, EnforcesNamesEnumerationsListsAndNulls) {
  expect_reading<PersonInput>({
      {"names_alone_refused", with_names(""), {}},
      {"empty_first_name_accepted",
       R"({"first_name": "", "last_name": "Martin"})",
       {"string_too_short body.first_name"}},
      {"name_of_200_refused", R"({"first_name": )" + json(std::string(200, 'j')) + R"(, "last_name": "M"})", {}},
      {"name_of_200_accented_letters_counted_in_bytes",
       R"({"first_name": "J", "last_name": )" + json(repeated("é", 200)) + "}",
       {}},
      {"name_of_201_accepted",
       R"({"first_name": )" + json(std::string(201, 'j')) + R"(, "last_name": "M"})",
       {"string_too_long body.first_name"}},
      {"blank_name_refused_by_the_model", R"({"first_name": "   ", "last_name": "Martin"})", {}},
      {"missing_names_accepted", R"({})", {"missing body.first_name", "missing body.last_name"}},
      {"null_birth_accepted", with_names(R"("birth": null)"), {"model_attributes_type body.birth"}},
      {"null_death_accepted", with_names(R"("death": null)"), {"model_attributes_type body.death"}},
      {"null_birth_from_age_refused", with_names(R"("birth_from_age": null, "source": null)"), {}},
      {"other_gender_accepted", with_names(R"("gender": "other")"), {"enum body.gender"}},
      {"null_gender_accepted", with_names(R"("gender": null)"), {"enum body.gender"}},
      {"null_vital_status_accepted", with_names(R"("vital_status": null)"), {"enum body.vital_status"}},
      {"null_professions_accepted", with_names(R"("professions": null)"), {"list_type body.professions"}},
      {"fifty_professions_refused", with_names(R"("professions": )" + list_of(50, R"("x")")), {}},
      {"fifty_one_professions_accepted",
       with_names(R"("professions": )" + list_of(51, R"("x")")),
       {"too_long body.professions"}},
      {"long_profession_refused", with_names(R"("professions": [)" + json(std::string(10000, 'x')) + "]"), {}},
      {"repeated_situation_refused", with_names(R"("situations": ["orphan", "orphan"])"), {}},
      {"unknown_situation_accepted", with_names(R"("situations": ["orphan", "pupille"])"), {"enum body.situations.1"}},
      {"source_of_5000_refused", with_names(R"("source": )" + json(std::string(5000, 's'))), {}},
      {"source_of_5001_accepted",
       with_names(R"("source": )" + json(std::string(5001, 's'))),
       {"string_too_long body.source"}},
      {"nested_bounds_skipped",
       with_names(R"("birth": {"place": )" + json(std::string(301, 'p')) +
                  R"(}, "birth_from_age": {"age": 131, "reference": "death"})"),
       {"string_too_long body.birth.place", "less_than_equal body.birth_from_age.age"}},
      {"summary_keys_sent_back_refused",
       with_names(R"("identifier": "not an identifier", "display_name": 3, "photo_url": [], "provenance": "robot")"),
       {}},
  });
}

// Reading neither trims nor removes duplicates: the blanks around the name and the repeated
// situation are still there. A birth or death left out becomes an event with three null members,
// so readers of the model need not test for a missing event.
TEST(PersonInputReading, FillsFreshDefaultsAndKeepsTextsAsSent) {
  auto person = accepted<PersonInput>(with_names(""));
  EXPECT_EQ(person, (PersonInput{.first_name = "Jeanne", .last_name = "Martin"}));
  EXPECT_EQ(person.gender, domain::Gender::UNKNOWN);
  EXPECT_EQ(person.vital_status, domain::VitalStatus::UNKNOWN);
  EXPECT_EQ(person.birth, LifeEventSchema{}) << "birth must be an empty event, not null";
  EXPECT_EQ(written(person.death), R"({"date":null,"place":null,"source":null})");
  auto blanks = accepted<PersonInput>(R"({"first_name": " Jeanne ", "last_name": "Martin",
                                         "situations": ["orphan", "orphan"]})");
  EXPECT_EQ(blanks.first_name, " Jeanne ");
  EXPECT_EQ(blanks.situations.size(), 2U);
}

// The identifier is exactly 32 digits from 0-9 and a-f, with nothing around them. Taking one
// character off HEX gives 31 and adding a 0 gives 33; both are refused. In the case of the
// trailing line break the raw string holds a JSON escape, which the parser turns into a real line
// break. The last row checks that the bounds of the names still apply beside the added field.
TEST(PersonCreationReading, TakesAnOptionalWellFormedIdentifier) {
  expect_reading<PersonCreation>({
      {"absent_identifier_refused", with_names(""), {}},
      {"null_identifier_refused", with_names(R"("identifier": null)"), {}},
      {"lower_case_identifier_refused", with_names(R"("identifier": ")" + HEX + R"(")"), {}},
      {"upper_case_identifier_accepted",
       with_names(R"("identifier": "0123456789ABCDEF0123456789ABCDEF")"),
       {"string_pattern_mismatch body.identifier"}},
      {"thirty_one_digits_accepted",
       with_names(R"("identifier": ")" + HEX.substr(1) + R"(")"),
       {"string_pattern_mismatch body.identifier"}},
      {"thirty_three_digits_accepted",
       with_names(R"("identifier": ")" + HEX + R"(0")"),
       {"string_pattern_mismatch body.identifier"}},
      {"blank_around_accepted",
       with_names(R"("identifier": " )" + HEX + R"(")"),
       {"string_pattern_mismatch body.identifier"}},
      {"trailing_line_break_accepted",
       with_names(R"("identifier": ")" + HEX + R"(\n")"),
       {"string_pattern_mismatch body.identifier"}},
      {"base_bounds_lost",
       R"({"first_name": "", "last_name": "M", "identifier": "x"})",
       {"string_too_short body.first_name", "string_pattern_mismatch body.identifier"}},
  });
  EXPECT_EQ(accepted<PersonCreation>(with_names(R"("identifier": ")" + HEX + R"(")")).identifier, HEX);
  // Null and a missing key are both accepted, and a missing key reads as no identifier.
  EXPECT_EQ(accepted<PersonCreation>(with_names("")).identifier, std::nullopt);
}

TEST(PersonModelsWriting, WritesEveryFieldInDeclaredOrder) {
  const std::vector<std::string> input_keys{"first_name", "last_name",   "gender",     "vital_status",   "birth",
                                            "death",      "professions", "situations", "birth_from_age", "source"};
  EXPECT_EQ(keys_of(PersonInput{}), input_keys);
  // The added identifier comes after the fields shared with PersonInput, whereas the summary below
  // starts with its identifier.
  auto creation_keys = input_keys;
  creation_keys.push_back("identifier");
  EXPECT_EQ(keys_of(PersonCreation{}), creation_keys);

  // Only a place of death is given, with no vital status, and the summary still says "deceased".
  // That place has 301 characters, which a request could not send but the summary must write in
  // full. The two situations are given in reverse order to show the sorting.
  domain::Person stored({.first_name = "?",
                         .last_name = "?",
                         .identifier = HEX,
                         .gender = domain::Gender::FEMALE,
                         .death = domain::LifeEvent({.place = std::string(301, 'p')}),
                         .situations = {domain::PersonSituation::ORPHAN, domain::PersonSituation::ABANDONED}});
  auto summary = PersonSummary::from_domain(stored, "/api/profiles/" + HEX);
  EXPECT_EQ(written(summary),
            R"({"identifier":")" + HEX +
                R"(","first_name":"?","last_name":"?","display_name":"Inconnue","gender":"female",)"
                R"("vital_status":"deceased","birth":{"date":null,"place":null,"source":null},)"
                R"("death":{"date":null,"place":")" +
                std::string(301, 'p') +
                R"(","source":null},"professions":[],"situations":["abandoned","orphan"],"photo_url":null,)"
                R"("birth_from_age":null,"provenance":"user","source":null})");

  EXPECT_EQ(written(PersonPage{}), R"({"persons":[],"total":0})");
}

// birth_from_age, provenance and source are not in the list, so a body may leave them out. Errors
// come in the order of declaration, which this comparison also fixes.
TEST(PersonSummaryDeclaration, OnlyPhotoUrlIsRequiredAndNullable) {
  // Reading `{}` lists the required fields of the declaration.
  const std::vector<std::string> required{
      "missing body.identifier",  "missing body.first_name",   "missing body.last_name", "missing body.display_name",
      "missing body.gender",      "missing body.vital_status", "missing body.birth",     "missing body.death",
      "missing body.professions", "missing body.situations",   "missing body.photo_url"};
  EXPECT_EQ(testing::refusals<PersonSummary>("{}"), required);
  // This person has no photo, so the text holds "photo_url":null. Reading it back shows that the
  // key must be present but its value may be null.
  auto sent_back = written(PersonSummary::from_domain(
      domain::Person({.first_name = "A", .last_name = "B", .identifier = HEX}), "/api/profiles/" + HEX));
  EXPECT_EQ(accepted<PersonSummary>(sent_back).photo_url, std::nullopt);
  EXPECT_EQ(testing::refusals<PersonPage>("{}"),
            (std::vector<std::string>{"missing body.persons", "missing body.total"}));
}

}  // namespace
}  // namespace arborel::api::schemas
