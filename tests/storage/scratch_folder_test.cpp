/*
 * Checks that a scratch folder is private and vanishes with its content, and that the cleanup
 * removes abandoned folders and nothing else. Each test first points TMPDIR at a directory of its
 * own, so the cleanup can't reach folders of other processes.
 */
#include "arborel/storage/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {
namespace fs = std::filesystem;

const std::string PREFIX = "arborel-scratch-test-";

// Points the temporary directory of this process at a folder of its own.
class TemporaryDirectoryOfItsOwn {
 public:
  TemporaryDirectoryOfItsOwn() {
    // The old value is saved before it is overwritten; if none was set, previous_ stays empty and
    // the destructor unsets the variable.
    if (const char* value = std::getenv("TMPDIR")) previous_ = value;
    ::setenv("TMPDIR", directory_.path().c_str(), 1);
  }
  // The body runs before directory_ is destroyed, so TMPDIR is put back before the folder it names
  // goes.
  ~TemporaryDirectoryOfItsOwn() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const fs::path& path() const { return directory_.path(); }

 private:
  test::TemporaryDirectory directory_{"arborel-scratch"};
  std::optional<std::string> previous_;
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ScratchFolder, IsPrivateAndGoesWithItsContent) {
  TemporaryDirectoryOfItsOwn temporary;
  fs::path path;
  {
    ScratchFolder folder(PREFIX);
    path = folder.path();
    EXPECT_EQ(path.parent_path(), temporary.path());
    // The mask leaves out the set-id and sticky bits, which a parent folder may pass on.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(path / "archive.zip") << "PK";
  }
  // The folder held a file, so its removal has to be recursive.
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchFolder, OnlyTheAbandonedFoldersOfThePatternGo) {
  TemporaryDirectoryOfItsOwn temporary;
  // Declared after `temporary`, so it is created inside that directory and destroyed before it.
  ScratchFolder living(PREFIX);
  std::ofstream(living.path() / "archive.zip") << "PK";
  // A dead process's folder: its lock went with it.
  fs::create_directory(temporary.path() / (PREFIX + "dead01"));
  std::ofstream(temporary.path() / (PREFIX + "dead01") / "archive.zip.a1b2c3") << "PK";
  // Made, not locked yet: empty.
  fs::create_directory(temporary.path() / (PREFIX + "fresh1"));
  // Not a name of the pattern, and a file of the pattern.
  fs::create_directory(temporary.path() / (PREFIX + "other-folder"));
  std::ofstream(temporary.path() / (PREFIX + "other-folder") / "kept") << "kept";
  std::ofstream(temporary.path() / (PREFIX + "file01")) << "kept";

  remove_abandoned_scratch_folders(PREFIX);

  // Only "dead01" is gone.
  EXPECT_EQ(names_in(temporary.path()), (std::set<std::string>{living.path().filename().string(), PREFIX + "fresh1",
                                                               PREFIX + "other-folder", PREFIX + "file01"}));
  EXPECT_TRUE(fs::exists(living.path() / "archive.zip"));
}

}  // namespace
}  // namespace arborel::storage
