// Writes into a data directory whose disk fills up: the answer is a French
// error, the profile reads back as it was, nothing written stays behind, and
// the same request succeeds once room is made. The data directory lives on a
// small tmpfs that the test mounts, so these tests need root; elsewhere they
// skip.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "desktop/child_process.hpp"
#include "importers/zip_maker.hpp"
#include "support/app_site.hpp"
#include "support/small_filesystem.hpp"
#include "support/temporary_directory.hpp"
#include "support/test_images.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t DISK_BYTES = 32 << 20;
const std::string DISK_FULL_BODY = boost::json::serialize(
    boost::json::object{{"detail", "Espace disque insuffisant : libérez de la place puis réessayez."}});

std::string read_sample(const std::string& name) {
  std::ifstream input(fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / name, std::ios::binary);
  std::stringstream content;
  content << input.rdbuf();
  return content.str();
}

// Reproducible bytes that no compression shrinks.
std::string noise_bytes(std::size_t size) {
  auto pixels = test::noise(size);
  return std::string(pixels.begin(), pixels.end());
}

// A GEDCOM archive of `persons` persons, each with one document of
// `document_bytes` bytes, beside `more` (level-0 records added to the file).
std::string archive_with_documents(int persons, std::size_t document_bytes, const std::string& more = "") {
  std::string gedcom = "0 HEAD\n1 SOUR ESSAI\n1 CHAR UTF-8\n";
  std::vector<test::ZipItem> items;
  for (int index = 1; index <= persons; ++index) {
    std::string name = "actes/acte" + std::to_string(index) + ".pdf";
    gedcom += "0 @P" + std::to_string(index) + "@ INDI\n1 NAME Jean" + std::to_string(index) +
              " /Acte/\n1 OBJE\n2 FILE " + name + "\n";
    items.push_back({name, noise_bytes(document_bytes)});
  }
  gedcom += more + "0 TRLR\n";
  items.insert(items.begin(), test::ZipItem{"arbre.ged", gedcom});
  return test::make_zip(items);
}

// The level-0 records of a sample file, between its header and its end.
std::string records_of(const std::string& gedcom) {
  auto start = gedcom.find("\n0 @");
  auto end = gedcom.rfind("0 TRLR");
  return gedcom.substr(start + 1, end - start - 1);
}

// One request that writes into the profile.
struct Write {
  std::string name;
  std::string method;
  std::string path;  // under the profile's prefix; {person} names the witness
  std::string field;
  std::string file_name;
  std::function<std::string()> content;
  std::uintmax_t free_bytes;  // left free when the request is sent
  int success_status;
};

void PrintTo(const Write& write, std::ostream* out) { *out << write.name; }

std::vector<Write> writes() {
  return {
      {"import_of_a_plain_file_fills_the_database", "POST", "/import/gedcom", "gedcom", "royal92.ged",
       [] { return read_sample("royal92.ged"); }, 256 << 10, 200},
      {"import_of_an_archive_fills_the_files", "POST", "/import/gedcom", "gedcom", "actes.zip",
       [] { return archive_with_documents(3, 96 << 10); }, 160 << 10, 200},
      {"import_of_an_archive_stores_its_files_then_fills_the_database", "POST", "/import/gedcom", "gedcom", "actes.zip",
       [] { return archive_with_documents(2, 16 << 10, records_of(read_sample("royal92.ged"))); }, 256 << 10, 200},
      {"photo_upload", "PUT", "/persons/{person}/photo", "photo", "portrait.png",
       [] { return test::make_png(256, 256, PNG_COLOR_TYPE_RGB, test::noise, 0); }, 64 << 10, 200},
      {"document_upload", "POST", "/persons/{person}/documents", "document", "acte.pdf",
       [] { return noise_bytes(200 << 10); }, 64 << 10, 201},
      {"document_upload_on_a_disk_without_a_free_page", "POST", "/persons/{person}/documents", "document", "acte.pdf",
       [] { return noise_bytes(16 << 10); }, 0, 201},
  };
}

// What can be read of the profile, and the files of the data directory.
struct Snapshot {
  std::string profiles;
  std::string graph;
  std::string witness;
  std::vector<std::string> files;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

void PrintTo(const Snapshot& snapshot, std::ostream* out) {
  *out << snapshot.profiles << "\n" << snapshot.graph << "\n" << snapshot.witness << "\n";
  for (const auto& file : snapshot.files) *out << file << "\n";
}

class FullDiskSite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.refusal();
    site_.emplace(disk_.path() / "data");
    profile_ = std::string(client().get("/api/profiles").json().at(0).at("identifier").as_string());
    auto created = send("POST", "/persons", R"({"first_name":"Jeanne","last_name":"Témoin"})");
    ASSERT_EQ(created.status, 201) << created.body;
    witness_ = std::string(created.json().at("person").at("identifier").as_string());
    auto document = upload("POST", "/persons/" + witness_ + "/documents", "document", "lettre.txt", "Chère Jeanne");
    ASSERT_EQ(document.status, 201) << document.body;
  }

  test::HttpClient& client() {
    if (!client_) client_.emplace(site_->port());
    return *client_;
  }
  test::HttpAnswer send(const std::string& method, const std::string& path, const std::string& json) {
    return client().request(method, "/api/profiles/" + profile_ + path, {{"content-type", "application/json"}}, json);
  }
  test::HttpAnswer upload(const std::string& method, const std::string& path, const std::string& field,
                          const std::string& file_name, const std::string& content) {
    auto [type, body] = test::multipart_body({{field, content, file_name, "application/octet-stream"}});
    return client().request(method, "/api/profiles/" + profile_ + path, {{"content-type", type}}, body);
  }
  test::HttpAnswer send(const Write& write, const std::string& content) {
    std::string path = write.path;
    if (auto at = path.find("{person}"); at != std::string::npos) path.replace(at, 8, witness_);
    return upload(write.method, path, write.field, write.file_name, content);
  }

  Snapshot snapshot() {
    Snapshot taken{client().get("/api/profiles").body,
                   client().get("/api/profiles/" + profile_ + "/graph").text(),
                   client().get("/api/profiles/" + profile_ + "/persons/" + witness_).text(),
                   {}};
    fs::path data = site_->data_directory();
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      if (!entry.is_directory()) taken.files.push_back(fs::relative(entry.path(), data).string());
    }
    std::sort(taken.files.begin(), taken.files.end());
    return taken;
  }

  // Stops the server and serves the same data directory again: what is read
  // afterwards comes from the disk.
  void restart() {
    client_.reset();
    site_->restart();
  }

  test::SmallFilesystem disk_{DISK_BYTES};
  std::optional<testing::AppSite> site_;
  std::optional<test::HttpClient> client_;
  std::string profile_;
  std::string witness_;
};

class FullDisk : public FullDiskSite, public ::testing::WithParamInterface<Write> {};

TEST_P(FullDisk, AnswersInFrenchChangesNothingAndWorksOnceThereIsRoom) {
  const Write& write = GetParam();
  const std::string content = write.content();
  Snapshot before = snapshot();

  disk_.leave_free(write.free_bytes);
  auto refused = send(write, content);
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(refused.text(), DISK_FULL_BODY);
  EXPECT_EQ(snapshot(), before);

  disk_.release();
  restart();
  Snapshot reopened = snapshot();
  EXPECT_EQ(reopened.profiles, before.profiles);
  EXPECT_EQ(reopened.graph, before.graph);
  EXPECT_EQ(reopened.witness, before.witness);

  auto accepted = send(write, content);
  EXPECT_EQ(accepted.status, write.success_status) << accepted.body;
  EXPECT_NE(snapshot(), reopened);
}

INSTANTIATE_TEST_SUITE_P(Writes, FullDisk, ::testing::ValuesIn(writes()),
                         [](const auto& info) { return info.param.name; });

// Persons created one by one until the disk refuses one: every person
// acknowledged before stays, the refused one leaves no trace, and creating
// works again once there is room.
TEST_F(FullDiskSite, PersonCreationsUntilTheDiskIsFull) {
  disk_.leave_free(64 << 10);
  const std::string source(4000, 's');
  std::vector<std::string> created;
  test::HttpAnswer refused;
  for (int attempt = 0; attempt < 2000 && refused.status == 0; ++attempt) {
    auto answer = send(
        "POST", "/persons",
        R"({"first_name":"Paul)" + std::to_string(attempt) + R"(","last_name":"Plein","source":")" + source + R"("})");
    if (answer.status == 201) {
      created.push_back(std::string(answer.json().at("person").at("identifier").as_string()));
    } else {
      refused = answer;
    }
  }
  ASSERT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(refused.text(), DISK_FULL_BODY);
  Snapshot full = snapshot();

  disk_.release();
  restart();
  EXPECT_EQ(snapshot().graph, full.graph);
  auto graph = client().get("/api/profiles/" + profile_ + "/graph").json();
  EXPECT_EQ(graph.at("persons").as_array().size(), created.size() + 1);
  EXPECT_EQ(send("POST", "/persons", R"({"first_name":"Paul","last_name":"Plein"})").status, 201);
}

// The graph editor copies the files of another graph into the tree: a disk
// that fills up ends the whole apply, rather than leaving the files out of a
// union reported as done.
TEST_F(FullDiskSite, EditorApplyThatCopiesFiles) {
  const std::string gedcom =
      "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Jean /Copie/\n1 OBJE\n2 FILE actes/acte.pdf\n0 TRLR\n";
  auto staged = upload("POST", "/edition/sources", "gedcom", "arbre.zip",
                       test::make_zip({{"arbre.ged", gedcom}, {"actes/acte.pdf", noise_bytes(200 << 10)}}));
  ASSERT_EQ(staged.status, 200) << staged.body;
  const std::string source = R"({"token":")" + std::string(staged.json().at("token").as_string()) + R"("})";
  auto matched = send("POST", "/edition/match", R"({"source":)" + source + "}");
  ASSERT_EQ(matched.status, 200) << matched.body;
  auto jean = std::string(matched.json().at("graph").at("persons").at(0).at("person").at("identifier").as_string());
  const std::string edition =
      R"({"target":"overwrite","unions":[{"source":)" + source + R"(,"kept":[")" + jean + R"("]}]})";
  Snapshot before = snapshot();

  disk_.leave_free(64 << 10);
  auto refused = send("POST", "/edition/apply", edition);
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(refused.text(), DISK_FULL_BODY);
  EXPECT_EQ(snapshot(), before);

  disk_.release();
  auto applied = send("POST", "/edition/apply", edition);
  ASSERT_EQ(applied.status, 200) << applied.body;
  auto page = client().get("/api/profiles/" + profile_ + "/persons/" + jean).json();
  EXPECT_EQ(page.at("documents").as_array().size(), 1u);
}

// An import refused for want of room gives that room back at once: the next
// writes that fit are stored without any room being made, and the program
// starts again on that disk, in browser mode, which writes a page there.
TEST_F(FullDiskSite, RefusedImportGivesItsRoomBack) {
  test::TemporaryDirectory scratch("arborel-full-disk");
  const fs::path generated = scratch.path() / "grand.ged";
  const std::string command = "python3 " + std::string(ARBOREL_SHARED_DIRECTORY) + "/tools/gen_gedcom.py 20000 " +
                              generated.string() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream input(generated, std::ios::binary);
  const std::string tree((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());

  disk_.leave_free(2 << 20);
  auto refused = upload("POST", "/import/gedcom", "gedcom", "grand.ged", tree);
  ASSERT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(refused.text(), DISK_FULL_BODY);

  auto photo = upload("PUT", "/persons/" + witness_ + "/photo", "photo", "portrait.png",
                      test::make_png(64, 64, PNG_COLOR_TYPE_RGB, test::noise, 0));
  EXPECT_EQ(photo.status, 200) << photo.body;
  auto document = upload("POST", "/persons/" + witness_ + "/documents", "document", "acte.pdf", noise_bytes(8 << 10));
  EXPECT_EQ(document.status, 201) << document.body;
  client_.reset();
  site_.reset();

  // The program itself on the same data directory, with a stand-in for the
  // system's browser opener.
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  testing_support::ChildOptions options;
  options.arguments = {(testing_support::build_directory() / "arborel-desktop").string(), "--browser", "--data-dir",
                       (disk_.path() / "data").string()};
  const char* path = std::getenv("PATH");
  options.environment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  options.environment["HOME"] = scratch.path().string();
  options.output_directory = scratch.path();
  testing_support::ChildProcess launcher(options);
  EXPECT_TRUE(launcher.wait_for_error_text("(Ctrl+C pour arrêter).\n", std::chrono::seconds(60)))
      << launcher.standard_error();
  launcher.send(SIGINT);
  EXPECT_EQ(launcher.wait(std::chrono::seconds(30)), 0) << launcher.standard_error();
}

}  // namespace
}  // namespace arborel
