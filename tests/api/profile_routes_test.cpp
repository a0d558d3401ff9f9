/*
 * Checks how profiles are created, renamed, listed and deleted over HTTP. A table of
 * ProfileRouteCase covers single requests: the TEST_P body creates the case's other profiles, puts
 * real identifiers into the target, sends the request and checks the parts of the answer the case
 * names. The ProfileLifecycle tests cover what takes several steps, such as listing order, person
 * counts and listing during deletions. Each test starts its own AppSite, whose data directory
 * already holds one profile, "Mon arbre"; many expectations rest on that profile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/domain/person.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;
using testing::AppSite;

// Without a description the key is left out of the creation request, which is not the same as
// sending null.
struct OtherProfile {
  std::string name;
  std::optional<std::string> description{};
};

// Filled by position in the table, so the order of the members matters. The members with defaults
// come last, and a case can stop as soon as it has nothing more to expect.
struct ProfileRouteCase {
  std::string name;
  std::vector<OtherProfile> others;  // created after "Mon arbre"
  std::string method;
  // "{first}": "Mon arbre"; "{FIRST}": the same in upper case; "{other}":
  // the first other profile; "{unknown}": a well-formed identifier of none.
  std::string target;
  // With nullopt the request has neither a content type nor any text, which is how the missing
  // body is tested.
  std::optional<std::string> body;
  int status;
  // An error answer exactly, or empty.
  std::string exact_body{};
  // For the framework's 422 list: the first item's type and location.
  std::string list_type{};
  // Location written as JSON text, for example ["body","name"], so the order of its parts is
  // compared too.
  std::string list_location{};
  // For an answered profile: fields written as JSON.
  std::map<std::string, std::string> fields{};
};

class ProfileRoutes : public ::testing::TestWithParam<ProfileRouteCase> {};

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, and a plain char may be negative.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Changes the first occurrence only and returns the text as it was if there is none, so it can be
// applied for placeholders that a target does not use.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  if (auto position = text.find(from); position != std::string::npos) text.replace(position, from.size(), to);
  return text;
}

// Runs one case from start to finish. Only the status is checked in each case; the exact body, the
// list item and the fields are skipped when the case leaves them empty.
TEST_P(ProfileRoutes, AnswersTheStatusErrorAndFieldsOfTheCase) {
  const auto& c = GetParam();
  AppSite site;
  auto client = site.client();
  // Read before the others are created, while the default profile is the only entry.
  auto listed = client.get("/api/profiles").json();
  std::string first(listed.at(0).at("identifier").as_string());
  std::string other;
  for (const auto& profile : c.others) {
    boost::json::object body{{"name", profile.name}};
    if (profile.description) body["description"] = *profile.description;
    auto created = client.post_json("/api/profiles", boost::json::serialize(body));
    ASSERT_EQ(created.status, 201) << created.body;
    // Only the first of the other profiles is remembered; it is the one that {other} stands for.
    if (other.empty()) other = std::string(created.json().at("identifier").as_string());
  }
  // The search is case-sensitive, so {first} and {FIRST} do not disturb each other and the order
  // of the four replacements does not matter.
  std::string target =
      replace(replace(replace(replace(c.target, "{first}", first), "{FIRST}", upper(first)), "{other}", other),
              "{unknown}", std::string(32, 'f'));
  std::vector<std::pair<std::string, std::string>> headers;
  // The content type goes with the body, so a case without one tests an empty request and not an
  // empty JSON document.
  if (c.body) headers.emplace_back("content-type", "application/json");
  auto answer = client.request(c.method, target, headers, c.body.value_or(""));
  // Fatal, because the checks below parse the answer and expect members that another status would
  // not have.
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.exact_body.empty()) {
    EXPECT_EQ(answer.body, c.exact_body);
  }
  if (!c.list_type.empty()) {
    // Kept in a variable because item refers into it; a reference into a temporary would dangle on
    // the next line.
    auto json = answer.json();
    const auto& item = json.at("detail").at(0);
    EXPECT_EQ(item.at("type").as_string(), c.list_type) << answer.body;
    EXPECT_EQ(boost::json::serialize(item.at("loc")), c.list_location) << answer.body;
  }
  if (!c.fields.empty()) {
    auto json = answer.json();
    // Both sides are JSON text, so "0" and "\"0\"" differ, and so do null and an empty string.
    for (const auto& [key, value] : c.fields) EXPECT_EQ(boost::json::serialize(json.at(key)), value) << key;
  }
  if (c.status == 204) {
    EXPECT_EQ(answer.body, "");
  }
}

// Quotes the name as the request wrote it, not as the existing profile "Mon arbre" is stored.
const std::string TAKEN_MON_ARBRE = R"({"detail":"Un profil s'appelle déjà \"mon ARBRE\"."})";
// Answered when only white space is left of the name. On renaming this comes before the lookup, so
// an unknown profile with a blank name gets this message and not a 404.
const std::string NAME_REQUIRED = R"({"detail":"Le nom du profil est obligatoire."})";
// On renaming, the lookup comes before the test for a name in use: an unknown profile renamed to
// "Mon arbre" gets this answer.
const std::string NOT_FOUND = R"({"detail":"Élément introuvable."})";
// Given only for a profile that exists. With one profile left, deleting an unknown identifier is
// still a 404.
const std::string LAST_PROFILE = R"({"detail":"Impossible de supprimer le dernier profil."})";
// Where a malformed identifier is reported. An upper-case or short one breaks the pattern and
// answers 422, while a well-formed one that belongs to no profile answers 404.
const std::string PATH_LOCATION = R"(["path","profile_identifier"])";

// Needed for letters such as "é", which takes two bytes in UTF-8 and so does not fit the char
// constructor of std::string. A hundred of them are 200 bytes and must still pass as a name of 100
// characters.
std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Lengths are measured on the text as sent: "a", 99 spaces and "b" are 101 characters and are
// refused, although collapsing would leave "a b". Names are compared without regard to case for
// ASCII letters only, so "mon ARBRE" is taken but "élise" may stand beside "Élise". A profile does
// not conflict with itself when its own name changes case. The body {"name": breaks off after 8
// characters, which is the position reported in the location of json_invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRoutes,
    ::testing::Values(
        ProfileRouteCase{
            "CreationAnswersAnEmptyProfile",
            {},
            "POST",
            "/api/profiles",
            R"({"name":"Famille"})",
            201,
            "",
            "",
            "",
            {{"name", R"("Famille")"}, {"description", "null"}, {"person_count", "0"}, {"updated_at", "null"}}},
        ProfileRouteCase{"CreationCollapsesWhiteSpaceOfTheName",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"  Jean \t Dupont\n\n famille\u00a0 "})",
                         201,
                         "",
                         "",
                         "",
                         {{"name", R"("Jean Dupont famille")"}}},
        ProfileRouteCase{"CreationTrimsTheDescription",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"A","description":"  une note  "})",
                         201,
                         "",
                         "",
                         "",
                         {{"description", R"("une note")"}}},
        ProfileRouteCase{"BlankDescriptionIsStoredAsNull",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"A","description":" \t "})",
                         201,
                         "",
                         "",
                         "",
                         {{"description", "null"}}},
        ProfileRouteCase{"NameOfAHundredCharactersAccepted",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":")" + repeated("é", 100) + "\"}",
                         201},
        ProfileRouteCase{"NameOfAHundredAndOneRefusedEvenIfCollapsingWouldShortenIt",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"a)" + std::string(99, ' ') + "b\"}",
                         422,
                         "",
                         "string_too_long",
                         R"(["body","name"])"},
        ProfileRouteCase{"EmptyNameIsTheFrameworksRefusal",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":""})",
                         422,
                         "",
                         "string_too_short",
                         R"(["body","name"])"},
        ProfileRouteCase{
            "BlankNameIsTheManagersRefusal", {}, "POST", "/api/profiles", R"({"name":"   "})", 422, NAME_REQUIRED},
        ProfileRouteCase{
            "NameTakenInOtherAsciiCase", {}, "POST", "/api/profiles", R"({"name":"mon ARBRE"})", 422, TAKEN_MON_ARBRE},
        ProfileRouteCase{
            "AccentedLetterCaseIsNotFolded", {{"Élise"}}, "POST", "/api/profiles", R"({"name":"élise"})", 201},
        ProfileRouteCase{"DescriptionOfTwoThousandAccepted",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"A","description":")" + repeated("ç", 2000) + "\"}",
                         201},
        ProfileRouteCase{"DescriptionOfTwoThousandAndOneRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"A","description":")" + std::string(2001, 'x') + "\"}",
                         422,
                         "",
                         "string_too_long",
                         R"(["body","description"])"},
        ProfileRouteCase{"NameThatIsANumberRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":12})",
                         422,
                         "",
                         "string_type",
                         R"(["body","name"])"},
        ProfileRouteCase{"DescriptionThatIsANumberRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"name":"A","description":5})",
                         422,
                         "",
                         "string_type",
                         R"(["body","description"])"},
        ProfileRouteCase{"MissingNameRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         R"({"description":"x"})",
                         422,
                         "",
                         "missing",
                         R"(["body","name"])"},
        ProfileRouteCase{"BodyThatIsNoObjectRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         "[1]",
                         422,
                         "",
                         "model_attributes_type",
                         R"(["body"])"},
        ProfileRouteCase{"BodyThatIsNoJsonRefused",
                         {},
                         "POST",
                         "/api/profiles",
                         "{\"name\":",
                         422,
                         "",
                         "json_invalid",
                         R"(["body",8])"},
        ProfileRouteCase{
            "MissingBodyRefused", {}, "POST", "/api/profiles", std::nullopt, 422, "", "missing", R"(["body"])"},
        ProfileRouteCase{"RenamingToItsOwnNameInOtherCase",
                         {},
                         "PUT",
                         "/api/profiles/{first}",
                         R"({"name":" MON  arbre "})",
                         200,
                         "",
                         "",
                         "",
                         {{"name", R"("MON arbre")"}}},
        ProfileRouteCase{"RenamingWithOnlyANameClearsTheDescription",
                         {{"Deux", "gardée ?"}},
                         "PUT",
                         "/api/profiles/{other}",
                         R"({"name":"Deux bis"})",
                         200,
                         "",
                         "",
                         "",
                         {{"name", R"("Deux bis")"}, {"description", "null"}}},
        ProfileRouteCase{"RenamingToAnotherProfilesName",
                         {{"mon arbre 2"}},
                         "PUT",
                         "/api/profiles/{other}",
                         R"({"name":"mon ARBRE"})",
                         422,
                         TAKEN_MON_ARBRE},
        ProfileRouteCase{"BlankNameIsTestedBeforeTheProfileIsLookedUp",
                         {},
                         "PUT",
                         "/api/profiles/{unknown}",
                         R"({"name":"  "})",
                         422,
                         NAME_REQUIRED},
        ProfileRouteCase{"UnknownProfileIsTestedBeforeTheNameIsUnique",
                         {},
                         "PUT",
                         "/api/profiles/{unknown}",
                         R"({"name":"Mon arbre"})",
                         404,
                         NOT_FOUND},
        ProfileRouteCase{"UpperCaseIdentifierOnRenamingIsNot404",
                         {},
                         "PUT",
                         "/api/profiles/{FIRST}",
                         R"({"name":"A"})",
                         422,
                         "",
                         "string_pattern_mismatch",
                         PATH_LOCATION},
        ProfileRouteCase{"UpperCaseIdentifierOnDeletionIsNot404",
                         {},
                         "DELETE",
                         "/api/profiles/{FIRST}",
                         std::nullopt,
                         422,
                         "",
                         "string_pattern_mismatch",
                         PATH_LOCATION},
        ProfileRouteCase{"ShortIdentifierOnDeletion",
                         {},
                         "DELETE",
                         "/api/profiles/abc",
                         std::nullopt,
                         422,
                         "",
                         "string_pattern_mismatch",
                         PATH_LOCATION},
        ProfileRouteCase{
            "DeletingTheOnlyProfileRefused", {}, "DELETE", "/api/profiles/{first}", std::nullopt, 422, LAST_PROFILE},
        ProfileRouteCase{"UnknownProfileIs404EvenWhenOnlyOneIsLeft",
                         {},
                         "DELETE",
                         "/api/profiles/{unknown}",
                         std::nullopt,
                         404,
                         NOT_FOUND},
        ProfileRouteCase{"DeletingOneOfTwo", {{"Deux"}}, "DELETE", "/api/profiles/{other}", std::nullopt, 204}),
    [](const auto& info) { return info.param.name; });

// Gives the names in the order of the answer, without sorting, because several tests check that
// order.
std::vector<std::string> listed_names(test::HttpClient& client) {
  std::vector<std::string> names;
  // Held in a variable so that the array stays alive while the loop walks through it.
  auto listing = client.get("/api/profiles").json();
  for (const auto& profile : listing.as_array()) {
    names.emplace_back(profile.at("name").as_string());
  }
  return names;
}

// Starts from an untouched data directory, where one profile must already be there, empty and
// without a date of change.
TEST(ProfileLifecycle, FreshDataDirectoryListsTheDefaultProfileThenCreationOrder) {
  AppSite site;
  auto client = site.client();
  auto listing = client.get("/api/profiles");
  ASSERT_EQ(listing.status, 200);
  auto json = listing.json();
  // Must be fatal, as the lines below read the first entry.
  ASSERT_EQ(json.as_array().size(), 1u);
  EXPECT_EQ(json.at(0).at("name").as_string(), "Mon arbre");
  EXPECT_EQ(json.at(0).at("person_count"), 0);
  EXPECT_TRUE(json.at(0).at("updated_at").is_null());
  EXPECT_EQ(json.at(0).at("created_at").as_string().size(), 19u);  // "YYYY-MM-DD HH:MM:SS"

  // Created within one second: listed in creation order.
  for (std::string name : {"Zoé", "Adam", "Marc"}) {
    auto created = client.post_json("/api/profiles", "{\"name\":\"" + name + "\"}");
    ASSERT_EQ(created.status, 201);
    std::string identifier(created.json().at("identifier").as_string());
    // Each profile has its own folder, named by its identifier, and the database must exist as
    // soon as the creation is answered.
    EXPECT_TRUE(fs::exists(site.data_directory() / "profiles" / identifier / "arborel.sqlite3"));
  }
  // The names are out of alphabetical order on purpose: sorting by name would put Adam first, and
  // this comparison would fail.
  EXPECT_EQ(listed_names(client), (std::vector<std::string>{"Mon arbre", "Zoé", "Adam", "Marc"}));
}

// Deletes the second profile, then uses its identifier again to show that neither renaming nor a
// second deletion brings it back or succeeds. The remaining profile then refuses to go.
TEST(ProfileLifecycle, DeletedProfileIsGoneAndTheLastOneStays) {
  AppSite site;
  auto client = site.client();
  auto created = client.post_json("/api/profiles", R"({"name":"Deux"})");
  std::string second(created.json().at("identifier").as_string());
  std::string first(client.get("/api/profiles").json().at(0).at("identifier").as_string());

  EXPECT_EQ(client.request("DELETE", "/api/profiles/" + second).status, 204);
  EXPECT_EQ(listed_names(client), (std::vector<std::string>{"Mon arbre"}));
  // The folder has to go with the entry, or the deleted family data would stay on disk.
  EXPECT_FALSE(fs::exists(site.data_directory() / "profiles" / second));
  EXPECT_EQ(
      client.request("PUT", "/api/profiles/" + second, {{"content-type", "application/json"}}, R"({"name":"Revenant"})")
          .body,
      NOT_FOUND);
  EXPECT_EQ(client.request("DELETE", "/api/profiles/" + second).body, NOT_FOUND);

  // The same request would succeed if another profile were left; the refusal comes from the count
  // alone.
  auto last = client.request("DELETE", "/api/profiles/" + first);
  EXPECT_EQ(last.status, 422);
  EXPECT_EQ(last.body, LAST_PROFILE);
  // Listed once more, to show that the refused deletion changed nothing.
  EXPECT_EQ(listed_names(client), (std::vector<std::string>{"Mon arbre"}));
}

// Adds and deletes a person through the repository and watches the listing follow, so the figures
// must come from the profile's current data and not from the moment of its creation.
TEST(ProfileLifecycle, CountAndLatestChangeFollowThePersons) {
  AppSite site;
  auto client = site.client();
  std::string identifier(client.get("/api/profiles").json().at(0).at("identifier").as_string());
  // Takes the manager out of the running application, so the person is written to the very profile
  // that the routes report on.
  auto profiles = site.application().state().get<storage::ProfileManager>(api::PROFILES_STATE);
  auto repository = profiles->repository(identifier);
  domain::Person person({.first_name = "Jeanne", .last_name = "Martin"});
  repository->add_person(person);

  auto json = client.get("/api/profiles").json();
  EXPECT_EQ(json.at(0).at("person_count"), 1);
  // The expected time is read from the repository instead of the clock, which lets the test
  // compare it exactly. The pair's second member is that time.
  auto latest = repository->recently_updated(1);
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(json.at(0).at("updated_at").as_string(), latest.front().second);

  // A renaming answers the same figures.
  auto renamed = client.request("PUT", "/api/profiles/" + identifier, {{"content-type", "application/json"}},
                                R"({"name":"Arbre des Martin","description":"notes"})");
  ASSERT_EQ(renamed.status, 200);
  auto renamed_json = renamed.json();
  // The person count must survive the renaming, which sends a name and a description but no
  // figures.
  EXPECT_EQ(renamed_json.at("person_count"), 1);
  EXPECT_EQ(renamed_json.at("updated_at").as_string(), latest.front().second);
  // Compares the whole text, so the answer to a renaming and the entry in the listing must agree
  // in each member and in the order of the keys.
  EXPECT_EQ(boost::json::serialize(renamed_json), boost::json::serialize(client.get("/api/profiles").json().at(0)));

  // Once the only person is gone the profile is empty again.
  repository->delete_persons({person.identifier()});
  auto emptied = client.get("/api/profiles").json();
  EXPECT_EQ(emptied.at(0).at("person_count"), 0);
  // Back to null, not the time of the deletion: the date follows the persons that are left.
  EXPECT_TRUE(emptied.at(0).at("updated_at").is_null());
}

// Other windows list the profiles while one deletes them: a profile deleted
// between the reading of the registry and its counting is left out of the
// answer, never a reason to fail it.
TEST(ProfileLifecycle, ListingWhileAnotherClientDeletesNeverFails) {
  AppSite site;
  auto client = site.client();
  std::vector<std::string> doomed;
  // Forty deletions make the phase long enough for the listing threads to meet profiles at
  // different stages of removal.
  for (int index = 0; index < 40; ++index) {
    auto created = client.post_json("/api/profiles", R"({"name":"Arbre )" + std::to_string(index) + R"("})");
    ASSERT_EQ(created.status, 201) << created.body;
    doomed.emplace_back(created.json().at("identifier").as_string());
  }
  // Shared by all the threads and written by this one, hence atomic; it tells the listers when to
  // stop.
  std::atomic<bool> deleting{true};
  // One list for each of the four threads. The outer vector has its full size before a thread
  // starts, so the references to its elements stay valid, and no lock is needed because each
  // thread writes to its own list.
  std::vector<std::vector<int>> statuses(4);
  std::vector<std::thread> listers;
  for (auto& seen : statuses) {
    // Captures by reference, which is sound because the threads are joined before site, deleting
    // and statuses go out of scope.
    listers.emplace_back([&site, &deleting, &seen] {
      // Each thread has a client of its own, so the requests overlap at the server and do not
      // share one client object.
      auto lister = site.client();
      // Bounded, should the deleter stall.
      for (int round = 0; round < 2000 && deleting.load(); ++round) seen.push_back(lister.get("/api/profiles").status);
    });
  }
  for (const auto& identifier : doomed) {
    // EXPECT and not ASSERT: a fatal failure would return while the threads are still joinable,
    // and destroying such a thread ends the program.
    EXPECT_EQ(client.request("DELETE", "/api/profiles/" + identifier).status, 204);
  }
  // Set only after the last deletion, so the listers keep asking during the whole phase.
  deleting = false;
  // The status lists may be read only after this, since the threads write to them without a lock.
  for (auto& lister : listers) lister.join();
  std::map<int, int> counted;  // listings by status
  int listings = 0;
  for (const auto& seen : statuses) {
    for (int status : seen) ++counted[status];
    listings += static_cast<int>(seen.size());
  }
  // Without any listing the next comparison would be 0 == 0 and prove nothing.
  EXPECT_GT(listings, 0);
  // Each listing must have answered 200; on failure the table of statuses shows what came instead.
  EXPECT_EQ(counted[200], listings) << ::testing::PrintToString(counted);
  // The default profile was not among the doomed, so it is the only one left.
  EXPECT_EQ(listed_names(client), (std::vector<std::string>{"Mon arbre"}));
}

// Boost.JSON keeps the members of an object in the order they were parsed, so walking through them
// gives the order of the keys in the answer's text.
TEST(ProfileLifecycle, AnswerKeysComeInDeclaredOrder) {
  AppSite site;
  auto created = site.client().post_json("/api/profiles", R"({"name":"Ordre"})");
  std::vector<std::string> keys;
  auto json = created.json();
  for (const auto& entry : json.as_object()) keys.emplace_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"identifier", "name", "description", "created_at", "person_count",
                                            "updated_at"}));
}

}  // namespace
}  // namespace arborel
