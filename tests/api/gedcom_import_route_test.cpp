/*
 * Uploads GEDCOM files and archives to the import route and checks the report, the refusals and
 * the number of persons the profile then holds. The fixture serves a fresh site for each test, and
 * upload() wraps a content in the multipart form that the route reads. Tests that need another
 * form field or several clients build their request themselves. Since a profile refuses a content
 * it has already imported, a test that imports the same text twice with success needs a second
 * profile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "support/app_site.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line endings and zip bytes arrive unchanged. A sample that cannot
// be opened gives an empty string, which then shows as a failed status in the calling test.
std::string read_sample(const std::string& name) {
  std::ifstream input(fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / name, std::ios::binary);
  std::stringstream content;
  content << input.rdbuf();
  return content.str();
}

class ImportRoute : public ::testing::Test {
 protected:
  // An empty `profile` stands for the fixture's own. The content type returned with the body
  // carries the boundary that separates its parts, so the two must be sent together.
  test::HttpAnswer upload(const std::string& content, const std::string& file_name, std::string profile = "") {
    if (profile.empty()) profile = profile_;
    auto [type, body] = test::multipart_body({{"gedcom", content, file_name, "application/octet-stream"}});
    return client_.request("POST", "/api/profiles/" + profile + "/import/gedcom", {{"content-type", type}}, body);
  }

  testing::AppSite site_;
  test::HttpClient client_ = site_.client();
  std::string profile_ = std::string(client_.get("/api/profiles").json().as_array()[0].at("identifier").as_string());
};

TEST_F(ImportRoute, PlainFileAnswersTheReportAndIsNotImportedTwice) {
  auto answer = upload(read_sample("bach.ged"), "bach.ged");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto report = answer.json().as_object();
  std::vector<std::string> keys;
  for (const auto& entry : report) keys.emplace_back(entry.key());
  // Compares the keys in order as well as by name: a report field added, removed or moved has to
  // be changed here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "persons", "events", "parent_links", "unions",
                                            "unknown_first_names", "unknown_last_names", "deceased_without_date",
                                            "without_any_date", "approximate_dates", "media", "missing_media", "ages",
                                            "kept", "ignored", "warnings"}));
  EXPECT_EQ(report.at("persons").as_int64(), 33);
  EXPECT_TRUE(report.at("kept").is_object());
  EXPECT_TRUE(report.at("ignored").is_object());
  EXPECT_EQ(client_.get("/api/profiles").json().as_array()[0].at("person_count").as_int64(), 33);

  // Only the file name differs, so the refusal cannot rest on the name. The message is compared up
  // to the opening of its date, which changes from run to run.
  auto again = upload(read_sample("bach.ged"), "autre-nom.ged");
  EXPECT_EQ(again.status, 422);
  EXPECT_TRUE(std::string(again.json().at("detail").as_string())
                  .starts_with("Ce fichier a déjà été importé dans ce profil (le "));
}

// A double click on "Importer": two uploads of one file at once answer one
// report and one French refusal, never a server error.
TEST_F(ImportRoute, SameFileUploadedTwiceAtOnceAnswersOneReportAndOneRefusal) {
  // Long enough to convert that both uploads pass the look before the
  // conversion while the other one is still converting.
  const std::string content = read_sample("royal92.ged");
  auto [type, body] = test::multipart_body({{"gedcom", content, "royal92.ged", "application/octet-stream"}});
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<test::HttpAnswer> answers(2);
  std::latch start(2);
  std::vector<std::thread> uploads;
  for (auto& answer : answers) {
    uploads.emplace_back([&, type = type, body = body] {
      auto client = site_.client();
      // Each thread makes its client first and then waits for the other, so the two requests leave
      // together.
      start.arrive_and_wait();
      answer = client.request("POST", "/api/profiles/" + profile_ + "/import/gedcom", {{"content-type", type}}, body);
    });
  }
  for (auto& upload : uploads) upload.join();
  // Either upload may win; sorting by status puts the 200 first whichever it was.
  std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.status < b.status; });
  ASSERT_EQ(answers[0].status, 200) << answers[0].body.substr(0, 300);
  ASSERT_EQ(answers[1].status, 422) << answers[1].body.substr(0, 300);
  EXPECT_TRUE(std::string(answers[1].json().at("detail").as_string())
                  .starts_with("Ce fichier a déjà été importé dans ce profil (le "))
      << answers[1].body;
  // The file's persons are counted once; a second import getting through would give 6020.
  EXPECT_EQ(client_.get("/api/profiles").json().as_array()[0].at("person_count").as_int64(), 3010);
}

TEST_F(ImportRoute, ZipArchiveWithItsMediaWhateverItsName) {
  // The archive is sent under a .ged name, so it has to be recognized by its content.
  auto answer = upload(read_sample("bourbon.zip"), "bourbon.ged");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json().at("persons").as_int64(), 303);
  EXPECT_GT(answer.json().at("media").as_int64(), 0);
}

TEST_F(ImportRoute, SourceFallsBackOnTheFileName) {
  // This header names no source, so the report takes the file name without its folder and last
  // extension: "dossier/famille.dupont.ged" gives "famille.dupont". With no file name either, it
  // gives "import".
  const std::string plain = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Jean /Dupont/\n0 TRLR\n";
  auto named = upload(plain, "dossier/famille.dupont.ged");
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json().at("source"), "famille.dupont");
  // A second profile, because the first would refuse the same content as already imported.
  auto other = client_.post_json("/api/profiles", R"({"name":"Autre"})").json();
  auto unnamed = upload(plain, "", std::string(other.at("identifier").as_string()));
  ASSERT_EQ(unnamed.status, 200) << unnamed.body;
  EXPECT_EQ(unnamed.json().at("source"), "import");
}

TEST_F(ImportRoute, RefusalsLeaveTheProfileAsItWas) {
  // An empty detail means that the status alone is checked.
  struct Case {
    std::string name;
    std::string content;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"no_head", "0 @I1@ INDI\n1 NAME Jean /Dupont/\n0 TRLR\n", ""},
      {"bad_line", "0 HEAD\n0 @I1@ INDI\nnot a line\n0 TRLR\n", "Ligne GEDCOM 3 illisible."},
      {"archive_without_gedcom",
       std::string("PK\x03\x04", 4) + std::string(100, 'x') + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       "Cette archive ne contient aucun fichier GEDCOM (.ged)."},
  };
  for (const auto& test : cases) {
    auto answer = upload(test.content, test.name + ".ged");
    EXPECT_EQ(answer.status, 422) << test.name << " " << answer.body;
    if (!test.detail.empty()) {
      EXPECT_EQ(answer.json().at("detail").as_string(), test.detail) << test.name;
    }
  }
  // bad_line has a person before its faulty third line, so a count of zero also shows that nothing
  // read before an error is kept.
  EXPECT_EQ(client_.get("/api/profiles").json().as_array()[0].at("person_count").as_int64(), 0);
  EXPECT_EQ(upload("0 HEAD\n0 TRLR\n", "x.ged", std::string(32, 'a')).status, 404);
  // The form lacks the "gedcom" part, which is answered with a list of validation errors instead
  // of one French message.
  auto [type, body] = test::multipart_body({{"autre", "x"}});
  auto missing =
      client_.request("POST", "/api/profiles/" + profile_ + "/import/gedcom", {{"content-type", type}}, body);
  EXPECT_EQ(missing.status, 422);
  EXPECT_TRUE(missing.json().at("detail").is_array());
}

}  // namespace
}  // namespace arborel
