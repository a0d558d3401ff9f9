/*
 * Builds the whole application on temporary folders and checks it from outside, through HTTP
 * requests and the files it leaves. Most tests take a ready AppSite and its client; those that
 * need their own settings or folders call create_application themselves and run the result in a
 * ServerThread. There the folders must be filled before the build, since part of what is served is
 * settled at that moment. The factory tests also change the process environment and working
 * directory, and put both back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/application.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/sqlite.hpp"
#include "support/app_site.hpp"
#include "support/openapi_lint.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;
using testing::AppSite;
using testing::write_file;

// The test page once its placeholders are filled in. The version is written out literally here and
// in the health and API description tests, so a new version has to be changed in all of them.
const std::string EXPECTED_PAGE = "<h1>Arborel 0.16.0</h1><p>0.16.0</p>";

// The client offers gzip, yet the 34-byte body must come back as it is, because compression starts
// at 1000 bytes.
TEST(Health, AnswersStatusAndVersionUncompressed) {
  AppSite site;
  auto client = site.client();
  auto answer = client.get("/api/health", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"status":"ok","version":"0.16.0"})");
  EXPECT_EQ(answer.header("content-type"), "application/json");
  EXPECT_FALSE(answer.has_header("content-encoding"));
}

TEST(Page, EveryPlaceholderIsReplacedAtEachRequest) {
  AppSite site;
  auto client = site.client();
  auto answer = client.get("/");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, EXPECTED_PAGE);
  EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.header("cache-control"), "no-cache");

  // Edited while the server runs: shown at the next request.
  write_file(site.static_folder() / "index.html", "<p>sans marque</p>");
  // A page with no placeholder in it passes through unchanged, which also shows that the earlier
  // page was not kept in memory.
  EXPECT_EQ(client.get("/").body, "<p>sans marque</p>");
}

// The same server answers throughout: removing the page gives a 404 with a JSON detail, and
// writing it again brings the page back with no restart.
TEST(Page, MissingPageIsAMissingFileUntilPutBack) {
  AppSite site;
  auto client = site.client();
  fs::remove(site.static_folder() / "index.html");
  auto missing = client.get("/");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"detail":"Fichier introuvable."})");
  write_file(site.static_folder() / "index.html", "{{ARBOREL_VERSION}}!");
  auto back = client.get("/");
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body, "0.16.0!");
}

TEST(Page, PageThatIsNotUtf8IsABareServerError) {
  AppSite site;
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the page cannot be read as text. The
  // client gets the general error body, with nothing about the cause.
  write_file(site.static_folder() / "index.html", "<p>\xff\xfe</p>");
  auto answer = site.client().get("/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"detail":"Internal Server Error"})");
}

// The same file has two addresses: "/" fills in the placeholders, while the one under "/static"
// must give the bytes on the disk, placeholders included.
TEST(Page, PageUnderStaticComesUnchangedAndRevalidates) {
  AppSite site;
  auto client = site.client();
  auto first = client.get("/static/index.html");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, testing::TEST_PAGE);
  EXPECT_EQ(first.header("cache-control"), "no-cache");
  // Stops here if the tag is missing, since the next request sends it back to the server.
  ASSERT_TRUE(first.has_header("etag"));

  auto again = client.get("/static/index.html", {{"if-none-match", first.header("etag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(again.header("cache-control"), "no-cache");

  // Only the date is sent this time, so the 304 cannot come from the entity tag.
  auto by_date = client.get("/static/index.html", {{"if-modified-since", first.header("last-modified")}});
  EXPECT_EQ(by_date.status, 304);
  EXPECT_EQ(by_date.header("cache-control"), "no-cache");

  // Not a file answer: the framework's own, without the header.
  auto missing = client.get("/static/nothing.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.has_header("cache-control"));
}

// One request and what is expected of it: accepts_gzip decides whether the header is sent,
// compressed whether the answer must be gzip. The name becomes part of the test's name, so it must
// be unique and hold only letters, digits or underscores.
struct GzipCase {
  std::string name;
  std::string target;
  bool accepts_gzip;
  bool compressed;
};

// One site for every case: filling it costs a few profile databases.
class Compression : public ::testing::TestWithParam<GzipCase> {
 protected:
  static void SetUpTestSuite() {
    site_ = std::make_unique<AppSite>();
    // The two files stand on either side of the threshold: 1000 bytes must be compressed, 999 must
    // not.
    write_file(site_->static_folder() / "at.css", std::string(1000, 'a'));
    write_file(site_->static_folder() / "below.css", std::string(999, 'b'));
    auto client = site_->client();
    // A listing above the threshold: enough profiles with long names.
    for (int i = 0; i < 8; ++i) {
      // Each name takes 76 bytes in UTF-8 (15 for the words, 1 for the digit, 60 for the padding),
      // so the eight give 608 bytes. The other fields of the listing carry it past 1000; shorter
      // names or fewer profiles could drop it below.
      client.post_json("/api/profiles",
                       R"({"name":"Profil numéro )" + std::to_string(i) + std::string(60, 'x') + "\"}");
    }
  }
  // Stops the shared site when the suite ends; as a static member it would otherwise live until
  // the program exits.
  static void TearDownTestSuite() { site_.reset(); }
  static inline std::unique_ptr<AppSite> site_;
};

// Asks for the target twice, once with the case's headers and once without any. The second answer
// must be plain and serves as the reference for the decoded text of the first, so a compressed
// answer is checked for its content too.
TEST_P(Compression, FromOneThousandBytesWhenAccepted) {
  auto client = site_->client();
  std::vector<std::pair<std::string, std::string>> headers;
  if (GetParam().accepts_gzip) headers.emplace_back("accept-encoding", "gzip, deflate");
  auto answer = client.get(GetParam().target, headers);
  ASSERT_EQ(answer.status, 200);
  // Comparing two booleans covers both directions: a missing compression fails, and so does an
  // unwanted one.
  EXPECT_EQ(answer.header("content-encoding") == "gzip", GetParam().compressed);
  auto plain = client.get(GetParam().target);
  EXPECT_FALSE(plain.has_header("content-encoding"));
  EXPECT_EQ(answer.text(), plain.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Compression,
    ::testing::Values(GzipCase{"FileAtTheThresholdIsCompressed", "/static/at.css", true, true},
                      GzipCase{"FileJustBelowStaysPlain", "/static/below.css", true, false},
                      GzipCase{"FileWithoutAcceptEncodingStaysPlain", "/static/at.css", false, false},
                      GzipCase{"LargeJsonListingIsCompressed", "/api/profiles", true, true},
                      GzipCase{"LargeJsonWithoutAcceptEncodingStaysPlain", "/api/profiles", false, false},
                      GzipCase{"SmallJsonStaysPlain", "/api/health", true, false}),
    [](const auto& info) { return info.param.name; });

// The fresh folder holds no front end, so the build itself must throw, before any server could
// start without its pages.
TEST(Factory, MissingStaticFolderFailsTheBuild) {
  auto root = testing::fresh_directory("nostatic");
  EXPECT_THROW(
      create_application(StorageSettings{root / "data"}, nullptr, security::SecuritySettings{}, root / "program"),
      InvalidValue);
  fs::remove_all(root);
}

// Covers both sides of the rule. A folder that appears after the build is not served and the
// request ends in the general 404, while one that is there before the build is.
TEST(Factory, AssetsAreMountedOnlyWhenTheFolderExistedAtBuild) {
  {
    AppSite site;
    write_file(site.program_directory() / "assets" / "late.png", "png");  // after the build
    auto answer = site.client().get("/assets/late.png");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, R"({"detail":"Not Found"})");
  }
  auto root = testing::fresh_directory("assets");
  write_file(root / "program" / "arborel" / "static" / "index.html", "page");
  write_file(root / "program" / "assets" / "logo.svg", "<svg/>");
  auto application =
      create_application(StorageSettings{root / "data"}, nullptr, security::SecuritySettings{}, root / "program");
  {
    // The inner block ends the client, then the server, before the folder they read from is
    // removed.
    web::ServerThread server(application);
    test::HttpClient client(server.port());
    auto answer = client.get("/assets/logo.svg");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<svg/>");
    EXPECT_FALSE(answer.has_header("cache-control"));
  }
  fs::remove_all(root);
}

// Sets one environment variable for the life of the guard.
class ScopedVariable {
 public:
  // The old value is copied before the variable is changed, because the text that getenv points to
  // may not survive the setenv that follows.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was not set before is removed rather than left empty, since a program can tell
  // the two apart.
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// Passes neither storage settings, geocoder nor security settings, so the factory has to find or
// choose all three. The data folder must be the one named in the environment, and the geocoder the
// Nominatim one with its usual address.
TEST(Factory, WithoutSettingsReadsTheEnvironment) {
  auto root = testing::fresh_directory("environment");
  write_file(root / "program" / "arborel" / "static" / "index.html", "page");
  // The guards must come before the build, which reads the variables, and they last to the end of
  // the test. They also keep the values of the developer's own shell out of it.
  ScopedVariable data("ARBOREL_DATA_DIRECTORY", (root / "from-environment").string());
  ScopedVariable hosts("ARBOREL_ALLOWED_HOSTS", "");
  ScopedVariable token("ARBOREL_ACCESS_TOKEN", "");
  auto application = create_application(std::nullopt, nullptr, std::nullopt, root / "program");
  EXPECT_TRUE(fs::exists(root / "from-environment" / "profiles.sqlite3"));
  auto geocoder = application->state().get<Geocoder>(api::GEOCODER_STATE);
  // The cast gives null for any other kind of geocoder, hence the assertion before the pointer is
  // used.
  auto* nominatim = dynamic_cast<NominatimGeocoder*>(geocoder.get());
  ASSERT_NE(nominatim, nullptr);
  EXPECT_EQ(nominatim->url(), NOMINATIM_URL);
  fs::remove_all(root);
}

// Storage settings are given but security settings are not, so only the latter are read from the
// environment. The absent data folder shows that they are checked before the storage creates
// anything.
TEST(Factory, InvalidSecurityEnvironmentStopsBeforeAnythingIsOpened) {
  auto root = testing::fresh_directory("badenvironment");
  write_file(root / "program" / "arborel" / "static" / "index.html", "page");
  ScopedVariable hosts("ARBOREL_ALLOWED_HOSTS", "*");
  ScopedVariable token("ARBOREL_ACCESS_TOKEN", "");
  EXPECT_THROW(create_application(StorageSettings{root / "data"}, nullptr, std::nullopt, root / "program"),
               InvalidValue);
  EXPECT_FALSE(fs::exists(root / "data"));
  fs::remove_all(root);
}

TEST(Factory, GivenSettingsAndGeocoderReadNoEnvironment) {
  auto root = testing::fresh_directory("given");
  write_file(root / "program" / "arborel" / "static" / "index.html", "page");
  // Both variables are traps: the first would create a folder in the wrong place, the second would
  // make the build throw.
  ScopedVariable data("ARBOREL_DATA_DIRECTORY", (root / "not-this-one").string());
  ScopedVariable hosts("ARBOREL_ALLOWED_HOSTS", "*");  // invalid: would throw if read
  auto geocoder = std::make_shared<NominatimGeocoder>("http://127.0.0.1:9/search");
  auto application =
      create_application(StorageSettings{root / "data"}, geocoder, security::SecuritySettings{}, root / "program");
  EXPECT_FALSE(fs::exists(root / "not-this-one"));
  EXPECT_TRUE(fs::exists(root / "data" / "profiles.sqlite3"));
  // Shared pointers compare by address, so this demands the very geocoder that was passed, not an
  // equal one.
  EXPECT_EQ(application->state().get<Geocoder>(api::GEOCODER_STATE), geocoder);
  fs::remove_all(root);
}

TEST(Factory, FrontEndIsFoundBesideTheProgramNotTheWorkingDirectory) {
  // The build copies the front end beside its programs, this test's included.
  fs::path folder = static_directory();
  EXPECT_EQ(folder, executable_directory() / "arborel" / "static");
  ASSERT_TRUE(fs::exists(folder / "index.html")) << folder;
  auto root = testing::fresh_directory("realpage");
  auto previous = fs::current_path();
  // The build runs from an empty folder, where a front end looked up relative to the working
  // directory would not be found. The program directory is left to its default for the same
  // reason.
  fs::current_path(root);
  auto application = create_application(StorageSettings{root / "data"}, nullptr, security::SecuritySettings{});
  // Restored before the requests, so the pages are also served after the working directory has
  // changed again.
  fs::current_path(previous);
  web::ServerThread server(application);
  test::HttpClient client(server.port());
  auto page = client.get("/");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("0.16.0"), std::string::npos);
  EXPECT_EQ(page.body.find("{{ARBOREL_VERSION}}"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/docs\""), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/redoc\""), std::string::npos);
  EXPECT_EQ(client.get("/docs").status, 200);
  fs::remove_all(root);
}

// The first step throws a runtime_error and the second a logic_error. Neither type derives from
// the other, so if the second failure were reported instead, it would escape the catch below and
// fail the test.
TEST(Shutdown, EveryStepRunsAndTheFirstFailureIsReported) {
  std::vector<std::string> ran;
  try {
    run_every_step({[&] {
                      ran.push_back("first");
                      throw std::runtime_error("first failed");
                    },
                    [&] {
                      ran.push_back("second");
                      throw std::logic_error("second failed");
                    },
                    [&] { ran.push_back("third"); }});
    FAIL() << "no failure reported";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first failed");
  }
  // The third step comes after two failures and must still have run, in its place.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_NO_THROW(run_every_step({[] {}, [] {}}));
}

TEST(Shutdown, StoppingTheServerClosesTheProfiles) {
  AppSite site;
  // Taken before the stop: this shared pointer keeps the manager alive, so the call at the end
  // reaches a closed manager and not a destroyed one.
  auto profiles = site.application().state().get<storage::ProfileManager>(api::PROFILES_STATE);
  auto client = site.client();
  ASSERT_EQ(client.get("/api/profiles").status, 200);  // opens a profile database
  site.stop();
  EXPECT_THROW(profiles->list_profiles(), storage::SqliteError);
}

TEST(Storage, DatabaseHeldByAnotherProgramAnswers503AndStoresNothing) {
  // The assistant keeps the profile's write lock past the server's wait: the
  // request gets a French answer that says to try again, not a bare 500.
  AppSite site;
  auto client = site.client();
  const std::string profile(client.get("/api/profiles").json().at(0).at("identifier").as_string());
  const std::string persons = "/api/profiles/" + profile + "/persons";
  const std::string person = R"({"first_name":"Jeanne","last_name":"Martin"})";
  // The first person is stored while no one else holds the database, so the later refusal can only
  // come from the lock.
  ASSERT_EQ(client.post_json(persons, person).status, 201);  // opens the database
  storage::Connection assistant(site.data_directory() / "profiles" / profile / "arborel.sqlite3");
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing a row. The server's next
  // write then waits for as long as it allows, and so does this test.
  assistant.execute_script("BEGIN IMMEDIATE");

  auto refused = client.post_json(persons, person);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, boost::json::serialize(boost::json::object{{"detail", DATABASE_BUSY_MESSAGE}}));

  assistant.rollback();
  // The total of 1 is the person stored before the lock: the refused request left nothing. Sending
  // the same request again then succeeds, so the refusal has not spoiled the server's own
  // connection.
  EXPECT_EQ(client.get(persons).json().at("total").as_int64(), 1);
  EXPECT_EQ(client.post_json(persons, person).status, 201);
}

TEST(ApiDescription, ListsTheHealthAndProfileRoutes) {
  AppSite site;
  auto answer = site.client().get("/openapi.json");
  ASSERT_EQ(answer.status, 200);
  // Held as a separate object because the references taken further down point into it until the
  // end of the test.
  auto document = answer.json().as_object();
  EXPECT_EQ(document.at("openapi"), "3.1.0");
  EXPECT_EQ(document.at("info").at("title"), "Arborel");
  EXPECT_EQ(document.at("info").at("version"), "0.16.0");
  std::vector<std::string> paths;
  // Boost.JSON keeps the keys in the order of the text, so comparing the lists checks the order of
  // the routes as well as their names. A new route has to be added here at its exact place.
  for (const auto& entry : document.at("paths").as_object()) paths.emplace_back(entry.key());
  const std::string family = "/api/profiles/{profile_identifier}";
  // The routers in their fixed order, each with its routes as declared.
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/profiles",
                                             family,
                                             family + "/import/gedcom",
                                             family + "/export/gedcom",
                                             family + "/persons",
                                             family + "/persons/{identifier}",
                                             family + "/persons/{identifier}/photo",
                                             family + "/persons/{identifier}/documents",
                                             family + "/documents/{identifier}/file",
                                             family + "/documents/{identifier}",
                                             family + "/persons/{child_identifier}/parents",
                                             family + "/persons/{child_identifier}/parents/{parent_identifier}",
                                             family + "/unions",
                                             family + "/unions/{identifier}",
                                             family + "/kinship",
                                             family + "/persons/{person_identifier}/events",
                                             family + "/events/{identifier}",
                                             family + "/graph",
                                             family + "/graph/tree/{identifier}",
                                             family + "/map",
                                             family + "/map/places/geocode",
                                             family + "/map/places",
                                             family + "/overview",
                                             family + "/suggestions/{kind}",
                                             family + "/root",
                                             family + "/review",
                                             family + "/edition/sources",
                                             family + "/edition/match",
                                             family + "/edition/preview",
                                             family + "/edition/apply",
                                             family + "/anomalies",
                                             family + "/anomalies/ignore",
                                             family + "/anomalies/restore",
                                             family + "/completeness",
                                             "/api/health"}));
  // at() throws on a missing key, so a renamed route or field fails the test at that lookup.
  const auto& tree = document.at("paths").at(family + "/graph/tree/{identifier}").at("get");
  EXPECT_EQ(tree.at("description"), "Return the persons around ``identifier`` for the tree view.");
  EXPECT_EQ(boost::json::serialize(tree.at("tags")), R"(["graph"])");
  const auto& health = document.at("paths").at("/api/health").at("get").as_object();
  EXPECT_EQ(health.at("description"), "Tell the front end that the server is up.");
  // A route without a tag must lack the key altogether, not carry an empty list.
  EXPECT_FALSE(health.contains("tags"));
  const auto& update = document.at("paths").at("/api/profiles/{profile_identifier}").at("put").as_object();
  EXPECT_EQ(boost::json::serialize(update.at("tags")), R"(["profiles"])");
  EXPECT_EQ(update.at("parameters").at(0).at("description"), "Identifiant du profil");
  const auto& schemas = document.at("components").at("schemas").as_object();
  EXPECT_EQ(schemas.at("ProfileSchema").at("properties").at("updated_at").at("description"),
            "Dernière création ou modification d'une personne");
  EXPECT_TRUE(schemas.contains("HealthResponse"));
  EXPECT_TRUE(schemas.contains("ProfileInput"));
}

// The test above checks chosen entries; this one hands the whole text to a validator, with a
// scratch folder to work in.
TEST(ApiDescription, IsAValidOpenApiDocument) {
  AppSite site;
  auto answer = site.client().get("/openapi.json");
  ASSERT_EQ(answer.status, 200);
  auto directory = testing::fresh_directory("openapi");
  test::expect_valid_openapi_document(directory, answer.body);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace arborel

namespace arborel {
namespace {

// The four targets take different ways through the application: an API route, the filled-in page,
// a static file and an address that does not exist. The headers must be on each of them.
TEST(Security, EveryAnswerPassesTheSecurityLayer) {
  AppSite site;
  auto client = site.client();
  for (const std::string& target : std::vector<std::string>{"/api/health", "/", "/static/index.html", "/nothing"}) {
    auto answer = client.get(target);
    EXPECT_EQ(answer.header("x-content-type-options"), "nosniff") << target;
    EXPECT_EQ(answer.header("x-frame-options"), "DENY") << target;
  }
  // A request under a foreign host name is refused with 400, yet the refusal itself must carry the
  // security headers too.
  auto refused = client.get("/api/health", {{"host", "evil.example"}, {"accept-encoding", "gzip"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"detail":"Adresse non autorisée pour ce serveur Arborel."})");
  EXPECT_EQ(refused.header("x-frame-options"), "DENY");
}

TEST(Security, GivenTokenIsRequired) {
  auto root = testing::fresh_directory("token");
  write_file(root / "program" / "arborel" / "static" / "index.html", "page");
  // Built by hand because the token has to be in the settings at the build. The loopback host
  // names are allowed, so the client's requests get as far as the token check.
  auto application = create_application(
      StorageSettings{root / "data"}, nullptr,
      security::SecuritySettings(security::loopback_host_names(), std::string(24, 'k')), root / "program");
  {
    web::ServerThread server(application);
    test::HttpClient client(server.port());
    EXPECT_EQ(client.get("/api/health").status, 401);
    // The token given in the address is answered with a redirect, not with the health answer
    // itself; the same address without it gets a 401.
    EXPECT_EQ(client.get("/api/health?access=" + std::string(24, 'k')).status, 303);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace arborel
