// Bodies and uploaded parts too large for memory wait on the disk where no
// other account can read them: each in a private folder of the temporary
// directory, which goes with the request.
#include "arborel/web/spool_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "arborel/web/route.hpp"
#include "arborel/web/server.hpp"
#include "arborel/web/web_application.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::web {
namespace {

namespace fs = std::filesystem;

// Points the temporary directory of this process at a folder of its own.
class TemporaryDirectoryOfItsOwn {
 public:
  TemporaryDirectoryOfItsOwn() {
    if (const char* value = std::getenv("TMPDIR")) previous_ = value;
    ::setenv("TMPDIR", directory_.path().c_str(), 1);
  }
  ~TemporaryDirectoryOfItsOwn() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const fs::path& path() const { return directory_.path(); }

 private:
  test::TemporaryDirectory directory_{"arborel-spool"};
  std::optional<std::string> previous_;
};

// "<name> <permission bits in octal>" of every entry under `folder`, its
// path relative to it, the six random characters of a spool folder's name
// written as XXXXXX.
std::multiset<std::string> entries_under(const fs::path& folder) {
  std::multiset<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    if (name.starts_with(SPOOL_FOLDER_PREFIX)) name.replace(SPOOL_FOLDER_PREFIX.size(), 6, "XXXXXX");
    auto bits = static_cast<unsigned>(fs::symlink_status(entry.path()).permissions() & fs::perms::all);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", bits);
    entries.insert(name + " " + octal);
  }
  return entries;
}

const auto DOCUMENT = FileParam("document", 8 << 20);

TEST(SpoolFile, RequestBodyAndUploadedPartAreReadableByTheOwnerAloneAndGoWithTheRequest) {
  TemporaryDirectoryOfItsOwn temporary;
  std::multiset<std::string> seen_by_the_handler;
  auto application = std::make_shared<Application>("Essai", "1.2.3");
  RouteGroup routes("/api", {"spool"});
  routes.post("/upload", {.name = "upload", .params = {DOCUMENT}}, [&](Call& call) {
    auto& file = call.file(DOCUMENT);
    seen_by_the_handler = entries_under(temporary.path());
    return Response::text(std::to_string(file.size()));
  });
  application->include(routes);
  ServerThread server(application);

  // Past the memory bound of a body and of a part: both wait on the disk.
  const std::string content(3 << 20, 'g');
  auto [type, body] = test::multipart_body({{"document", content, "arbre.ged", "application/octet-stream"}});
  auto answer = test::HttpClient(server.port()).request("POST", "/api/upload", {{"content-type", type}}, body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, std::to_string(content.size()));

  const std::string folder = std::string(SPOOL_FOLDER_PREFIX) + "XXXXXX";
  EXPECT_EQ(seen_by_the_handler, (std::multiset<std::string>{folder + " 700", folder + " 700", folder + "/content 600",
                                                             folder + "/content 600"}));
  // The request's objects may go a moment after its answer.
  for (int wait = 0; wait < 100 && !fs::is_empty(temporary.path()); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::is_empty(temporary.path())) << ::testing::PrintToString(entries_under(temporary.path()));
}

TEST(SpoolFile, IsPrivateWhateverTheUmaskAndGoesWithItsFolder) {
  TemporaryDirectoryOfItsOwn temporary;
  mode_t previous = ::umask(0);
  fs::path path = make_spool_file();
  ::umask(previous);
  const std::string folder = std::string(SPOOL_FOLDER_PREFIX) + "XXXXXX";
  EXPECT_EQ(path.filename(), "content");
  EXPECT_EQ(entries_under(temporary.path()), (std::multiset<std::string>{folder + " 700", folder + "/content 600"}));
  remove_spool_file(path);
  EXPECT_TRUE(fs::is_empty(temporary.path()));
}

}  // namespace
}  // namespace arborel::web
