// Long writes killed dead (SIGKILL) in their middle: the real server runs as
// a child process that kills itself at a named point of the write
// (ARBOREL_CRASH_POINT); after a restart each profile holds exactly what it
// held before the write (or after it, for a write that had committed), no
// file that the write had placed is left, and a file that the outside
// assistant placed without recording it is kept.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "arborel/base/crash_point.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/storage/sqlite.hpp"
#include "desktop/child_process.hpp"
#include "importers/zip_maker.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"
#include "support/test_images.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

constexpr auto SERVER_LIMIT = std::chrono::seconds(120);
constexpr int KILLED = 128 + SIGKILL;
// A name the outside assistant gave a file it has placed and not recorded yet.
const std::string ASSISTANT_FILE = "0123456789abcdef0123456789abcdef.pdf";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The bare server of the application on `data`, in a child process that dies
// at `crash_point` when one is named.
class ServerRun {
 public:
  ServerRun(const fs::path& data, const fs::path& temporary, const fs::path& output,
            const std::optional<std::string>& crash_point) {
    fs::create_directories(output);
    fs::create_directories(temporary);
    testing_support::ChildOptions options;
    options.arguments = {(testing_support::build_directory() / "arborel-serve").string(), data.string()};
    options.environment[std::string(CRASH_POINT_VARIABLE)] = crash_point;
    options.environment["TMPDIR"] = temporary.string();
    options.output_directory = output;
    process_.emplace(options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::istringstream announced(process_->standard_output());
      int value = 0;
      if (announced >> value) port_ = static_cast<unsigned short>(value);
      if (process_->wait(std::chrono::milliseconds(0))) break;
    }
    if (port_ == 0) throw std::runtime_error("the server did not start: " + process_->standard_error());
  }

  unsigned short port() const { return port_; }

  // Sends a request that the server never answers because it dies meanwhile;
  // true when it died by SIGKILL.
  bool dies_on(const std::function<void(HttpClient&)>& request) {
    try {
      HttpClient client(port_);
      request(client);
    } catch (const std::exception&) {
      // The connection went with the process.
    }
    return process_->wait(SERVER_LIMIT) == KILLED;
  }

  // Kills the server dead, as a power cut would.
  void kill() {
    process_->send(SIGKILL);
    process_->wait(SERVER_LIMIT);
  }

  // Stops the server as the desktop program does, and waits for its end.
  void stop() {
    process_->send(SIGTERM);
    process_->wait(SERVER_LIMIT);
  }

 private:
  std::optional<testing_support::ChildProcess> process_;
  unsigned short port_ = 0;
};

// Every row of every table of a database, one text: two equal dumps are two
// equal trees, stored import records and settings included.
std::string database_dump(const fs::path& database) {
  storage::Connection connection(database);
  std::string dump;
  for (const auto& table :
       connection.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                        "ORDER BY name")) {
    const std::string& name = storage::text(table[0]);
    std::vector<std::string> rows;
    for (const auto& row : connection.query("SELECT * FROM \"" + name + "\"")) {
      std::string line;
      for (std::size_t column = 0; column < row.size(); ++column) {
        std::visit(
            [&](const auto& value) {
              using Value = std::decay_t<decltype(value)>;
              if constexpr (std::is_same_v<Value, std::monostate>) {
                line += "NULL";
              } else if constexpr (std::is_same_v<Value, std::string>) {
                line += "'" + value + "'";
              } else {
                line += std::to_string(value);
              }
            },
            row[column]);
        line += '|';
      }
      rows.push_back(std::move(line));
    }
    std::sort(rows.begin(), rows.end());
    dump += "[" + name + "] " + std::to_string(rows.size()) + "\n";
    for (const auto& row : rows) dump += row + "\n";
  }
  connection.close();
  return dump;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    names.insert(entry->path().filename().string());
  }
  return names;
}

// Every file that the tree's records name (photos and documents).
std::set<std::string> recorded_files(const fs::path& database) {
  storage::Connection connection(database);
  std::set<std::string> names;
  for (const auto& row : connection.query("SELECT photo_file_name FROM persons WHERE photo_file_name IS NOT NULL "
                                          "UNION SELECT file_name FROM documents")) {
    names.insert(storage::text(row[0]));
  }
  connection.close();
  return names;
}

// A data directory with one profile holding a person with a document, and
// an unrecorded file of the assistant in its store.
class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::ProfileManager profiles(data());
    profile_ = profiles.list_profiles().front().identifier;
    std::istringstream seed(test::make_zip({
        {"depart.ged", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Jeanne /Départ/\n1 OBJE\n2 FILE acte.txt\n0 TRLR\n"},
        {"acte.txt", "acte de naissance"},
    }));
    importers::gedcom::import_gedcom_file(seed, *profiles.repository(profile_), *profiles.file_store(profile_),
                                          "depart");
    profiles.close();
    std::ofstream(files() / ASSISTANT_FILE) << "%PDF-1.4 placed by the assistant";
  }

  fs::path data() const { return directory_.path() / "data"; }
  // The servers' temporary directory.
  fs::path temporary() const { return directory_.path() / "tmp"; }
  fs::path profile_directory(const std::string& identifier) const { return data() / "profiles" / identifier; }
  fs::path database() const { return profile_directory(profile_) / "arborel.sqlite3"; }
  fs::path files() const { return profile_directory(profile_) / "files"; }

  std::unique_ptr<ServerRun> start(const std::optional<std::string>& crash_point = std::nullopt) {
    return std::make_unique<ServerRun>(data(), temporary(), directory_.path() / ("run-" + std::to_string(runs_++)),
                                       crash_point);
  }

  // Restarts the server, lists the profiles (which opens each one) and
  // stops it again; returns the listing.
  boost::json::array restart_and_list() {
    auto server = start();
    HttpClient client(server->port());
    auto answer = client.get("/api/profiles");
    EXPECT_EQ(answer.status, 200) << answer.body;
    server->stop();
    return answer.json().as_array();
  }

  // The journals left beside the profile's database.
  std::set<std::string> journals(const std::string& identifier) const {
    std::set<std::string> found;
    for (const auto& name : names_in(profile_directory(identifier))) {
      if (name.ends_with(".journal")) found.insert(name);
    }
    return found;
  }

  test::TemporaryDirectory directory_{"arborel-crash"};
  std::string profile_;
  int runs_ = 0;
};

// ---------------------------------------------------------------------------
// A 100,000-person import of a zip archive with five documents.

// The generated tree, its first five persons each given a document of the
// archive.
std::string large_archive(const fs::path& scratch) {
  fs::path generated = scratch / "large.ged";
  std::string command = "python3 " + std::string(ARBOREL_SHARED_DIRECTORY) + "/tools/gen_gedcom.py 100000 " +
                        generated.string() + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gen_gedcom.py failed");
  std::string text = read_file(generated);
  static const std::regex INDIVIDUAL("0 @I[0-9]+@ INDI\n");
  std::string linked;
  int documents = 0;
  auto last = text.cbegin();
  for (std::sregex_iterator match(text.cbegin(), text.cend(), INDIVIDUAL), end; match != end && documents < 5;
       ++match) {
    linked.append(last, (*match)[0].second);
    linked += "1 OBJE\n2 FILE medias/doc" + std::to_string(++documents) + ".txt\n";
    last = (*match)[0].second;
  }
  linked.append(last, text.cend());
  std::vector<test::ZipItem> items{{"arbre.ged", std::move(linked)}};
  for (int index = 1; index <= 5; ++index) {
    items.push_back({"medias/doc" + std::to_string(index) + ".txt", "document " + std::to_string(index)});
  }
  return test::make_zip(items);
}

// A point's name as a test name: "import.committed" -> "import_committed".
std::string test_name(std::string point) {
  std::replace(point.begin(), point.end(), '.', '_');
  return point;
}

struct KillCase {
  std::string point;
  bool committed;  // the write had committed when the process died

  friend void PrintTo(const KillCase& kill, std::ostream* out) { *out << kill.point; }
};

class KilledImport : public CrashSafety, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledImport, LeavesTheProfileAsBeforeOrAfterAndNoFileOfItsOwn) {
  const std::string archive = large_archive(directory_.path());
  const std::string before = database_dump(database());
  const std::set<std::string> files_before = names_in(files());

  auto server = start(GetParam().point);
  ASSERT_TRUE(server->dies_on([&](HttpClient& client) {
    auto [type, body] = test::multipart_body({{"gedcom", archive, "arbre.zip", "application/zip"}});
    client.request("POST", "/api/profiles/" + profile_ + "/import/gedcom", {{"content-type", type}}, body);
  }));
  auto listed = restart_and_list();

  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("person_count").as_int64(), GetParam().committed ? 100001 : 1);
  EXPECT_TRUE(journals(profile_).empty());
  std::set<std::string> files_after = names_in(files());
  EXPECT_TRUE(files_after.contains(ASSISTANT_FILE));
  if (GetParam().committed) {
    files_after.erase(ASSISTANT_FILE);
    EXPECT_EQ(files_after, recorded_files(database()));
    EXPECT_EQ(files_after.size(), 6u);
  } else {
    EXPECT_EQ(database_dump(database()), before);
    EXPECT_EQ(files_after, files_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, KilledImport,
                         ::testing::Values(KillCase{"import.first_file_stored", false}, KillCase{"files.synced", false},
                                           KillCase{"records.persons_written", false},
                                           KillCase{"import.committed", true}),
                         [](const auto& info) { return test_name(info.param.point); });

// ---------------------------------------------------------------------------
// A photo or a document stored, killed once the file reached the disk: the
// file is synced before the record that names it commits, so the record is
// not there yet, and the file goes at the next opening.

struct StoredFileCase {
  std::string name;
  std::string method;
  std::string path;  // under the person's address
  std::string field;
  std::string file_name;
  std::string content;

  friend void PrintTo(const StoredFileCase& stored, std::ostream* out) { *out << stored.name; }
};

class KilledStoredFile : public CrashSafety, public ::testing::WithParamInterface<StoredFileCase> {};

TEST_P(KilledStoredFile, DiesAfterTheSyncAndBeforeTheRecord) {
  const std::string before = database_dump(database());
  const std::set<std::string> files_before = names_in(files());
  std::string person;
  {
    storage::Connection connection(database());
    person = storage::text((*connection.query_one("SELECT identifier FROM persons"))[0]);
    connection.close();
  }

  auto server = start("files.synced");
  ASSERT_TRUE(server->dies_on([&](HttpClient& client) {
    auto [type, body] = test::multipart_body({{GetParam().field, GetParam().content, GetParam().file_name, ""}});
    client.request(GetParam().method, "/api/profiles/" + profile_ + "/persons/" + person + GetParam().path,
                   {{"content-type", type}}, body);
  }));
  restart_and_list();

  EXPECT_EQ(database_dump(database()), before);
  EXPECT_EQ(names_in(files()), files_before);
  EXPECT_TRUE(journals(profile_).empty());
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledStoredFile,
                         ::testing::Values(StoredFileCase{"photo", "PUT", "/photo", "photo", "portrait.png",
                                                          test::make_png(8, 8, PNG_COLOR_TYPE_RGB)},
                                           StoredFileCase{"document", "POST", "/documents", "document", "acte.pdf",
                                                          "%PDF-1.4 acte"}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// An upload killed while its body waits on the disk: the spool file stays
// private, and the next start removes it.

TEST_F(CrashSafety, UploadKilledWhileSpooledGoesAtTheNextStart) {
  auto server = start();
  HttpClient client(server->port());
  const std::string boundary = "frontiere";
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"gedcom\"; filename=\"arbre.ged\"\r\n\r\n" +
                           std::string(3 << 20, 'g');
  client.send_raw("POST /api/profiles/" + profile_ + "/import/gedcom HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(server->port()) + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                  "\r\nContent-Length: " + std::to_string(head.size() + (5 << 20)) + "\r\n\r\n" + head);
  // The body waits on the disk, where only this account can read it.
  std::set<std::string> spooled;
  for (int wait = 0; wait < 1500 && spooled.empty(); ++wait) {
    for (const auto& name : names_in(temporary())) {
      if (name.starts_with("arborel-upload-") && fs::exists(temporary() / name / "content")) spooled.insert(name);
    }
    if (spooled.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(spooled.size(), 1u) << "no spool file in " << temporary();
  const fs::path folder = temporary() / *spooled.begin();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "content").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  server->kill();
  ASSERT_TRUE(fs::exists(folder / "content"));

  restart_and_list();
  EXPECT_FALSE(fs::exists(folder));
}

// ---------------------------------------------------------------------------
// A zip export, killed halfway through its archive and once the archive is
// complete but not sent.

class KilledExport : public CrashSafety, public ::testing::WithParamInterface<std::string> {};

TEST_P(KilledExport, LeavesNoArchiveBehindAfterTheRestart) {
  const std::string before = database_dump(database());
  auto server = start(GetParam());
  ASSERT_TRUE(server->dies_on(
      [&](HttpClient& client) { client.get("/api/profiles/" + profile_ + "/export/gedcom?format=zip"); }));
  ASSERT_FALSE(names_in(temporary()).empty());

  restart_and_list();

  EXPECT_EQ(names_in(temporary()), std::set<std::string>{});
  EXPECT_EQ(database_dump(database()), before);
}

INSTANTIATE_TEST_SUITE_P(Points, KilledExport,
                         ::testing::Values("export.archive_half_written", "export.archive_written"),
                         [](const auto& info) { return test_name(info.param); });

// ---------------------------------------------------------------------------
// An edition that adds a person of another profile with its document and
// removes the tree's person with hers, written over the tree or into a copy.

class KilledEdition : public CrashSafety, public ::testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override {
    CrashSafety::SetUp();
    storage::ProfileManager profiles(data());
    other_ = profiles.create_profile("Autre").identifier;
    std::istringstream seed(test::make_zip({
        {"autre.ged", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Paul /Ailleurs/\n1 OBJE\n2 FILE lettre.txt\n0 TRLR\n"},
        {"lettre.txt", "lettre de Paul"},
    }));
    importers::gedcom::import_gedcom_file(seed, *profiles.repository(other_), *profiles.file_store(other_), "autre");
    added_ = profiles.repository(other_)->all_persons().front().identifier();
    removed_ = profiles.repository(profile_)->all_persons().front().identifier();
    profiles.close();
  }

  std::string edition(std::string_view target) const {
    return R"({"target":")" + std::string(target) + R"(","unions":[{"source":{"profile":")" + other_ +
           R"("},"matches":[],"kept":[")" + added_ + R"("]}],"removed":[")" + removed_ + R"("]})";
  }

  // The profile's persons, by identifier.
  std::set<std::string> persons_of(const std::string& identifier) const {
    storage::Connection connection(profile_directory(identifier) / "arborel.sqlite3");
    std::set<std::string> persons;
    for (const auto& row : connection.query("SELECT identifier FROM persons")) persons.insert(storage::text(row[0]));
    connection.close();
    return persons;
  }

  std::string other_;
  std::string added_;
  std::string removed_;
};

class KilledEditionOfTheTree : public KilledEdition {};

TEST_P(KilledEditionOfTheTree, LeavesTheTreeAsBeforeOrAfterAndNoFileOfItsOwn) {
  const std::string before = database_dump(database());
  const std::set<std::string> files_before = names_in(files());
  const std::string other_before = database_dump(profile_directory(other_) / "arborel.sqlite3");

  auto server = start(GetParam().point);
  ASSERT_TRUE(server->dies_on([&](HttpClient& client) {
    client.post_json("/api/profiles/" + profile_ + "/edition/apply", edition("overwrite"));
  }));
  auto listed = restart_and_list();

  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(journals(profile_).empty());
  std::set<std::string> files_after = names_in(files());
  EXPECT_TRUE(files_after.contains(ASSISTANT_FILE));
  if (GetParam().committed) {
    EXPECT_EQ(persons_of(profile_), std::set<std::string>{added_});
    files_after.erase(ASSISTANT_FILE);
    EXPECT_EQ(files_after, recorded_files(database()));
    EXPECT_EQ(files_after.size(), 1u);
  } else {
    EXPECT_EQ(database_dump(database()), before);
    EXPECT_EQ(files_after, files_before);
  }
  EXPECT_EQ(database_dump(profile_directory(other_) / "arborel.sqlite3"), other_before);
}

INSTANTIATE_TEST_SUITE_P(Points, KilledEditionOfTheTree,
                         ::testing::Values(KillCase{"union.first_file_copied", false}, KillCase{"files.synced", false},
                                           KillCase{"edition.written", false}, KillCase{"edition.committed", true}),
                         [](const auto& info) { return test_name(info.param.point); });

// The copy that a "new_tree" edition makes, killed while the database is
// copied, while the edition is written into it, and once it is registered.
class KilledCopy : public KilledEdition {};

TEST_P(KilledCopy, LeavesNoHalfProfile) {
  const std::string before = database_dump(database());
  const std::set<std::string> files_before = names_in(files());

  auto server = start(GetParam().point);
  ASSERT_TRUE(server->dies_on([&](HttpClient& client) {
    client.post_json("/api/profiles/" + profile_ + "/edition/apply", edition("new_tree"));
  }));
  auto listed = restart_and_list();

  std::set<std::string> folders = names_in(data() / "profiles");
  EXPECT_TRUE(
      std::none_of(folders.begin(), folders.end(), [](const std::string& name) { return name.ends_with(".copying"); }));
  std::set<std::string> registered;
  for (const auto& profile : listed) registered.insert(std::string(profile.at("identifier").as_string()));
  EXPECT_EQ(folders, registered);
  ASSERT_EQ(listed.size(), GetParam().committed ? 3u : 2u);
  if (GetParam().committed) {
    std::string copy;
    for (const auto& identifier : registered) {
      if (identifier != profile_ && identifier != other_) copy = identifier;
    }
    EXPECT_EQ(persons_of(copy), std::set<std::string>{added_});
    EXPECT_TRUE(journals(copy).empty());
    std::set<std::string> copied_files = names_in(profile_directory(copy) / "files");
    EXPECT_TRUE(copied_files.contains(ASSISTANT_FILE));
    copied_files.erase(ASSISTANT_FILE);
    EXPECT_EQ(copied_files, recorded_files(profile_directory(copy) / "arborel.sqlite3"));
  }
  // The edited tree is never touched.
  EXPECT_EQ(database_dump(database()), before);
  EXPECT_EQ(names_in(files()), files_before);
}

INSTANTIATE_TEST_SUITE_P(Points, KilledCopy,
                         ::testing::Values(KillCase{"copy.database_copied", false}, KillCase{"edition.written", false},
                                           KillCase{"copy.registered", true}),
                         [](const auto& info) { return test_name(info.param.point); });

}  // namespace
}  // namespace arborel
