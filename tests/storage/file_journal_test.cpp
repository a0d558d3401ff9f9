/*
 * Runs a write that places two files in a store and marks an older one for removal, ends it by
 * commit, by leaving scope or by process death, then settles the leftover journals and compares
 * the folder with the names that should remain. The file names written during the write pass
 * through a small text file, because a forked child cannot hand its variables back. Two further
 * tests cover a journal that is still open while settling runs and one that never receives a file.
 */
#include "arborel/storage/file_journal.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {
namespace fs = std::filesystem;

const std::string ASSISTANT_FILE = "0123456789abcdef0123456789abcdef.pdf";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// How a write that placed two files and made one stored file unused ends.
enum class Ending { COMMITTED, ABANDONED, PROCESS_DIED };

struct EndingCase {
  std::string name;
  Ending ending;
  // Which of (first placed, second placed, unused) remain once the profile
  // has been opened again; the assistant's file always remains.
  std::vector<bool> remaining;
};

class JournalEnding : public ::testing::TestWithParam<EndingCase> {
 protected:
  // Declared before the store, which is built from its path and must be destroyed first.
  test::TemporaryDirectory directory_{"arborel-journal"};
  FileStore store_{directory_.path() / "files", directory_.path()};
};

TEST_P(JournalEnding, LeavesOnlyTheFilesThatCommittedRecordsName) {
  std::string unused = store_.save(source_of("old"), ".txt", 100);
  // Written straight into the folder, without the store or a journal, and not reported as used
  // below; it must survive because settling leaves files that no journal lists.
  std::ofstream(store_.directory() / ASSISTANT_FILE) << "not recorded yet";
  fs::path placed_names = directory_.path() / "placed";

  auto write = [&] {
    FileJournal journal(store_);
    std::ofstream names(placed_names);
    names << store_.save(source_of("one"), ".txt", 100, &journal) << '\n';
    names << store_.save(source_of("two"), ".txt", 100, &journal) << '\n';
    // Closing flushes the two names to disk; _exit skips stream destructors, so without this the
    // parent could read an empty file.
    names.close();
    journal.remove_after_commit(unused);
    if (GetParam().ending == Ending::PROCESS_DIED) _exit(0);  // no destructor runs
    if (GetParam().ending == Ending::COMMITTED) journal.commit();
  };
  if (GetParam().ending == Ending::PROCESS_DIED) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child does not come back from this call: write() ends in _exit for this case, so the
    // checks below run in the parent alone.
    if (child == 0) write();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
  } else {
    write();
  }
  std::ifstream names(placed_names);
  std::string first;
  std::string second;
  names >> first >> second;

  // The records after the crash: the first placed file and the old one.
  settle_file_journals(store_, [&](const std::vector<std::string>& asked) {
    std::vector<std::string> used;
    for (const auto& name : asked) {
      if (name == first || name == unused) used.push_back(name);
    }
    return used;
  });

  // After a commit the second file stays although the callback does not report it, so no journal
  // may be left to settle by then. After the process death that same answer removes the second
  // file and keeps the first.
  std::set<std::string> expected{ASSISTANT_FILE};
  const std::vector<std::string> written{first, second, unused};
  for (std::size_t index = 0; index < written.size(); ++index) {
    if (GetParam().remaining[index]) expected.insert(written[index]);
  }
  EXPECT_EQ(names_in(store_.directory()), expected);
  EXPECT_EQ(names_in(directory_.path()), (std::set<std::string>{"files", "placed"}));
}

INSTANTIATE_TEST_SUITE_P(Endings, JournalEnding,
                         ::testing::Values(EndingCase{"Committed", Ending::COMMITTED, {true, true, false}},
                                           EndingCase{"AbandonedAfterAnError", Ending::ABANDONED, {false, false, true}},
                                           EndingCase{"ProcessKilled", Ending::PROCESS_DIED, {true, false, true}}),
                         [](const auto& info) { return info.param.name; });

TEST(FileJournal, AJournalOfARunningWriteIsLeftAlone) {
  test::TemporaryDirectory directory("arborel-journal");
  FileStore store(directory.path() / "files", directory.path());
  FileJournal journal(store);
  std::string placed = store.save(source_of("one"), ".txt", 100, &journal);

  // The callback reports nothing as used, so settling this journal would delete the placed file.
  settle_file_journals(store, [](const std::vector<std::string>&) { return std::vector<std::string>{}; });

  EXPECT_TRUE(fs::exists(store.directory() / placed));
  journal.commit();
  EXPECT_TRUE(fs::exists(store.directory() / placed));
}

TEST(FileJournal, AWriteWithoutFilesWritesNoJournal) {
  test::TemporaryDirectory directory("arborel-journal");
  FileStore store(directory.path() / "files", directory.path());
  {
    FileJournal journal(store);
    journal.commit();
  }
  EXPECT_EQ(names_in(directory.path()), (std::set<std::string>{"files"}));
}

}  // namespace
}  // namespace arborel::storage
