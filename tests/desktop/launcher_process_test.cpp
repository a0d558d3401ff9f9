// The built program run as a child process: command line, exit statuses,
// browser mode, the port rule and a clean stop on the interrupt.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "arborel/desktop/port_choice.hpp"
#include "desktop/child_process.hpp"
#include "desktop/devtools_client.hpp"
#include "desktop/launcher_test_support.hpp"
#include "importers/zip_maker.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"
#include "support/test_images.hpp"

namespace arborel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TemporaryDirectory;
using testing_support::ChildOptions;
using testing_support::ChildProcess;

constexpr const char* PROGRAM_NAME = "arborel-desktop";

// A run of the program with a home, a data directory and a stand-in for the
// system's browser opener (which notes the address it was given), all in a
// temporary directory.
class LauncherProcess : public testing::Test {
 protected:
  void SetUp() override {
    program = testing_support::build_directory() / PROGRAM_NAME;
    // A failed assertion in SetUp makes the framework skip the test body, so a missing program is
    // reported once and clearly.
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    fs::create_directories(home());
    fs::create_directories(bin());
    fs::create_directories(output());
    std::ofstream opener(bin() / "xdg-open");
    // The script writes its first argument without a final newline, so opened() can be compared
    // exactly. It overwrites the file, so the latest address is the one read.
    opener << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root.path() / "opened.txt").string() << "'\n";
    // Closing flushes the script to disk before the program can try to run it.
    opener.close();
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  }

  fs::path home() const { return root.path() / "home"; }
  fs::path bin() const { return root.path() / "bin"; }
  fs::path output() const { return root.path() / "output"; }
  fs::path data() const { return root.path() / "data"; }
  // Tests poll this until it holds text, and take an empty string to mean that no browser was
  // opened.
  std::string opened() const { return ChildProcess::read_file(root.path() / "opened.txt"); }

  ChildOptions options(std::vector<std::string> arguments) const {
    ChildOptions result;
    result.arguments = {program.string()};
    result.arguments.insert(result.arguments.end(), arguments.begin(), arguments.end());
    const char* path = std::getenv("PATH");
    result.environment = {
        {"HOME", home().string()},
        {"PATH", bin().string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"XDG_DATA_HOME", std::nullopt},
        {"ARBOREL_DATA_DIRECTORY", std::nullopt},
        // The desktop run ignores both: it answers the loopback names only,
        // and with a token of its own.
        {"ARBOREL_ALLOWED_HOSTS", "example.org"},
        {"ARBOREL_ACCESS_TOKEN", "jeton-de-l-environnement-0123456789"},
    };
    result.output_directory = output();
    return result;
  }

  // Waits for the browser-mode line and returns the address it gives.
  std::string wait_for_address(ChildProcess& child) {
    // Waits for the end of the line, so the address before it is complete when the pattern is
    // applied. EXPECT is used because ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(child.wait_for_error_text("(Ctrl+C pour arrêter).\n", 40s)) << child.standard_error();
    std::smatch match;
    // Kept in a named string because the match holds iterators into it until match[1] is
    // converted.
    std::string error = child.standard_error();
    static const std::regex line(
        "Arborel est ouvert sur (http://127\\.0\\.0\\.1:([0-9]+)/\\?access=([A-Za-z0-9_-]+)) "
        "\\(Ctrl\\+C pour arrêter\\)\\.\n");
    if (!std::regex_search(error, match, line)) {
      ADD_FAILURE() << "no address in: " << error;
      return "";
    }
    return match[1];
  }

  static unsigned short port_of(const std::string& address) {
    auto colon = address.rfind(':');
    return static_cast<unsigned short>(std::stoi(address.substr(colon + 1)));
  }
  // Seven is the length of "access="; the token runs to the end of the address.
  static std::string token_of(const std::string& address) { return address.substr(address.find("access=") + 7); }

  // Standard error without the port line that comes first when another
  // program holds the desktop port on this machine.
  static std::string after_port_notice(const std::string& error) {
    static const std::regex notice(
        "Port 8021 occupé, utilisation du port [0-9]+ \\(préférences de la fenêtre non retrouvées\\)\\.\n");
    std::smatch match;
    // match_continuous ties the match to the first character, so a notice that came later in the
    // text would stay and make the caller's check fail.
    if (std::regex_search(error, match, notice, std::regex_constants::match_continuous)) {
      return error.substr(static_cast<std::size_t>(match.length(0)));
    }
    return error;
  }

  // The access cookie that the address of browser mode gives, as
  // "name=value".
  static std::string access_cookie(test::HttpClient& client, const std::string& address) {
    auto redirection = client.get("/?access=" + token_of(address));
    EXPECT_EQ(redirection.status, 303);
    std::string header = redirection.header("set-cookie");
    // Attributes follow the first semicolon: "a=b; Path=/" would give "a=b".
    return header.substr(0, header.find(';'));
  }

  TemporaryDirectory root{"arborel-launcher"};
  fs::path program;
};

TEST_F(LauncherProcess, HelpGoesToStandardOutputWithStatusZeroAndCreatesNothing) {
  ChildProcess child(options({"--help"}));
  EXPECT_EQ(child.wait(20s), 0);
  // rfind with position 0 tests a prefix: it returns 0 when the text starts with the usage line
  // and npos otherwise.
  EXPECT_EQ(child.standard_output().rfind(
                std::string("usage : ") + PROGRAM_NAME + " [-h] [--data-dir DATA_DIR] [--browser]\n", 0),
            0u)
      << child.standard_output();
  EXPECT_NE(child.standard_output().find("Arborel : application de bureau."), std::string::npos);
  EXPECT_EQ(child.standard_error(), "");
  // With XDG_DATA_HOME absent the default data directory lies below .local, so its absence shows
  // that none was made.
  EXPECT_FALSE(fs::exists(home() / ".local"));
}

struct RefusedCommandLine {
  const char* fault;
  std::vector<std::string> arguments;
  const char* message;
};

// LauncherProcess is already a testing::Test, so the parameter comes from the interface alone;
// TestWithParam would bring in a second Test base.
class CommandLineErrors : public LauncherProcess, public testing::WithParamInterface<RefusedCommandLine> {};

TEST_P(CommandLineErrors, GoToStandardErrorWithStatusTwo) {
  ChildProcess child(options(GetParam().arguments));
  EXPECT_EQ(child.wait(20s), 2);
  EXPECT_EQ(child.standard_output(), "");
  // The whole text is compared, so a further line on standard error would fail the test too.
  EXPECT_EQ(child.standard_error(), std::string("usage : ") + PROGRAM_NAME +
                                        " [-h] [--data-dir DATA_DIR] [--browser]\n" + PROGRAM_NAME +
                                        " : erreur : " + GetParam().message + "\n");
  EXPECT_FALSE(fs::exists(home() / ".local"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineErrors,
    testing::Values(RefusedCommandLine{"unknown_option", {"--plein-ecran"}, "arguments non reconnus : --plein-ecran"},
                    RefusedCommandLine{"positional_argument", {"arbre.ged"}, "arguments non reconnus : arbre.ged"},
                    RefusedCommandLine{
                        "data_dir_without_value", {"--data-dir"}, "argument --data-dir : une valeur est attendue"}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST_F(LauncherProcess, FileInPlaceOfTheDataDirectoryEndsWithStatusOne) {
  // The stream is a temporary, closed at the end of this statement, so the file is in place before
  // the program starts.
  std::ofstream(data()) << "pas un dossier";
  ChildProcess child(options({"--browser", "--data-dir", data().string()}));
  EXPECT_EQ(child.wait(20s), 1);
  EXPECT_NE(child.standard_error().find("filesystem_error"), std::string::npos) << child.standard_error();
  // The run must fail before it announces a data directory and before it opens a browser.
  EXPECT_EQ(child.standard_error().find("Données : "), std::string::npos);
  EXPECT_EQ(opened(), "");
}

TEST_F(LauncherProcess, InterruptDuringTheStartEndsWithStatus130) {
  auto run = options({"--browser", "--data-dir", data().string()});
  run.interrupt_pending = true;  // arrives before the program could look
  ChildProcess child(run);
  // 130 is 128 plus 2, the number of SIGINT. An interrupt once the server is running ends with 0
  // instead, as the tests below check.
  EXPECT_EQ(child.wait(20s), 130);
  EXPECT_EQ(child.standard_error().find("Données : "), std::string::npos) << child.standard_error();
  EXPECT_EQ(opened(), "");
}

TEST_F(LauncherProcess, BrowserModeServesWithItsOwnTokenAndStopsCleanlyOnInterrupt) {
  ChildProcess child(options({"--browser", "--data-dir", data().string()}));
  std::string address = wait_for_address(child);
  ASSERT_FALSE(address.empty());
  // The opener is a separate process and its file may appear after the address line; this waits up
  // to 500 times 20 ms, that is 10 seconds.
  for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(20ms);
  // The browser's arguments, which every account can read, hold no token: it
  // opens a page of the data directory that only the user can read.
  std::string opened_page = opened();
  EXPECT_EQ(opened_page.find(token_of(address)), std::string::npos) << opened_page;
  ASSERT_TRUE(opened_page.starts_with("file://")) << opened_page;
  fs::path page = opened_page.substr(7);
  EXPECT_EQ(page.parent_path(), data());
  EXPECT_EQ(fs::status(page).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The page carries the full address, token included, and sends the browser on to it.
  EXPECT_NE(ChildProcess::read_file(page).find("location.replace(\"" + address + "\")"), std::string::npos);
  std::string error = child.standard_error();
  // The two positions agree when the first "Données : " is followed by this path. They would also
  // agree if both were absent, but npos is the largest value, so the next check would then fail.
  EXPECT_EQ(error.find("Données : " + data().string() + "\n"), error.find("Données : ")) << error;
  EXPECT_LT(error.find("Données : "), error.find("Arborel est ouvert sur "));

  test::HttpClient client(port_of(address));
  EXPECT_EQ(client.get("/api/health").status, 401);  // no token, no entry
  // This is the token that options() puts in the environment; the desktop run must refuse it.
  EXPECT_EQ(client.get("/?access=jeton-de-l-environnement-0123456789").status, 401);
  auto redirection = client.get("/?access=" + token_of(address));
  ASSERT_EQ(redirection.status, 303);
  std::string cookie = redirection.header("set-cookie").substr(0, redirection.header("set-cookie").find(';'));
  auto health = client.get("/api/health", {{"Cookie", cookie}});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.json().at("status"), "ok");
  // The cookie is valid, so the refusal comes from the Host header, although options() lists
  // example.org among the allowed hosts.
  EXPECT_EQ(client.get("/api/health", {{"Cookie", cookie}, {"Host", "example.org"}}).status, 400);
  auto created = client.post_json("/api/profiles", R"({"name": "Famille"})", {{"Cookie", cookie}});
  EXPECT_EQ(created.status, 201) << created.body;
  // ends_with gives a bool, so each matching path adds one. The count is taken before the stop as
  // well, or a zero afterwards would prove nothing.
  auto write_ahead_logs = [&] {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data())) count += entry.path().string().ends_with("-wal");
    return count;
  };
  EXPECT_GT(write_ahead_logs(), 0);  // the new profile's database is open

  child.send(SIGINT);
  EXPECT_EQ(child.wait(20s), 0) << child.standard_error();
  // Every database was closed: SQLite removes a write-ahead log at the last close.
  EXPECT_EQ(write_ahead_logs(), 0);
  // The page that held the token goes away with a normal end.
  EXPECT_FALSE(fs::exists(page));
}

TEST_F(LauncherProcess, WindowWithoutDisplayIsAnErrorNotAnAbort) {
  auto run = options({"--data-dir", data().string()});
  // QT_QPA_PLATFORM is removed as well, since it could select a Qt platform that needs no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) run.environment[name] = std::nullopt;
  ChildProcess child(run);
  EXPECT_EQ(child.wait(30s), 1);
  std::string error = after_port_notice(child.standard_error());
  // Position 0 once the port notice is taken off: the data directory is announced before the
  // missing display is reported.
  EXPECT_EQ(error.find("Données : " + data().string() + "\n"), 0u) << error;
  EXPECT_NE(error.find("std::runtime_error: Aucun affichage pour la fenêtre (ni DISPLAY ni WAYLAND_DISPLAY) : "
                       "relancez avec --browser.\n"),
            std::string::npos)
      << error;
}

TEST_F(LauncherProcess, InterruptInheritedIgnoredStillStopsTheProgram) {
  auto run = options({"--browser", "--data-dir", data().string()});
  // An ignored signal stays ignored across exec, as for a job that a shell script puts in the
  // background. The program has to install its own handling for the interrupt to reach it.
  run.interrupt_ignored = true;
  ChildProcess child(run);
  ASSERT_FALSE(wait_for_address(child).empty());
  child.send(SIGINT);
  EXPECT_EQ(child.wait(20s), 0) << child.standard_error();
}

TEST_F(LauncherProcess, WithoutStandardErrorNothingIsWrittenIntoItsFiles) {
  auto run = options({"--browser", "--data-dir", data().string()});
  // With descriptor 2 closed, the next file opened could receive that number, and messages meant
  // for standard error would land in it, for example in a database.
  run.close_standard_error = true;
  ChildProcess child(run);
  // No address can be read without standard error, so the opener's file is the sign that the
  // server is up. 2000 times 20 ms gives the same 40 seconds as wait_for_address.
  for (int i = 0; i < 2000 && opened().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(opened().empty());
  child.send(SIGINT);
  EXPECT_EQ(child.wait(20s), 0);
  for (const auto& entry : fs::recursive_directory_iterator(data())) {
    if (!entry.is_regular_file()) continue;
    std::string content = ChildProcess::read_file(entry.path());
    // Looks for the two messages of a normal start in every regular file of the data directory.
    EXPECT_EQ(content.find("Données"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("Arborel est ouvert"), std::string::npos) << entry.path();
  }
}

TEST_F(LauncherProcess, TakenDesktopPortGivesAnotherPortAndTheMessageFirst) {
  // Close-on-exec keeps the child from inheriting this socket. It stays open until the address has
  // been read, so the port is taken for the whole start.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8021);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Address reuse, or the connections of an earlier test still in TIME_WAIT
  // would refuse the bind. When another program listens on 8021 already, the
  // port is just as taken.
  int enabled = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &enabled, sizeof enabled);
  if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::listen(holder, 1);
  ChildProcess child(options({"--browser", "--data-dir", data().string()}));
  std::string url = wait_for_address(child);
  ::close(holder);
  ASSERT_FALSE(url.empty());
  std::string port = std::to_string(port_of(url));
  EXPECT_NE(port, "8021");
  std::string error = child.standard_error();
  std::string message =
      "Port 8021 occupé, utilisation du port " + port + " (préférences de la fenêtre non retrouvées).\n";
  // At position 0, the notice precedes everything else on standard error, and it names the port
  // that the address really uses.
  EXPECT_EQ(error.find(message), 0u) << error;
  EXPECT_LT(error.find(message), error.find("Données : "));
  child.send(SIGINT);
  EXPECT_EQ(child.wait(20s), 0);
}

// Every folder that the program makes and every file that it writes, in
// its data directory and in the temporary directory, as another account of
// the machine sees them: closed. Two runs are killed in the middle of their
// work so that what only lives during a write (an export's archive, a
// journal) stays to be seen.
TEST_F(LauncherProcess, WhatItWritesIsClosedToEveryOtherAccount) {
  const fs::path temporary = root.path() / "tmp";
  fs::create_directories(temporary);
  // The test must not create this folder itself: its mode is one of the things checked.
  const fs::path made = root.path() / "nouveau";  // made by the program, with the data directory in it
  const fs::path data_directory = made / "arborel";
  // Starts the program with a crash point, sends it the given requests and expects it to be killed
  // on the way. Both runs share one data directory, so the second finds what the first left
  // behind.
  auto run = [&](const std::string& crash_point,
                 const std::function<void(test::HttpClient&, const std::string&, const std::string&)>& requests) {
    auto launch = options({"--browser", "--data-dir", data_directory.string()});
    launch.environment["TMPDIR"] = temporary.string();
    launch.environment["ARBOREL_CRASH_POINT"] = crash_point;
    // Its own output: a run's address must not be read from the run before.
    launch.output_directory = root.path() / ("output-" + crash_point);
    fs::create_directories(launch.output_directory);
    ChildProcess child(launch);
    std::string address = wait_for_address(child);
    // Leaves this lambda only; the test goes on after the call.
    ASSERT_FALSE(address.empty());
    test::HttpClient client(port_of(address));
    std::string cookie = access_cookie(client, address);
    // Takes the first profile listed, so the program must have one without the test creating it.
    std::string profile(client.get("/api/profiles", {{"Cookie", cookie}}).json().at(0).at("identifier").as_string());
    try {
      requests(client, cookie, "/api/profiles/" + profile);
    } catch (const std::exception&) {
      // The connection went with the process.
    }
    // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137. A normal
    // end would mean that the crash point was not reached.
    EXPECT_EQ(child.wait(60s), 128 + SIGKILL) << child.standard_error();
  };
  // What is found, by kind: each kind must be there, each entry closed.
  auto kinds_found = [&] {
    std::set<std::string> kinds;
    // The iterator yields only what lies below a folder, so the top one is added by hand. The
    // temporary folder is left out because the test made it.
    std::vector<fs::path> entries{made};
    for (const auto& folder : {made, temporary}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    }
    for (const auto& path : entries) {
      // symlink_status describes the entry itself, without following a link to its target.
      auto permissions = fs::symlink_status(path).permissions();
      EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
          << path << " is open to others";
      std::string name = path.filename().string();
      // For a path outside the temporary folder the relative form begins with "..", as in
      // "../nouveau/arborel"; this tells the two trees apart.
      fs::path in_temporary = fs::relative(path, temporary);
      if (!in_temporary.empty() && *in_temporary.begin() != "..") {
        std::string top = in_temporary.begin()->string();
        // "arborel-export-X/a.zip" becomes "file of export". Another top name is kept as it is, so
        // an unexpected entry shows up in the exact comparison of the first run.
        std::string work = top.starts_with("arborel-edition-")  ? "staged graph"
                           : top.starts_with("arborel-export-") ? "export"
                                                                : top;
        kinds.insert((fs::is_directory(path) ? "folder of " : "file of ") + work);
      } else if (fs::is_directory(path)) {
        kinds.insert("folder");
      } else if (name == "profiles.sqlite3") {
        kinds.insert("registry");
      } else if (name == "arborel.sqlite3" || name.ends_with("-wal") || name.ends_with("-shm")) {
        // Keeps the text from "sqlite3" on: "arborel.sqlite3-wal" and "profiles.sqlite3-wal" both
        // become "sqlite3-wal".
        kinds.insert(name.substr(name.find("sqlite3")));
      } else if (name.ends_with(".journal")) {
        kinds.insert("journal");
      } else if (path.parent_path().filename() == "files") {
        kinds.insert("stored " + name.substr(name.rfind('.')));
      }
    }
    return kinds;
  };
  const std::string png = test::make_png(8, 8, PNG_COLOR_TYPE_RGB);

  // The first requests leave one entry of each kind to inspect: a photo, a document and a staged
  // graph. They must succeed before the export, which ends the process.
  run("export.archive_written", [&](test::HttpClient& client, const std::string& cookie, const std::string& profile) {
    auto person =
        client.post_json(profile + "/persons", R"({"first_name":"Jeanne","last_name":"Privée"})", {{"Cookie", cookie}});
    ASSERT_EQ(person.status, 201) << person.body;
    std::string persons = profile + "/persons/" + std::string(person.json().at("person").at("identifier").as_string());
    auto [photo_type, photo] = test::multipart_body({{"photo", png, "portrait.png", "image/png"}});
    EXPECT_EQ(
        client.request("PUT", persons + "/photo", {{"Cookie", cookie}, {"content-type", photo_type}}, photo).status,
        200);
    auto [document_type, document] =
        test::multipart_body({{"document", "%PDF-1.4 acte", "acte.pdf", "application/pdf"}});
    EXPECT_EQ(
        client.request("POST", persons + "/documents", {{"Cookie", cookie}, {"content-type", document_type}}, document)
            .status,
        201);
    auto [staged_type, staged] = test::multipart_body(
        {{"gedcom", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Paul /Ailleurs/\n0 TRLR\n", "autre.ged", "text/plain"}});
    EXPECT_EQ(
        client
            .request("POST", profile + "/edition/sources", {{"Cookie", cookie}, {"content-type", staged_type}}, staged)
            .status,
        200);
    // The answer is not checked because the process is expected to die while it writes the
    // archive.
    client.get(profile + "/export/gedcom?format=zip", {{"Cookie", cookie}});
  });
  // An exact comparison, so a kind that is missing and one that is new both fail. The write-ahead
  // files are still there because a killed process does not close its databases.
  EXPECT_EQ(kinds_found(), (std::set<std::string>{"folder", "registry", "sqlite3", "sqlite3-wal", "sqlite3-shm",
                                                  "stored .png", "stored .pdf", "folder of staged graph",
                                                  "file of staged graph", "folder of export", "file of export"}));

  run("import.first_file_stored", [&](test::HttpClient& client, const std::string& cookie, const std::string& profile) {
    // The GEDCOM text names lettre.txt and the archive contains it, so the import has a file to
    // store before the crash point stops it.
    auto [type, body] = test::multipart_body(
        {{"gedcom",
          test::make_zip({{"arbre.ged",
                           "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Luc /Importé/\n1 OBJE\n2 FILE "
                           "lettre.txt\n0 TRLR\n"},
                          {"lettre.txt", "lettre de Luc"}}),
          "arbre.zip", "application/zip"}});
    client.request("POST", profile + "/import/gedcom", {{"Cookie", cookie}, {"content-type", type}}, body);
  });
  // The first run's files are still present, so only the kinds that the import adds are looked
  // for; the call checks the permissions of everything again.
  EXPECT_TRUE(kinds_found().contains("journal"));
  EXPECT_TRUE(kinds_found().contains("stored .txt"));
}

// A start removes the pages that browser modes killed before their end left
// in the data directory, and only those; a data directory that exists keeps
// the mode its owner gave it.
TEST_F(LauncherProcess, StartRemovesThePagesOfProcessesNoLongerRunning) {
  fs::create_directories(data());
  // Mode 0750, wider than what the program gives to folders of its own, so a tightening at the
  // start would show.
  const auto shared_with_the_group = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(data(), shared_with_the_group);
  // Produces the number of a process that has ended. _exit leaves without running the test
  // program's cleanup in the child, and waitpid reaps it, since an unreaped process still holds
  // its number.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const fs::path abandoned = data() / ("open-" + std::to_string(ended) + ".html");
  // The test's own number belongs to a process that is running throughout, so this page must stay.
  const fs::path living = data() / ("open-" + std::to_string(::getpid()) + ".html");
  // Has the same prefix and ending but no process number in between, so it is not a page to
  // remove.
  const fs::path other = data() / "open-notes.html";
  for (const auto& page : {abandoned, living, other}) std::ofstream(page) << "<p>Arborel</p>";

  ChildProcess child(options({"--browser", "--data-dir", data().string()}));
  ASSERT_FALSE(wait_for_address(child).empty());
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(living));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, shared_with_the_group);
  child.send(SIGINT);
  EXPECT_EQ(child.wait(20s), 0) << child.standard_error();
}

// The native window under a virtual X server. The flags the web engine needs
// here (no sandbox when the tests run as root, software rendering) come from
// this test's environment only; the page is reached through the engine's
// remote debugging port, opened by this environment too.
class WindowProcess : public LauncherProcess {
 protected:
  void SetUp() override {
    LauncherProcess::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be looked
    // at here before going on.
    if (HasFatalFailure()) return;
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    fs::create_directories(root.path() / "xvfb");
    fs::create_directories(root.path() / "runtime");
    // The folder serves as XDG_RUNTIME_DIR, which has to be accessible to its owner alone.
    fs::permissions(root.path() / "runtime", fs::perms::owner_all);
    ChildOptions server;
    // With -displayfd 1 the server picks a free display and writes its number to standard output,
    // so parallel runs do not compete for one. The screen is larger than the 1400 by 900 that the
    // window test expects.
    server.arguments = {*find_program("Xvfb"), "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"};
    server.output_directory = root.path() / "xvfb";
    xvfb.emplace(server);
    for (int i = 0; i < 500 && display.empty(); ++i) {
      std::string written = xvfb->standard_output();
      // The final newline shows that the number is whole: "99\n" gives ":99".
      if (written.ends_with('\n')) display = ":" + written.substr(0, written.size() - 1);
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    debugging_port = system_assigned_port();
  }

  // Walks PATH one folder at a time, as a shell does, and returns the first executable match, or
  // nullopt. For "/usr/bin:/bin" it tries /usr/bin and then /bin; the last part has no colon after
  // it, so end is npos and the loop stops there.
  static std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
      auto end = directories.find(':', start);
      fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return std::nullopt;
  }

  // Forces the X11 platform and removes the Wayland display, so the window opens on the virtual
  // server and not in the developer's session.
  ChildOptions window_options() const {
    auto run = options({"--data-dir", data().string()});
    run.environment["DISPLAY"] = display;
    run.environment["WAYLAND_DISPLAY"] = std::nullopt;
    run.environment["QT_QPA_PLATFORM"] = "xcb";
    run.environment["XDG_RUNTIME_DIR"] = (root.path() / "runtime").string();
    run.environment["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu";
    run.environment["QT_QUICK_BACKEND"] = "software";
    run.environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
    run.environment["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(debugging_port);
    return run;
  }

  // The debugger address of the window's page once it has loaded the
  // application itself (after the redirection that stores the token).
  std::string wait_for_page(ChildProcess& child) {
    // 600 rounds with a pause of 100 ms last at least a minute, and longer when requests or
    // evaluations are slow.
    for (int i = 0; i < 600; ++i) {
      // A wait of zero only asks whether the program has ended; if so, there is no page left to
      // wait for.
      if (child.wait(0ms)) break;
      try {
        test::HttpClient client(static_cast<unsigned short>(debugging_port));
        auto list = client.get("/json/list");
        auto targets = boost::json::parse(list.body);
        for (const auto& target : targets.as_array()) {
          const auto& page = target.as_object();
          if (page.at("type") != "page" || !page.contains("webSocketDebuggerUrl")) continue;
          std::string socket(page.at("webSocketDebuggerUrl").as_string());
          // Address and state are read in one evaluation, so both describe the same document.
          auto state =
              testing_support::evaluate_in_page(socket, "JSON.stringify([location.href, document.readyState])", 5s);
          auto seen = boost::json::parse(state.as_string()).as_array();
          std::string url(seen.at(0).as_string());
          // An address that still holds "access=" belongs to the step before the redirection,
          // whose document is about to be replaced.
          if (url.starts_with("http://127.0.0.1:") && url.find("access=") == std::string::npos &&
              seen.at(1) == "complete") {
            return socket;
          }
        }
      } catch (const std::exception&) {
        // not listening yet, or the page is between two documents
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the page never showed: " << child.standard_error();
    return "";
  }

  // Emptied before the base class's root, which holds its output folder. A test's own child is a
  // local, destroyed before the fixture, so the display outlasts the window.
  std::optional<ChildProcess> xvfb;
  std::string display;
  // Passed to the engine by window_options() and polled by wait_for_page(), which must agree on
  // it.
  int debugging_port = 0;
};

TEST_F(WindowProcess, WindowShowsThePageOffersSetFullscreenAndClosingStopsTheServer) {
  ChildProcess child(window_options());
  ASSERT_TRUE(child.wait_for_error_text("Données : " + data().string() + "\n", 60s)) << child.standard_error();
  std::string page = wait_for_page(child);
  ASSERT_FALSE(page.empty());
  // The size is read before the fullscreen calls, so it is that of the normal window. The second
  // call with true must answer true again, which a toggle would not, and 0 must count as off.
  auto result = testing_support::evaluate_in_page(page, R"JS((async () => {
      const health = await (await fetch('/api/health')).json();
      const seen = {type: typeof window.arborel.set_fullscreen, url: location.href, version: health.version,
                    html: document.documentElement.outerHTML, width: innerWidth, height: innerHeight};
      seen.first = await window.arborel.set_fullscreen(true);
      seen.again = await window.arborel.set_fullscreen(true);
      seen.off = await window.arborel.set_fullscreen(0);
      return JSON.stringify(seen);
    })())JS",
                                                  30s);
  auto seen = boost::json::parse(result.as_string()).as_object();
  EXPECT_EQ(seen.at("type"), "function");
  std::string url(seen.at("url").as_string());
  // The pattern has to match the whole address, so neither a path nor a token may remain after the
  // final slash.
  EXPECT_TRUE(std::regex_match(url, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"))) << url;
  std::string html(seen.at("html").as_string());
  std::string version(seen.at("version").as_string());
  EXPECT_FALSE(version.empty());
  // The page must show the version that the health route reports, with its placeholder replaced.
  EXPECT_NE(html.find(version), std::string::npos) << html;
  EXPECT_EQ(html.find("{{ARBOREL_VERSION}}"), std::string::npos) << html;
  EXPECT_EQ(seen.at("width"), 1400);
  EXPECT_EQ(seen.at("height"), 900);
  EXPECT_EQ(seen.at("first"), true);
  EXPECT_EQ(seen.at("again"), true);
  EXPECT_EQ(seen.at("off"), false);
  EXPECT_TRUE(fs::is_directory(data() / "webview"));

  // The delay lets the answer of this evaluation come back before the page that sends it is gone.
  testing_support::evaluate_in_page(page, "setTimeout(() => window.close(), 100); true", 10s);
  EXPECT_EQ(child.wait(30s), 0) << child.standard_error();
  auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  // The window is closed and the process has ended, so nothing listens on its port and the request
  // must throw.
  EXPECT_THROW(test::HttpClient(port).get("/api/health"), std::exception);
}

TEST_F(WindowProcess, InterruptWhileTheWindowIsShownClosesItNormally) {
  ChildProcess child(window_options());
  ASSERT_TRUE(child.wait_for_error_text("Données : ", 60s)) << child.standard_error();
  ASSERT_FALSE(wait_for_page(child).empty());
  child.send(SIGINT);
  // Status 0 as after closing the window by hand, not the 130 of an interrupt during the start.
  EXPECT_EQ(child.wait(30s), 0) << child.standard_error();
}

}  // namespace
}  // namespace arborel::desktop

namespace arborel::desktop {
namespace {

// Another program listening on the loopback address: it counts the
// connections that reach it.
class OtherProgram {
 public:
  OtherProgram() {
    // Non-blocking, so that accept in reached() fails at once when the queue is empty instead of
    // waiting.
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(descriptor_, 16);
    // The address was bound with port 0, which lets the system choose a free one; getsockname
    // tells which.
    socklen_t length = sizeof address;
    ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~OtherProgram() { ::close(descriptor_); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  unsigned short port() const { return port_; }
  // Connections waiting to be accepted.
  int reached() {
    // The system completes connections up to the backlog without an accept, so they can be counted
    // afterwards. Counting removes them: a second call sees only those that came since.
    int count = 0;
    while (true) {
      int accepted = ::accept(descriptor_, nullptr, nullptr);
      if (accepted < 0) return count;
      ::close(accepted);
      ++count;
    }
  }

 private:
  int descriptor_ = -1;
  unsigned short port_ = 0;
};

TEST_F(WindowProcess, WindowNeverLeavesTheServersOrigin) {
  OtherProgram other;
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.port());
  ChildProcess child(window_options());
  ASSERT_TRUE(child.wait_for_error_text("Données : ", 60s)) << child.standard_error();
  std::string page = wait_for_page(child);
  ASSERT_FALSE(page.empty());
  auto location = [&] { return testing_support::evaluate_in_page(page, "location.href", 10s); };
  // The page's address before the attempts, which hides the fixture's home() in this test.
  auto home = location();

  // A link followed: the system's browser opens it, the window stays.
  testing_support::evaluate_in_page(page,
                                    "const a = document.createElement('a'); a.href = '" + elsewhere +
                                        "/link'; document.body.appendChild(a); a.click(); true",
                                    10s);
  // Compares with the exact address because the opener's file keeps the previous one until it is
  // overwritten. The wait is at most 250 times 20 ms, that is 5 seconds.
  for (int i = 0; i < 250 && opened() != elsewhere + "/link"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(opened(), elsewhere + "/link");
  // A window asked for by the page: the same.
  testing_support::evaluate_in_page(page, "window.open('" + elsewhere + "/popup'); true", 10s);
  for (int i = 0; i < 250 && opened() != elsewhere + "/popup"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(opened(), elsewhere + "/popup");
  // A frame elsewhere is not loaded.
  testing_support::evaluate_in_page(page,
                                    "const f = document.createElement('iframe'); f.src = '" + elsewhere +
                                        "/frame'; document.body.appendChild(f); true",
                                    10s);
  // An absence cannot be waited for, so the frame gets a fixed second in which it could have
  // connected.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(location(), home);
  EXPECT_EQ(other.reached(), 0);

  testing_support::evaluate_in_page(page, "setTimeout(() => window.close(), 100); true", 10s);
  EXPECT_EQ(child.wait(30s), 0) << child.standard_error();
}

TEST_F(WindowProcess, RootWithTheEngineSandboxOnEndsWithAFrenchError) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser meets this refusal";
  auto run = window_options();
  // Leaves out the --no-sandbox of window_options(), and the next line removes the other way of
  // turning the sandbox off.
  run.environment["QTWEBENGINE_CHROMIUM_FLAGS"] = "--disable-gpu";
  run.environment["QTWEBENGINE_DISABLE_SANDBOX"] = std::nullopt;
  ChildProcess child(run);
  // The refusal must be an ordinary exit with status 1, after the data directory is announced.
  EXPECT_EQ(child.wait(60s), 1) << child.standard_error();
  std::string error = after_port_notice(child.standard_error());
  EXPECT_EQ(error.find("Données : " + data().string() + "\n"), 0u) << error;
  EXPECT_NE(error.find("La fenêtre ne s'ouvre pas pour le superutilisateur (root) : relancez avec --browser"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace arborel::desktop
