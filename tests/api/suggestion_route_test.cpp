/*
 * Checks the values offered to complete a place, a first name or a last name. Every case fills a
 * new site with the same persons, sends one query, and compares either the whole ordered list of
 * values or the type of the first error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::FamilySite;

// A filled list_type marks a refusal, and values is then not compared.
struct SuggestionCase {
  const char* name;
  // Goes into the address as written, so special characters are already encoded: %25 is a percent
  // sign, %3F a question mark.
  std::string query_string;  // after "/suggestions/"
  int status;
  std::vector<std::string> values{};
  std::string list_type{};
};

class Suggestions : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(Suggestions, AnswerTheStoredValues) {
  const auto& c = GetParam();
  FamilySite site;
  // The last name is the same for everyone, so "last-names" must answer "Martin" once, not once
  // per person.
  auto born = [&](const std::string& first, const std::string& place) {
    site.person(first, "Martin", R"("birth":{"place":")" + place + "\"}");
  };
  // The repeats set the ranking: Paris has 5 uses, Saint-Malo 3, the other places one each.
  // "paris" in lower case is a value of its own, and the place made of spaces must not be listed.
  for (int i = 0; i < 5; ++i) born("Émile", "Paris");
  born("?", "paris");
  for (int i = 0; i < 3; ++i) born("Jean", "Saint-Malo");
  born("Anne", "Malakoff");
  born("Anne", "Saint Malo");
  born("Luc", "Saint Jean");
  born("Luc", "Cent%");
  born("Luc", "Lieu_dit");
  born("Luc", "   ");
  auto answer = site.get("/suggestions/" + c.query_string);
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.list_type.empty()) {
    EXPECT_EQ(answer.json().at("detail").at(0).at("type").as_string(), c.list_type);
    return;
  }
  std::vector<std::string> values;
  // Held in a variable so that the array outlives the loop over it.
  auto json = answer.json();
  for (const auto& value : json.as_array()) values.emplace_back(value.as_string());
  EXPECT_EQ(values, c.values);
}

// For "mal", Malakoff and Saint Malo, with one use each, come before Saint-Malo with three: a
// match at the start or after a space outranks use, and a hyphen does not count as a space. A
// percent sign or underscore taken as a wildcard would bring back more than one place. Limits are
// tried on both sides: 30 and 31, 200 and 201 characters. The names become test names, so they
// must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Suggestions,
    ::testing::Values(
        SuggestionCase{"PlacesMostUsedFirstNeverBlank",
                       "places",
                       200,
                       {"Paris", "Saint-Malo", "Cent%", "Lieu_dit", "Malakoff", "paris", "Saint Jean", "Saint Malo"}},
        SuggestionCase{
            "PrefixOrWordAfterASpaceBeforeMoreUses", "places?query=mal", 200, {"Malakoff", "Saint Malo", "Saint-Malo"}},
        SuggestionCase{"WhiteSpaceOfTheQueryCollapsed", "places?query=%20saint%20%20%20jean%20", 200, {"Saint Jean"}},
        SuggestionCase{"PercentMatchesItself", "places?query=%25", 200, {"Cent%"}},
        SuggestionCase{"UnderscoreMatchesItself", "places?query=_", 200, {"Lieu_dit"}},
        SuggestionCase{"AccentsAndCaseIgnored", "first-names?query=EMILE", 200, {"Émile"}},
        SuggestionCase{"UnknownNameNeverSuggested", "first-names?query=%3F", 200, {}},
        SuggestionCase{"LastNames", "last-names", 200, {"Martin"}},
        SuggestionCase{"LimitCuts", "places?limit=1", 200, {"Paris"}},
        SuggestionCase{"LimitOfThirtyAccepted", "last-names?limit=30", 200, {"Martin"}},
        SuggestionCase{"LimitAboveThirtyRefused", "places?limit=31", 422, {}, "less_than_equal"},
        SuggestionCase{"LimitZeroRefused", "places?limit=0", 422, {}, "greater_than_equal"},
        SuggestionCase{"UnknownKindRefused", "professions", 422, {}, "literal_error"},
        SuggestionCase{"QueryOfTwoHundredAccepted", "places?query=" + std::string(200, 'a'), 200, {}},
        SuggestionCase{
            "QueryOfTwoHundredAndOneRefused", "places?query=" + std::string(201, 'a'), 422, {}, "string_too_long"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace arborel
