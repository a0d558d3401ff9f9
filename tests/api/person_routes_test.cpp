/*
 * Exercises the person routes of the HTTP API from search to deletion. Each test builds its own
 * FamilySite, sends requests through it and judges the status and the body, then often asks again
 * with a GET, or looks at the repository and the stored files, to see what was really kept. Search
 * and creation run from tables: one TEST_P body reads a SearchCase or WriteCase and checks what
 * the case fills in. The other tests are single scenarios whose steps build on one another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/family_site.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::detail_body;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

// --- Search ------------------------------------------------------------------

struct SearchCase {
  // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  // Sent as it stands, so special characters are already percent-encoded: %20 is a space and %25 a
  // percent sign.
  std::string query_string;  // after "/persons"
  int status;
  std::vector<std::string> first_names{};  // the page, in order
  // Stays at -1 in refused cases, where the test returns before it compares a total.
  std::int64_t total = -1;
  // A non-empty value marks a refusal; the page fields of the case are then not looked at.
  std::string list_type{};  // first item of a 422 list
};

class PersonSearch : public ::testing::TestWithParam<SearchCase> {};

// The six persons are chosen to tell the rules apart: one accented first name, two persons with
// the same last name, one whose last name is "?", and two whose last names hold the SQL wildcards
// _ and %.
TEST_P(PersonSearch, AnswersThePageAndTheTotal) {
  const auto& c = GetParam();
  FamilySite site;
  site.person("Émile", "Zola");
  site.person("Anne", "Martin");
  site.person("Marie", "Martin");
  site.person("Paul", "?");
  site.person("Jeanne", "Le_Bon");
  site.person("Louis", "100%");
  auto answer = site.get("/persons" + c.query_string);
  // Stops here on a wrong status, because the members read below exist only in the expected kind
  // of answer.
  ASSERT_EQ(answer.status, c.status) << answer.body;
  auto json = answer.json();
  if (!c.list_type.empty()) {
    EXPECT_EQ(json.at("detail").at(0).at("type").as_string(), c.list_type) << answer.body;
    return;
  }
  std::vector<std::string> names;
  for (const auto& person : json.at("persons").as_array()) names.emplace_back(person.at("first_name").as_string());
  // Compared as an ordered list, so the right persons in the wrong order fail too.
  EXPECT_EQ(names, c.first_names);
  // The total counts the matches before offset and limit apply. Two Martins match; with offset=1
  // and limit=1 the page holds only Marie, and the total is still 2.
  EXPECT_EQ(json.at("total").as_int64(), c.total);
}

// The full list goes by last name: "100%", "Le_Bon", both Martins by first name, "Zola", and then
// "?", which is put last instead of sorting before the letters. The limit is tested on both sides
// of its bounds: 500 passes, while 0 and 501 are refused. Each refused case breaks a single rule,
// so the first item of the list is the one it means.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonSearch,
    ::testing::Values(
        SearchCase{"NoParameterListsEveryoneInNameOrderUnknownLast",
                   "",
                   200,
                   {"Louis", "Jeanne", "Anne", "Marie", "Émile", "Paul"},
                   6},
        SearchCase{
            "BlankQueryIsNoQuery", "?query=%20%20", 200, {"Louis", "Jeanne", "Anne", "Marie", "Émile", "Paul"}, 6},
        SearchCase{"WordsInAnyOrderCaseAndAccents", "?query=zola%20EMILE", 200, {"Émile"}, 1},
        SearchCase{"EveryWordMustOccur", "?query=martin%20paul", 200, {}, 0},
        SearchCase{"UnderscoreMatchesItselfOnly", "?query=_", 200, {"Jeanne"}, 1},
        SearchCase{"PercentMatchesItselfOnly", "?query=%25", 200, {"Louis"}, 1},
        SearchCase{"OffsetAndLimitCutThePageNotTheTotal", "?query=martin&offset=1&limit=1", 200, {"Marie"}, 2},
        SearchCase{"OffsetPastTheEndGivesAnEmptyPage", "?offset=10", 200, {}, 6},
        SearchCase{"RepeatedParameterTakesTheLastValue", "?limit=1&limit=2", 200, {"Louis", "Jeanne"}, 6},
        SearchCase{
            "LimitOfFiveHundredAccepted", "?limit=500", 200, {"Louis", "Jeanne", "Anne", "Marie", "Émile", "Paul"}, 6},
        SearchCase{"LimitZeroRefused", "?limit=0", 422, {}, -1, "greater_than_equal"},
        SearchCase{"LimitAboveFiveHundredRefused", "?limit=501", 422, {}, -1, "less_than_equal"},
        SearchCase{"NegativeOffsetRefused", "?offset=-1", 422, {}, -1, "greater_than_equal"},
        SearchCase{"EmptyIntegerRefused", "?limit=", 422, {}, -1, "int_parsing"},
        SearchCase{"QueryAboveTwoHundredCharactersRefused",
                   "?query=" + std::string(201, 'a'),
                   422,
                   {},
                   -1,
                   "string_too_long"}),
    [](const auto& info) { return info.param.name; });

// --- Creation and replacement ----------------------------------------------------

struct WriteCase {
  const char* name;
  std::string body;
  int status;
  // For refusals that answer one message; the whole body must be equal, not just contain it.
  std::string exact_body{};                                   // an error answer, exactly
  std::string list_type{};                                    // or the first item of a 422 list
  // The values are JSON text, so a string keeps its quotes and an absent value is written null.
  std::vector<std::pair<std::string, std::string>> person{};  // answered fields of "person"
};

class PersonCreation : public ::testing::TestWithParam<WriteCase> {};

// Checks only what the case fills in: an empty exact_body or list_type is skipped, and an empty
// person list compares nothing. The status is checked in each case.
TEST_P(PersonCreation, AnswersThePageOrRefuses) {
  const auto& c = GetParam();
  FamilySite site;
  auto answer = site.send("POST", "/persons", c.body);
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.exact_body.empty()) {
    EXPECT_EQ(answer.body, c.exact_body);
  }
  if (!c.list_type.empty()) {
    EXPECT_EQ(answer.json().at("detail").at(0).at("type").as_string(), c.list_type);
  }
  for (const auto& [key, value] : c.person) {
    EXPECT_EQ(at_path(answer.json(), {"person", key}), value) << key;
  }
  // The site starts without persons, so a total of 0 proves that the refused body left no partial
  // record.
  if (c.status != 201) {
    EXPECT_EQ(site.get("/persons").json().at("total").as_int64(), 0) << "nothing stored";
  }
}

// Has no braces, so a case can add further members after a comma before it closes the object.
const std::string NAMES = R"("first_name":"Jean","last_name":"Martin")";

// Refusals come in two shapes. Faults of form, such as an empty name or too many professions,
// answer a list whose items have a type. Rules about the person, such as a death given to a living
// one, answer a single message. A first name of two spaces shows the border: it is not empty, so
// it passes the check of form and is refused by the record.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonCreation,
    ::testing::Values(
        WriteCase{"NewPersonIsTheUsersWithoutPhoto",
                  "{" + NAMES + "}",
                  201,
                  "",
                  "",
                  {{"provenance", R"("user")"}, {"photo_url", "null"}, {"display_name", R"("Jean Martin")"}}},
        WriteCase{"GivenIdentifierIsKept",
                  "{" + NAMES + R"(,"identifier":")" + std::string(32, 'a') + "\"}",
                  201,
                  "",
                  "",
                  {{"identifier", "\"" + std::string(32, 'a') + "\""}}},
        WriteCase{"UpperCaseIdentifierBreaksThePattern",
                  "{" + NAMES + R"(,"identifier":")" + std::string(32, 'A') + "\"}", 422, "",
                  "string_pattern_mismatch"},
        WriteCase{
            "SourceIsTrimmed", "{" + NAMES + R"(,"source":"  acte 12  "})", 201, "", "", {{"source", R"("acte 12")"}}},
        WriteCase{"BlankSourceIsAbsent", "{" + NAMES + R"(,"source":"   "})", 201, "", "", {{"source", "null"}}},
        WriteCase{"BlankNameIsTheRecordsRefusal", R"({"first_name":"  ","last_name":"Martin"})", 422,
                  detail_body("Le nom et le prénom sont obligatoires.")},
        WriteCase{"EmptyNameIsTheFrameworksRefusal", R"({"first_name":"","last_name":"Martin"})", 422, "",
                  "string_too_short"},
        WriteCase{"DeathMakesTheUnknownDeceased",
                  "{" + NAMES + R"(,"death":{"date":{"year":1900}}})",
                  201,
                  "",
                  "",
                  {{"vital_status", R"("deceased")"}}},
        WriteCase{"LivingPersonWithADeathRefused",
                  "{" + NAMES + R"(,"vital_status":"living","death":{"place":"Paris"}})", 422,
                  detail_body("Une personne vivante ne peut pas avoir de décès renseigné.")},
        WriteCase{"AgeAtAUnionOfANewPersonRefused",
                  "{" + NAMES + R"(,"birth_from_age":{"age":30,"reference":"union:)" + std::string(32, 'b') + "\"}}",
                  422, detail_body("L'événement de référence de l'âge n'appartient pas à cette personne.")},
        WriteCase{"AgeAtDeathGivesTheBirth",
                  "{" + NAMES + R"(,"death":{"date":{"year":1900}},"birth_from_age":{"age":30,"reference":"death"}})",
                  201,
                  "",
                  "",
                  {{"birth_from_age", R"({"age":30,"reference":"death"})"}}},
        WriteCase{"MoreThanFiftyProfessionsRefused",
                  "{" + NAMES + R"(,"professions":[)" +
                      [] {
                        // Builds 51 quoted items, one above the accepted fifty. The comma goes
                        // before each item but the first, so the array stays valid JSON and only
                        // its length can be refused.
                        std::string items;
                        for (int i = 0; i < 51; ++i) items += std::string(i ? "," : "") + "\"p\"";
                        return items;
                      }() +
                      "]}",
                  422, "", "too_long"},
        WriteCase{"RepeatedSituationCountsOnce",
                  "{" + NAMES + R"(,"situations":["orphan","orphan"]})",
                  201,
                  "",
                  "",
                  {{"situations", R"(["orphan"])"}}}),
    [](const auto& info) { return info.param.name; });

// The second body is valid apart from the identifier, so the conflict is the only reason to refuse
// it. Reading the page afterwards shows that the first record was not overwritten.
TEST(PersonCreationConflict, IdentifierInUseIsRefusedAndTheFirstPersonStays) {
  FamilySite site;
  std::string identifier(32, 'c');
  ASSERT_EQ(site.send("POST", "/persons", "{" + NAMES + R"(,"identifier":")" + identifier + "\"}").status, 201);
  auto answer =
      site.send("POST", "/persons", R"({"first_name":"Autre","last_name":"X","identifier":")" + identifier + "\"}");
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body, detail_body("L'identifiant " + identifier + " existe déjà."));
  EXPECT_EQ(at_path(site.page(identifier), {"person", "first_name"}), R"("Jean")");
}

// Gives the person data that the PUT body does not carry, through the link route, the repository
// and the database, then replaces the person with two names only. Whatever is still on the page
// afterwards was kept by the server and not sent by the client.
TEST(PersonReplacement, KeepsProvenanceKeptLinesPhotoAndLinks) {
  FamilySite site;
  auto child = site.person("Jean");
  auto parent = site.person("Paul");
  site.link(parent, child);
  auto repository = site.repository();
  auto stored = repository->get_person(child);
  stored.set_photo_file_name(std::string(32, 'd') + ".png");
  repository->update_person(stored);
  repository->set_provenance("person", child, domain::Provenance::AI);
  // Kept lines are written by an import only; the record keeps them.
  site.database().execute("UPDATE persons SET gedcom_extra = ? WHERE identifier = ?",
                          {storage::SqlValue(std::string(R"({"":"0 _UID 12"})")), storage::SqlValue(child)});

  // The leading space in the first name checks that a replacement trims names as well.
  auto answer = site.send("PUT", "/persons/" + child, R"({"first_name":" Jeannot ","last_name":"Martin"})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto page = answer.json();
  EXPECT_EQ(at_path(page, {"person", "first_name"}), R"("Jeannot")");
  EXPECT_EQ(at_path(page, {"person", "provenance"}), R"("ai")");
  // The version in the address is the stored file name without its suffix: 32 times d, without
  // ".png".
  EXPECT_EQ(at_path(page, {"person", "photo_url"}),
            "\"" + site.prefix() + "/persons/" + child + "/photo?v=" + std::string(32, 'd') + "\"");
  EXPECT_EQ(at_path(page, {"kept_gedcom"}), R"([{"label":"Fiche","text":"0 _UID 12"}])");
  // The parent was passed first to link, so it must appear among the parents on the child's page.
  EXPECT_EQ(at_path(page, {"parents", "0", "person", "identifier"}), "\"" + parent + "\"");
}

// A PUT never creates: with a valid body and an unused identifier the list of persons stays empty.
TEST(PersonReplacement, UnknownPersonIs404AndNothingIsWritten) {
  FamilySite site;
  auto answer = site.send("PUT", "/persons/" + std::string(32, 'e'), "{" + NAMES + "}");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, NOT_FOUND_BODY);
  EXPECT_EQ(site.get("/persons").json().at("total").as_int64(), 0);
}

// An identifier of the wrong form gets the same answer as an unused one here, whereas renaming or
// deleting a profile answers 422 for it.
TEST(PersonReading, UnknownOrMalformedIdentifierIs404) {
  FamilySite site;
  for (const std::string& identifier : {std::string(32, 'f'), std::string("abc")}) {
    auto answer = site.get("/persons/" + identifier);
    EXPECT_EQ(answer.status, 404) << identifier;
    EXPECT_EQ(answer.body, NOT_FOUND_BODY);
  }
}

// The number given as first_name would be refused by itself, so the 404 shows that the profile is
// settled before the body is reported on.
TEST(UnknownProfile, IsA404EvenWithABadBody) {
  FamilySite site;
  auto answer = site.client().request("POST", "/api/profiles/" + std::string(32, '0') + "/persons",
                                      {{"content-type", "application/json"}}, R"({"first_name":5})");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, NOT_FOUND_BODY);
}

// --- Deletion ----------------------------------------------------------------------

std::string upload_document(FamilySite& site, const std::string& person, const std::string& name) {
  auto [type, body] = test::multipart_body({{"document", "contenu", name, "text/plain"}});
  auto answer = site.client().request("POST", site.prefix() + "/persons/" + person + "/documents",
                                      {{"content-type", type}}, body);
  // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(answer.status, 201) << answer.body;
  return std::string(answer.json().at("identifier").as_string());
}

// Two persons with one document each let the test tell a deletion of the person's own files from a
// deletion of everything.
TEST(PersonDeletion, RemovesRowsFilesAndTheRootSetting) {
  FamilySite site;
  auto person = site.person("Jean");
  auto other = site.person("Autre");
  upload_document(site, person, "acte.txt");
  upload_document(site, other, "autre.txt");
  ASSERT_EQ(site.send("PUT", "/root", R"({"identifier":")" + person + "\"}").status, 200);
  // Fixes the starting point; without it, the count of 1 after the deletion would prove little.
  ASSERT_EQ(site.stored_files().size(), 2u);

  auto answer = site.send("DELETE", "/persons/" + person);
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(site.stored_files().size(), 1u) << "the other person's file stays";
  EXPECT_EQ(site.get("/persons/" + person).status, 404);
  // A second deletion finds no person and answers 404, unlike the removal of a photo, which can be
  // repeated.
  EXPECT_EQ(site.send("DELETE", "/persons/" + person).status, 404);
  EXPECT_FALSE(site.repository()->root_identifier());
}

TEST(PersonDeletion, FileAlreadyMissingOrUnremovableStillAnswers204) {
  FamilySite site;
  auto person = site.person("Jean");
  upload_document(site, person, "un.txt");
  upload_document(site, person, "deux.txt");
  // Taken before the files are touched, because the names are needed to damage them on disk.
  auto files = site.stored_files();
  // Must be fatal, since both entries are indexed below.
  ASSERT_EQ(files.size(), 2u);
  // One file vanished, the other cannot be removed (a folder stands in its
  // place): the rows are deleted all the same and every removal is tried.
  std::filesystem::remove(site.files_directory() / files[0]);
  std::filesystem::remove(site.files_directory() / files[1]);
  // The inner folder matters: std::filesystem::remove deletes an empty directory but fails on one
  // that has content.
  std::filesystem::create_directories(site.files_directory() / files[1] / "inner");

  auto answer = site.send("DELETE", "/persons/" + person);
  EXPECT_EQ(answer.status, 204) << answer.body;
  EXPECT_EQ(site.get("/persons/" + person).status, 404);
}

}  // namespace
}  // namespace arborel
