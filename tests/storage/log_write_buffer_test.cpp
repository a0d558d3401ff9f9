// The log writes gathered in memory reach the file before anything reads
// them or counts on them: a commit is on disk when it returns, a rolled
// back write leaves nothing, and the writer reads back the pages it spilled.
#include "arborel/storage/log_write_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "arborel/storage/database.hpp"
#include "arborel/storage/write_ahead_log.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ROWS = 3000;

// Writes ROWS rows of 4000 bytes, each row's bytes telling its number, in
// the open transaction of `connection`.
void write_rows(Connection& connection) {
  connection.execute("CREATE TABLE ballast (number INTEGER PRIMARY KEY, content TEXT)");
  for (std::int64_t number = 0; number < ROWS; ++number) {
    connection.execute("INSERT INTO ballast (number, content) VALUES (?, ?)",
                       {number, std::string(4000, static_cast<char>('a' + number % 26))});
  }
}

// How many rows of `connection` hold the bytes they were written with.
std::int64_t intact_rows(Connection& connection) {
  return integer(
      (*connection.query_one("SELECT count(*) FROM ballast WHERE length(content) = 4000 AND "
                             "content = replace(hex(zeroblob(4000)), '00', char(97 + number % 26))"))[0]);
}

struct Case {
  const char* name;
  int cache_pages;  // a small cache spills the write's pages into the log before its end
};

class LogWriteBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(LogWriteBufferTest, CommitIsOnDiskWhenItReturns) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  auto connection = open_database(database);
  connection.execute_script("PRAGMA cache_size = " + std::to_string(GetParam().cache_pages));
  Connection reader(database, Connection::Access::READ_ONLY);
  // As in an import: no checkpoint after the commit reads the log back.
  const DeferredLogBound deferred(connection);
  const LogWriteBuffer gathered(connection);
  connection.execute_script("BEGIN IMMEDIATE");
  write_rows(connection);
  // Spilled pages are read back from the log, through what is gathered.
  EXPECT_EQ(intact_rows(connection), ROWS);
  connection.commit();
  // What the files hold now is what a crash would leave: a copy of them,
  // taken while the buffer lives, has every row.
  const fs::path copy = directory.path() / "copy.sqlite3";
  fs::copy_file(database, copy);
  fs::copy_file(database.string() + "-wal", copy.string() + "-wal");
  Connection copied(copy);
  EXPECT_EQ(intact_rows(copied), ROWS);
  // Another connection reads the log through its own file.
  EXPECT_EQ(intact_rows(reader), ROWS);
}

TEST_P(LogWriteBufferTest, RolledBackWriteLeavesNothingAndTheNextCommits) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  auto connection = open_database(database);
  connection.execute_script("PRAGMA cache_size = " + std::to_string(GetParam().cache_pages));
  {
    const LogWriteBuffer gathered(connection);
    connection.execute_script("BEGIN IMMEDIATE");
    write_rows(connection);
    connection.rollback();
    EXPECT_FALSE(connection.query_one("SELECT 1 FROM sqlite_master WHERE name = 'ballast'"));
    connection.execute_script("BEGIN IMMEDIATE");
    write_rows(connection);
    connection.commit();
  }
  connection.close();
  Connection reopened(database);
  EXPECT_EQ(intact_rows(reopened), ROWS);
}

INSTANTIATE_TEST_SUITE_P(Caches, LogWriteBufferTest,
                         ::testing::Values(Case{"PagesSpilledBeforeTheCommit", 16},
                                           Case{"PagesWrittenAtTheCommit", 8192}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arborel::storage
