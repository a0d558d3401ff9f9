/*
 * Checks how the program chooses its data directory: an explicit option comes first, then the
 * environment variable, then a default that depends on the host system. The fixture gives each
 * test a fresh home and working directory and clears the variables consulted, so a result depends
 * on what the test itself sets. resolve_data_directory is expected to return an absolute path with
 * a directory behind it, whereas get_default_data_directory may hand back a relative one. Paths
 * are compared as text, so the expected form has to match exactly.
 */
#include "arborel/desktop/data_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/launcher_test_support.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::desktop {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using testing_support::EnvironmentGuard;
using testing_support::WorkingDirectoryGuard;

// One environment for the data-directory rules: a home, a working directory
// and the variables, all inside a temporary directory.
class DataDirectoryRules : public testing::Test {
 protected:
  // Both folders must exist before the guard at the end moves into work(). Clearing the variables
  // keeps values from the developer's own session out of the results.
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(work());
    environment.set("HOME", home().string());
    environment.unset(std::string(DATA_DIRECTORY_VARIABLE));
    environment.unset("XDG_DATA_HOME");
    environment.unset("APPDATA");
    working.emplace(work());
  }
  fs::path home() const { return root.path() / "home"; }
  fs::path work() const { return root.path() / "work"; }

  TemporaryDirectory root{"arborel-launcher"};
  EnvironmentGuard environment;
  // Optional because the folder it needs is made in SetUp. Declared last, it is destroyed first,
  // before root takes its folders away.
  std::optional<WorkingDirectoryGuard> working;
};

TEST_F(DataDirectoryRules, OptionWinsOverTheVariable) {
  environment.set(std::string(DATA_DIRECTORY_VARIABLE), (root.path() / "from-variable").string());
  auto chosen = resolve_data_directory(root.path() / "from-option", HostSystem::LINUX);
  EXPECT_EQ(chosen, root.path() / "from-option");
  EXPECT_TRUE(fs::is_directory(chosen));
  // The candidate that lost must not be created as a side effect.
  EXPECT_FALSE(fs::exists(root.path() / "from-variable"));
}

TEST_F(DataDirectoryRules, VariableIsUsedWhenNoOption) {
  environment.set(std::string(DATA_DIRECTORY_VARIABLE), (root.path() / "from-variable").string());
  EXPECT_EQ(resolve_data_directory(std::nullopt, HostSystem::LINUX), root.path() / "from-variable");
}

TEST_F(DataDirectoryRules, EmptyVariableCountsAsUnset) {
  environment.set(std::string(DATA_DIRECTORY_VARIABLE), "");
  EXPECT_EQ(resolve_data_directory(std::nullopt, HostSystem::LINUX), home() / ".local" / "share" / "arborel");
}

// The value is not trimmed: two spaces make a relative folder name, resolved against the working
// directory.
TEST_F(DataDirectoryRules, VariableOfSpacesIsAFolderOfThatName) {
  environment.set(std::string(DATA_DIRECTORY_VARIABLE), "  ");
  EXPECT_EQ(resolve_data_directory(std::nullopt, HostSystem::LINUX), work() / "  ");
  EXPECT_TRUE(fs::is_directory(work() / "  "));
}

// An option that is present but empty is still a choice, unlike an empty variable, and does not
// fall back to the default.
TEST_F(DataDirectoryRules, EmptyOptionNamesTheWorkingDirectory) {
  EXPECT_EQ(resolve_data_directory(fs::path(""), HostSystem::LINUX), work());
}

TEST_F(DataDirectoryRules, RelativeAndHomePathsBecomeAbsolute) {
  EXPECT_EQ(resolve_data_directory(fs::path("relatif/donnees"), HostSystem::LINUX), work() / "relatif" / "donnees");
  EXPECT_EQ(resolve_data_directory(fs::path("~/arbres"), HostSystem::LINUX), home() / "arbres");
  EXPECT_EQ(resolve_data_directory(fs::path("~"), HostSystem::LINUX), home());
  // "a/.." cancels out, "." is dropped and the final slash goes, which leaves b/c below the
  // working directory.
  EXPECT_EQ(resolve_data_directory(fs::path("a/../b/./c/"), HostSystem::LINUX), work() / "b" / "c");
  environment.set(std::string(DATA_DIRECTORY_VARIABLE), "~/par-variable");
  EXPECT_EQ(resolve_data_directory(std::nullopt, HostSystem::LINUX), home() / "par-variable");
}

TEST_F(DataDirectoryRules, TildeWithAUserNameGivesThatUsersHome) {
  EXPECT_EQ(expand_user("~root/x"), fs::path("/root") / "x");
  // An unknown account is an error, not a folder whose name starts with a tilde. The next line
  // shows that a tilde further along the path is left as it is.
  EXPECT_THROW(expand_user("~no-such-user-here/x"), std::runtime_error);
  EXPECT_EQ(expand_user("a/~b"), fs::path("a/~b"));
}

TEST_F(DataDirectoryRules, XdgDataHomeSelectsTheLinuxDefault) {
  EXPECT_EQ(get_default_data_directory(HostSystem::LINUX), home() / ".local" / "share" / "arborel");
  environment.set("XDG_DATA_HOME", "");
  EXPECT_EQ(get_default_data_directory(HostSystem::LINUX), home() / ".local" / "share" / "arborel");
  // The default keeps a relative value as given; making it absolute is the work of
  // resolve_data_directory, as the last check shows.
  environment.set("XDG_DATA_HOME", "relative/share");
  EXPECT_EQ(get_default_data_directory(HostSystem::LINUX), fs::path("relative/share/arborel"));
  EXPECT_EQ(resolve_data_directory(std::nullopt, HostSystem::LINUX), work() / "relative" / "share" / "arborel");
}

TEST_F(DataDirectoryRules, MacosAndWindowsDefaults) {
  environment.set("XDG_DATA_HOME", "/ignored");
  EXPECT_EQ(get_default_data_directory(HostSystem::MACOS), home() / "Library" / "Application Support" / "Arborel");
  EXPECT_EQ(get_default_data_directory(HostSystem::WINDOWS), home() / "AppData" / "Roaming" / "Arborel");
  // APPDATA changes the Windows default and leaves the macOS one alone.
  environment.set("APPDATA", "C:/Users/x/AppData/Roaming");
  EXPECT_EQ(get_default_data_directory(HostSystem::WINDOWS), fs::path("C:/Users/x/AppData/Roaming/Arborel"));
  EXPECT_EQ(get_default_data_directory(HostSystem::MACOS), home() / "Library" / "Application Support" / "Arborel");
}

TEST_F(DataDirectoryRules, ExistingDirectoryIsKeptAndALinkIsFollowed) {
  fs::create_directories(root.path() / "target");
  std::ofstream(root.path() / "target" / "kept.txt") << "x";
  fs::create_directory_symlink(root.path() / "target", root.path() / "link");
  // The path returned is the link's target, not the link itself.
  EXPECT_EQ(resolve_data_directory(root.path() / "link", HostSystem::LINUX), root.path() / "target");
  EXPECT_TRUE(fs::exists(root.path() / "target" / "kept.txt"));
}

TEST_F(DataDirectoryRules, FileInItsPlaceIsAnError) {
  std::ofstream(root.path() / "occupied") << "x";
  EXPECT_THROW(resolve_data_directory(root.path() / "occupied", HostSystem::LINUX), fs::filesystem_error);
  // Here a parent of the requested folder is a file, so nothing can be created below it.
  EXPECT_THROW(resolve_data_directory(root.path() / "occupied" / "below", HostSystem::LINUX), fs::filesystem_error);
}

}  // namespace
}  // namespace arborel::desktop
