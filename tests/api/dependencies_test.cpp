/*
 * Checks, through HTTP requests to a running site, which services a route of a profile receives
 * and how exceptions become answers. add_probe_routes adds a route that reports the services it
 * was given, and a group of routes that each throw one error. The tests compare the reported
 * addresses and paths with what they expect, restart the site when a profile must be closed, and
 * look at the data directory to see whether a refused request left anything behind. The order of
 * the checks matters too: a malformed identifier or query parameter has to be refused before any
 * profile is opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/web/route.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;
using testing::AppSite;

// Turns an address into text so that it can travel in a JSON answer. Two equal texts stand for the
// same object only while that object stays alive, since a freed address can be used again.
std::string address_of(const void* pointer) { return std::to_string(reinterpret_cast<std::uintptr_t>(pointer)); }

// A family route that hands back what the dependencies gave it, and routes
// that raise each error of the system.
void add_probe_routes(web::Application& application) {
  web::RouteGroup family(std::string(api::PROFILE_PREFIX), {"essai"});
  // The handler fetches its services with the same four keys that are listed here as dependencies
  // of the route.
  family.get("/probe",
             {.name = "probe",
              .dependencies = {api::REPOSITORY_DEPENDENCY, api::FILE_STORE_DEPENDENCY, api::BASE_URL_DEPENDENCY,
                               api::GEOCODER_DEPENDENCY}},
             [](web::Call& call) {
               auto repository = call.get(api::REPOSITORY_DEPENDENCY);
               auto store = call.get(api::FILE_STORE_DEPENDENCY);
               boost::json::object answer;
               answer["repository"] = address_of(repository.get());
               answer["file_store"] = store->directory().string();
               answer["base_url"] = call.get(api::BASE_URL_DEPENDENCY);
               answer["geocoder"] = address_of(call.get(api::GEOCODER_DEPENDENCY).get());
               // Counting the persons makes the probe use the repository, so a 200 says more than
               // that a pointer was handed over.
               answer["persons"] = repository->count_persons();
               return web::Response::json(answer);
             });
  application.include(family);

  // This group sits outside the profile prefix, so its answers depend on the thrown error alone
  // and need no profile.
  web::RouteGroup errors("/api/errors", {"essai"});
  // The return type is spelled out in these handlers because a lambda that only throws would be
  // deduced as returning void.
  errors.get("/domain", {.name = "domain"}, [](web::Call&) -> web::Response { throw DomainError("Règle brisée."); });
  errors.get("/domain-empty", {.name = "domain_empty"}, [](web::Call&) -> web::Response { throw DomainError(""); });
  // Two errors of the same type with different texts, so that the table below can require
  // identical bytes for both.
  errors.get("/missing-a", {.name = "missing_a"}, [](web::Call&) -> web::Response { throw NotFoundError("aaaa"); });
  errors.get("/missing-b", {.name = "missing_b"},
             [](web::Call&) -> web::Response { throw NotFoundError("bbbb -> cccc"); });
  errors.get("/file", {.name = "file"}, [](web::Call&) -> web::Response { throw FileMissing("photo.jpg"); });
  errors.get("/other", {.name = "other"},
             [](web::Call&) -> web::Response { throw std::runtime_error("secret details"); });
  errors.get("/invalid", {.name = "invalid"}, [](web::Call&) -> web::Response { throw InvalidValue("not for users"); });
  application.include(errors);
}

// Takes the first profile of the list. The tests call it on a site where they created none, so the
// site has to start with one; at(0) throws on an empty list.
std::string first_profile(test::HttpClient& client) {
  return std::string(client.get("/api/profiles").json().at(0).at("identifier").as_string());
}

TEST(ProfileServices, HandTheRouteItsProfileServices) {
  // Created here and not by the site, so that the test knows the address which the probe has to
  // report.
  auto geocoder = std::make_shared<NominatimGeocoder>();
  AppSite site(add_probe_routes, geocoder);
  auto client = site.client();
  std::string identifier = first_profile(client);
  auto answer = client.get("/api/profiles/" + identifier + "/probe");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto json = answer.json();
  EXPECT_EQ(json.at("base_url").as_string(), "/api/profiles/" + identifier);
  // The file store is separate for each profile: its directory lies under the identifier of the
  // profile.
  EXPECT_EQ(json.at("file_store").as_string(), (site.data_directory() / "profiles" / identifier / "files").string());
  EXPECT_EQ(json.at("geocoder").as_string(), address_of(geocoder.get()));
  EXPECT_EQ(json.at("persons"), 0);
  // The same repository for every later request.
  EXPECT_EQ(client.get("/api/profiles/" + identifier + "/probe").json().at("repository"), json.at("repository"));
}

// Eight requests arrive at once for a profile that is still closed. If opening it were not
// guarded, several could each open a repository of their own and the addresses would differ.
TEST(ProfileServices, SimultaneousFirstRequestsShareOneRepository) {
  AppSite site(add_probe_routes);
  std::string identifier;
  {
    // The inner scope ends this client before the site is restarted; later requests use new
    // clients on the port of the new run.
    auto client = site.client();
    identifier =
        std::string(client.post_json("/api/profiles", R"({"name":"Neuf"})").json().at("identifier").as_string());
  }
  // The creation opened it: a new run of the server has it closed, and the
  // requests below race to open it first.
  fs::path registry = site.data_directory() / "profiles.sqlite3";
  // Stops the test early if the registry is not on disk, as the restarted site has to find the new
  // profile there.
  ASSERT_TRUE(fs::exists(registry));
  site.restart();
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 8; ++i) {
    // The async policy is needed: with the default one the calls could be deferred and run one
    // after the other at get(), without any race. Capturing by reference is sound because the
    // futures are declared after the site and the identifier, so they are destroyed first, and
    // their destructors wait for the threads.
    answers.push_back(std::async(std::launch::async, [&] {
      test::HttpClient client(site.port());
      auto answer = client.get("/api/profiles/" + identifier + "/probe");
      return std::string(answer.json().at("repository").as_string());
    }));
  }
  // A future can be read only once, so the first result is kept and the loop starts at 1.
  std::string first = answers.front().get();
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].get(), first);
}

TEST(ProfileServices, BadQueryParameterNeverOpensTheProfile) {
  AppSite site;
  std::string identifier;
  {
    auto client = site.client();
    identifier =
        std::string(client.post_json("/api/profiles", R"({"name":"Neuf"})").json().at("identifier").as_string());
  }
  // A new run has the profile closed; its database is now such that opening
  // it fails, which shows whether a request opened it.
  site.restart();
  fs::path database = site.data_directory() / "profiles" / identifier / "arborel.sqlite3";
  // The side files go first, since a write-ahead log left behind could still supply pages of the
  // old database. Removing a file that does not exist is no error here.
  fs::remove(database.string() + "-wal");
  fs::remove(database.string() + "-shm");
  // The stream is a temporary, closed at the end of the statement, so the new content is written
  // out before the first request.
  std::ofstream(database, std::ios::trunc) << "not a database";
  auto client = site.client();
  std::string persons = "/api/profiles/" + identifier + "/persons";

  // A limit of 0 must give 422 although this profile can no longer be opened; opening it first
  // would have ended in another answer.
  auto refused = client.get(persons + "?limit=0");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json().at("detail").at(0).at("loc"), (boost::json::array{"query", "limit"}));
  // Same order for an identifier that is well formed but unknown: the bad parameter gives 422
  // before a lookup could give 404.
  auto unknown = client.get("/api/profiles/0123456789abcdef0123456789abcdef/persons?limit=0");
  EXPECT_EQ(unknown.status, 422) << "the profile was looked up before the parameter was checked";
  // The control for the checks above: with a valid limit the profile does get opened, and the
  // spoilt database then shows.
  EXPECT_NE(client.get(persons + "?limit=5").status, 200);
}

struct RefusedIdentifierCase {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores.
  std::string name;
  std::string identifier;  // "{upper}": the existing profile's in upper case
  int status;
  std::string body;  // "" : only the status and the location are checked
};

class RefusedIdentifier : public ::testing::TestWithParam<RefusedIdentifierCase> {};

TEST_P(RefusedIdentifier, TouchesNothing) {
  AppSite site(add_probe_routes);
  auto client = site.client();
  std::string identifier = GetParam().identifier;
  if (identifier == "{upper}") {
    identifier = first_profile(client);
    // The cast to unsigned char is required because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : identifier) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Counts the entries under "profiles" before and after the request, so a directory created for a
  // refused identifier would be noticed. Walking a directory iterator uses it up, hence a new one
  // for each count.
  auto before = std::distance(fs::directory_iterator(site.data_directory() / "profiles"), fs::directory_iterator());
  auto answer = client.get("/api/profiles/" + identifier + "/probe");
  EXPECT_EQ(answer.status, GetParam().status);
  if (GetParam().status == 422) {
    auto json = answer.json();
    const auto& item = json.at("detail").at(0);
    EXPECT_EQ(item.at("type"), "string_pattern_mismatch");
    EXPECT_EQ(boost::json::serialize(item.at("loc")), R"(["path","profile_identifier"])");
    // The refused text is echoed as sent, so the upper-case identifier comes back in upper case
    // and not normalised.
    EXPECT_EQ(item.at("input").as_string(), identifier);
  } else {
    EXPECT_EQ(answer.body, GetParam().body);
  }
  auto after = std::distance(fs::directory_iterator(site.data_directory() / "profiles"), fs::directory_iterator());
  EXPECT_EQ(before, after);
}

// Lengths 31 and 33 surround the required 32, and a final "g" breaks the digits at the right
// length. Thirty-two "a" are valid hexadecimal, so that identifier passes the pattern, reaches the
// lookup and gets 404 instead of 422.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedIdentifier,
                         ::testing::Values(RefusedIdentifierCase{"UpperCaseDigitsOfAnExistingProfileAreNotServed",
                                                                 "{upper}", 422, ""},
                                           RefusedIdentifierCase{"ThirtyOneDigits", std::string(31, 'a'), 422, ""},
                                           RefusedIdentifierCase{"ThirtyThreeDigits", std::string(33, 'a'), 422, ""},
                                           RefusedIdentifierCase{"NotHexadecimal", std::string(31, 'a') + "g", 422, ""},
                                           RefusedIdentifierCase{"WellFormedButUnknownIs404", std::string(32, 'a'), 404,
                                                                 R"({"detail":"Élément introuvable."})"}),
                         [](const auto& info) { return info.param.name; });

TEST(ProfileServices, DeletedProfileAnswersLikeOneNeverCreated) {
  AppSite site(add_probe_routes);
  auto client = site.client();
  std::string identifier =
      std::string(client.post_json("/api/profiles", R"({"name":"Éphémère"})").json().at("identifier").as_string());
  // Probing before the deletion makes sure the repository is open by then, so the 404 below also
  // proves that an opened profile is not served after it is deleted.
  ASSERT_EQ(client.get("/api/profiles/" + identifier + "/probe").status, 200);
  ASSERT_EQ(client.request("DELETE", "/api/profiles/" + identifier).status, 204);
  auto answer = client.get("/api/profiles/" + identifier + "/probe");
  EXPECT_EQ(answer.status, 404);
  // These are the same bytes as for a well-formed identifier that no profile has, so the answer
  // does not tell the two cases apart.
  EXPECT_EQ(answer.body, R"({"detail":"Élément introuvable."})");
}

struct ErrorCase {
  std::string name;
  std::string target;
  int status;
  std::string body;
};

class ErrorAnswers : public ::testing::TestWithParam<ErrorCase> {};

// The type of the exception decides both the status and how much of its text is shown. Errors sent
// as 500 must be JSON as well, which the content type confirms.
TEST_P(ErrorAnswers, AreMadeByType) {
  AppSite site(add_probe_routes);
  auto answer = site.client().get(GetParam().target);
  EXPECT_EQ(answer.status, GetParam().status);
  EXPECT_EQ(answer.body, GetParam().body);
  EXPECT_EQ(answer.header("content-type"), "application/json");
}

// Only a DomainError passes its own message on, and an empty one stays empty instead of being
// replaced by a general text. The texts of the other types are swapped for fixed messages, so
// neither the identifier, the file name nor "secret details" reaches the client. InvalidValue is
// answered like an unexpected error, with 500 and not 422.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorAnswers,
    ::testing::Values(
        ErrorCase{"DomainErrorKeepsItsFrenchMessage", "/api/errors/domain", 422, R"({"detail":"Règle brisée."})"},
        ErrorCase{"EmptyDomainMessageStaysEmpty", "/api/errors/domain-empty", 422, R"({"detail":""})"},
        ErrorCase{"NotFoundHidesTheIdentifier", "/api/errors/missing-a", 404, R"({"detail":"Élément introuvable."})"},
        ErrorCase{"AnyNotFoundGivesTheSameBytes", "/api/errors/missing-b", 404, R"({"detail":"Élément introuvable."})"},
        ErrorCase{"MissingFileHidesTheName", "/api/errors/file", 404, R"({"detail":"Fichier introuvable."})"},
        ErrorCase{"OtherErrorsNeverLeakTheirText", "/api/errors/other", 500,
                  R"({"detail":"Erreur interne du serveur."})"},
        ErrorCase{"InvalidValueIsNoDomainError", "/api/errors/invalid", 500,
                  R"({"detail":"Erreur interne du serveur."})"}),
    [](const auto& info) { return info.param.name; });

TEST(ProfileServices, BaseUrlHasNoFinalSlash) {
  // Paths such as "/documents/..." are appended with their own leading slash, so a final slash
  // here would double it.
  EXPECT_EQ(api::get_base_url("0123456789abcdef0123456789abcdef"), "/api/profiles/0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace arborel
