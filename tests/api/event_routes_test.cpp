/*
 * Creates, replaces and deletes the events of a person through a test server, and reads the
 * person's page back to see what was really stored. A table drives most of it: each row gets its
 * own site with one person and one stored baptism, sends one request and checks only what the row
 * declares. After a refusal the page must still show that baptism and nothing else. Two longer
 * tests follow an event through several requests, for its provenance and for a birth date derived
 * from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::detail_body;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

// Rows are filled by position, so the order of the fields matters. The last three may be left out,
// and an empty one is simply not checked.
struct EventCase {
  const char* name;
  std::string method;  // POST on the person, PUT on the stored event
  std::string target;  // "{person}", "{event}", or a literal identifier
  std::string body;
  int status;
  std::string exact_body{};
  std::string list_type{};
  // Expected values are JSON text, so a string keeps its quotes ("user" with them) and an absent
  // value is written null.
  std::vector<std::pair<std::string, std::string>> fields{};
};

class EventRoutes : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventRoutes, AnswerAsDeclared) {
  const auto& c = GetParam();
  FamilySite site;
  auto person = site.person("Jean");
  // Gives the PUT rows something to replace and the refused rows something that must stay
  // unchanged.
  auto stored = site.send("POST", "/persons/" + person + "/events", R"({"kind":"baptism","title":"Baptême"})");
  std::string event(stored.json().at("identifier").as_string());
  // The identifiers exist only once the site is built, so rows write a placeholder that is
  // replaced here; anything else is used as it stands.
  std::string target = c.target == "{person}" ? person : c.target == "{event}" ? event : c.target;
  std::string path = c.method == "POST" ? "/persons/" + target + "/events" : "/events/" + target;
  auto answer = site.send(c.method, path, c.body);
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.exact_body.empty()) {
    EXPECT_EQ(answer.body, c.exact_body);
  }
  if (!c.list_type.empty()) {
    EXPECT_EQ(answer.json().at("detail").at(0).at("type").as_string(), c.list_type);
  }
  for (const auto& [key, value] : c.fields) {
    EXPECT_EQ(at_path(answer.json(), {key}), value) << key;
  }
  if (c.status == 201) {
    EXPECT_EQ(at_path(answer.json(), {"person_identifier"}), "\"" + person + "\"");
    // A creation must add an event of its own and not answer with the baptism already stored.
    EXPECT_NE(answer.json().at("identifier"), stored.json().at("identifier"));
  }
  if (c.status >= 400) {
    // The page must list exactly one event, equal to the baptism as first answered.
    EXPECT_EQ(at_path(site.page(person), {"events"}), "[" + boost::json::serialize(stored.json()) + "]")
        << "nothing changed";
  }
}

// Well formed but unknown, so it gets past the format check that refuses "abc" with 422, and ends
// in a 404.
const std::string UNKNOWN(32, 'a');

// Some rows pin the order of the checks on a PUT: a broken model is refused first (422 even for an
// unknown event), then an unknown event (404), and only then the rules on periods. A bare year may
// end a period that starts on 3 May 1900, since 1900 is not before it, but 1899 is refused. A
// replacement is whole: the title left out of the body becomes null. The row's name becomes the
// test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventRoutes,
    ::testing::Values(
        EventCase{"EmptyBodyIsAnOtherEvent",
                  "POST",
                  "{person}",
                  "{}",
                  201,
                  "",
                  "",
                  {{"kind", R"("other")"}, {"title", "null"}, {"date", "null"}, {"provenance", R"("user")"}}},
        EventCase{"BlankTextsAreNullAndOthersTrimmed",
                  "POST",
                  "{person}",
                  R"({"title":"   ","place":" Paris ","description":" x ","source":"  acte "})",
                  201,
                  "",
                  "",
                  {{"title", "null"}, {"place", R"("Paris")"}, {"description", R"("x")"}, {"source", R"("acte")"}}},
        EventCase{"EndWithoutStartRefused", "POST", "{person}", R"({"end_date":{"year":1900}})", 422,
                  detail_body("Une période doit avoir une date de début.")},
        EventCase{"EndBeforeStartRefused", "POST", "{person}", R"({"date":{"year":1900},"end_date":{"year":1899}})",
                  422, detail_body("La fin de l'événement ne peut pas précéder son début.")},
        EventCase{"BareYearEndOfAFullDateAccepted", "POST", "{person}",
                  R"({"date":{"year":1900,"month":5,"day":3},"end_date":{"year":1900}})", 201},
        EventCase{"MalformedPersonIsTheRecordsRefusal", "POST", "abc", "{}", 422,
                  detail_body("Identifiant invalide : 'abc'")},
        EventCase{"UnknownPersonIs404", "POST", UNKNOWN, "{}", 404, NOT_FOUND_BODY},
        EventCase{"KindOutsideTheListRefused", "POST", "{person}", R"({"kind":"wedding"})", 422, "", "enum"},
        EventCase{"TitleAboveTwoHundredRefused", "POST", "{person}", R"({"title":")" + std::string(201, 't') + "\"}",
                  422, "", "string_too_long"},
        EventCase{"ImpossibleDateRefused", "POST", "{person}", R"({"date":{"year":1900,"month":2,"day":30}})", 422},
        EventCase{"ReplacementAnswersTheNewData",
                  "PUT",
                  "{event}",
                  R"({"kind":"burial","place":"Lyon"})",
                  200,
                  "",
                  "",
                  {{"kind", R"("burial")"}, {"title", "null"}, {"place", R"("Lyon")"}}},
        EventCase{"ReplacementOfNoEventIs404BeforeTheRules", "PUT", UNKNOWN, R"({"end_date":{"year":1900}})", 404,
                  NOT_FOUND_BODY},
        EventCase{"ReplacementWithABrokenModelIsTheListFirst", "PUT", UNKNOWN, R"({"kind":5})", 422, "", "enum"}),
    [](const auto& info) { return info.param.name; });

TEST(EventReplacement, NeverMovesTheEventAndKeepsTheAssistantsProvenance) {
  FamilySite site;
  auto person = site.person("Jean");
  auto created = site.send("POST", "/persons/" + person + "/events", R"({"kind":"census"})");
  std::string event(created.json().at("identifier").as_string());
  // Set through the repository because an event created by the route is marked "user".
  site.repository()->set_provenance("event", event, domain::Provenance::AI);
  auto replaced = site.send("PUT", "/events/" + event, R"({"kind":"residence"})");
  ASSERT_EQ(replaced.status, 200);
  EXPECT_EQ(replaced.json().at("person_identifier").as_string(), person);
  // The two differ on purpose: the answer to the replacement says "user", while the page read
  // afterwards still shows the stored "ai".
  EXPECT_EQ(replaced.json().at("provenance").as_string(), "user");
  EXPECT_EQ(at_path(site.page(person), {"events", "0", "provenance"}), R"("ai")");
}

// The birth year is the event's year less the age: 1900 - 30 = 1870, and 1880 once the event moves
// to 1910. Deleting the event keeps 1880 as a plain date and clears the age it came from.
TEST(EventRoutes, BirthFromAnAgeFollowsTheEventThenKeepsItsDate) {
  FamilySite site;
  auto person = site.person("Jean");
  auto created = site.send("POST", "/persons/" + person + "/events", R"({"kind":"census","date":{"year":1900}})");
  std::string event(created.json().at("identifier").as_string());
  ASSERT_EQ(site.send("PUT", "/persons/" + person,
                      R"({"first_name":"Jean","last_name":"Martin","birth_from_age":{"age":30,"reference":"event:)" +
                          event + "\"}}")
                .status,
            200);
  EXPECT_EQ(at_path(site.page(person), {"person", "birth", "date", "year"}), "1870");
  site.send("PUT", "/events/" + event, R"({"kind":"census","date":{"year":1910}})");
  EXPECT_EQ(at_path(site.page(person), {"person", "birth", "date", "year"}), "1880");
  auto deleted = site.send("DELETE", "/events/" + event);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  auto page = site.page(person);
  EXPECT_EQ(at_path(page, {"person", "birth", "date", "year"}), "1880");
  EXPECT_EQ(at_path(page, {"person", "birth_from_age"}), "null");
  // A second deletion finds nothing and answers with the not-found body.
  EXPECT_EQ(site.send("DELETE", "/events/" + event).body, NOT_FOUND_BODY);
}

}  // namespace
}  // namespace arborel
