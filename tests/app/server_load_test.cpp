// The application's owner keeps being served while other programs of the
// machine hold connections open, trickle bodies in, or exhaust the server's
// descriptors.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/child_process.hpp"
#include "support/app_site.hpp"
#include "support/held_connections.hpp"
#include "support/temporary_directory.hpp"
#include "support/time_scale.hpp"

namespace arborel {
namespace {

using test::HttpClient;

const std::string TOKEN = "owner-Token_0123456789";
constexpr auto ANSWER_LIMIT = std::chrono::seconds(1);

std::string host_of(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

// The 200 connections are 100 that send nothing, 50 that announce a body without the cookie and 50
// that do so with it. All three groups stay in scope while the owner's two requests are made.
TEST(ApplicationUnderLoad, TwoHundredHeldConnectionsLeaveTheOwnerServed) {
  testing::AppSite site({}, nullptr, security::SecuritySettings(security::loopback_host_names(), TOKEN));
  const std::string cookie = "arborel-access-" + std::to_string(site.port()) + "=" + TOKEN;
  test::HeldConnections idle(site.port());
  test::HeldConnections refused(site.port());
  test::HeldConnections admitted(site.port());
  // The header block is left open here: it ends after one header line, so a cookie line can still
  // be added. The blank line and a single "{" then follow, one byte of the 1000000 announced.
  const std::string announced = "POST /api/profiles HTTP/1.1\r\nhost: " + host_of(site.port()) +
                                "\r\ncontent-type: application/json\r\ncontent-length: 1000000\r\n";
  for (int i = 0; i < 100; ++i) idle.open("");
  for (int i = 0; i < 50; ++i) refused.open(announced + "\r\n{");
  const std::string with_cookie = announced + "cookie: " + cookie + "\r\n\r\n{";
  for (int i = 0; i < 50; ++i) admitted.open(with_cookie);
  refused.trickle();
  admitted.trickle();

  HttpClient owner(site.port());
  // The read timeout turns a starved owner into a failed test instead of a hang.
  owner.set_read_timeout(test::scaled(ANSWER_LIMIT));
  auto listing = owner.get("/api/profiles", {{"host", host_of(site.port())}, {"cookie", cookie}});
  EXPECT_EQ(listing.status, 200);
  auto created =
      owner.post_json("/api/profiles", R"({"name":"Famille"})", {{"host", host_of(site.port())}, {"cookie", cookie}});
  EXPECT_EQ(created.status, 201) << created.body;
}

// CPU time (user and system) of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, which may itself hold spaces or
  // parentheses. Searching for the last ')' and skipping two characters lands on field 3 whatever
  // the name is.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  // Counting starts at 3 to keep the numbering of the proc manual, where 14 is user time and 15 is
  // system time.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stol(field);
    if (index == 15) {
      system = std::stol(field);
      break;
    }
  }
  return user + system;
}

TEST(ApplicationUnderLoad, ExhaustedDescriptorsNeitherSpinNorLockTheOwnerOut) {
  test::TemporaryDirectory directory("arborel-app-descriptors");
  testing_support::ChildOptions options;
  // prlimit lowers both the soft and the hard limit to 96, then executes the server in its own
  // process, so server.pid() below is the server itself.
  options.arguments = {"/usr/bin/prlimit", "--nofile=96:96",
                       (testing_support::build_directory() / "arborel-serve").string(),
                       (directory.path() / "data").string()};
  options.output_directory = directory.path();
  testing_support::ChildProcess server(options);
  unsigned short port = 0;
  // The port is read from the server's captured output, for up to 500 tries 10 ms apart, about 5
  // seconds. A missing or still empty file fails the extraction and leaves the port at 0 for
  // another try.
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream announced(directory.path() / "stdout.txt");
    int value = 0;
    if (announced >> value) port = static_cast<unsigned short>(value);
  }
  ASSERT_NE(port, 0) << "the server did not start";

  test::HeldConnections idle(port);
  // 200 connections are more than 96 descriptors can hold, so the server runs out while these are
  // open.
  for (int i = 0; i < 200; ++i) idle.open("");
  long before = cpu_ticks(server.pid());
  std::this_thread::sleep_for(test::scaled(std::chrono::milliseconds(500)));
  long spent = cpu_ticks(server.pid()) - before;
  // A spinning accept loop takes the whole while (50 ticks a half second).
  EXPECT_LT(spent, test::scaled(25));

  // The idle connections are still held here, so the answer has to come in spite of them.
  HttpClient owner(port);
  owner.set_read_timeout(test::scaled(ANSWER_LIMIT));
  EXPECT_EQ(owner.get("/api/health").status, 200);
}

}  // namespace
}  // namespace arborel
