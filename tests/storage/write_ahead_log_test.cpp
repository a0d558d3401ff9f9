// The write-ahead log of a profile database comes back within its limit when
// a transaction ends and at every opening, so that what a refused write took
// of the disk is free again.
#include "arborel/storage/write_ahead_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_database.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {

namespace fs = std::filesystem;

std::uintmax_t log_bytes(const fs::path& database) {
  std::error_code missing;
  auto size = fs::file_size(database.string() + "-wal", missing);
  return missing ? 0 : size;
}

// Writes about `bytes` of new rows in the open transaction of `connection`.
void write_rows(Connection& connection, std::size_t bytes) {
  connection.execute("CREATE TABLE IF NOT EXISTS ballast (content TEXT)");
  const std::string row(4000, 'b');
  for (std::size_t written = 0; written < bytes; written += row.size()) {
    connection.execute("INSERT INTO ballast (content) VALUES (?)", {row});
  }
}

constexpr std::size_t LARGE_WRITE_BYTES = 12 << 20;

// A large write committed with the log's bound deferred: its pages stay in
// the log for the tidy.
void write_large_leaving_the_log(ProfileDatabase& profile) {
  MutexLock guard(profile.mutex());
  const DeferredLogBound deferred(profile.connection());
  profile.transaction([](Connection& connection) { write_rows(connection, LARGE_WRITE_BYTES); });
}

TEST(WriteAheadLog, RolledBackWriteLeavesItWithinTheLimit) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  auto connection = open_database(database);
  // A small page cache spills the transaction's pages into the log before
  // the end, as a write larger than the cache does.
  connection.execute_script("PRAGMA cache_size = 16");
  connection.execute_script("BEGIN IMMEDIATE");
  write_rows(connection, LARGE_WRITE_BYTES);
  ASSERT_GT(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  connection.rollback();
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  EXPECT_EQ(integer((*connection.query_one("SELECT count(*) FROM sqlite_master WHERE name = 'ballast'"))[0]), 0);
}

TEST(WriteAheadLog, CommittedWriteLeavesItWithinTheLimitAndItsRows) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  auto connection = open_database(database);
  connection.execute_script("BEGIN IMMEDIATE");
  write_rows(connection, LARGE_WRITE_BYTES);
  connection.commit();
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  EXPECT_GT(integer((*connection.query_one("SELECT count(*) FROM ballast"))[0]), 0);
}

// Only a rollback of a write empties the log: one of a transaction that
// read (a page's reads end so) leaves the committed log as it is, as
// emptying it would sync it and hold off the writers.
TEST(WriteAheadLog, RolledBackReadLeavesTheLogAsItIs) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  auto connection = open_database(database);
  connection.execute_script("BEGIN IMMEDIATE");
  write_rows(connection, 64 << 10);
  connection.commit();
  const auto committed = log_bytes(database);
  ASSERT_GT(committed, 0u);
  auto reader = open_read_connection(database);
  for (auto* reading : {&connection, &reader}) {
    reading->execute_script("BEGIN");
    EXPECT_GT(integer((*reading->query_one("SELECT count(*) FROM ballast"))[0]), 0);
    reading->rollback();
    EXPECT_EQ(log_bytes(database), committed);
  }
  connection.execute_script("BEGIN IMMEDIATE");
  write_rows(connection, 4000);
  connection.rollback();
  EXPECT_EQ(log_bytes(database), 0u);
}

// A large write commits and syncs its log alone; the log and the
// database's copy of its pages are brought back afterwards, off its path.
TEST(WriteAheadLog, CommitWithTheBoundDeferredLeavesTheLogToTheTidy) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  ProfileDatabase profile(open_database(database));
  const auto database_bytes = fs::file_size(database);
  write_large_leaving_the_log(profile);
  // Neither SQLite's checkpoint nor the bound ran: the rows are in the log
  // alone, and another connection reads them there.
  EXPECT_GT(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  EXPECT_EQ(fs::file_size(database), database_bytes);
  // A plain connection: opening a profile's would bound the log itself.
  Connection reader(database, Connection::Access::READ_ONLY);
  EXPECT_GT(integer((*reader.query_one("SELECT count(*) FROM ballast"))[0]), 0);
  reader.close();
  profile.tidy_in_background().wait();
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  EXPECT_GT(fs::file_size(database), database_bytes + LARGE_WRITE_BYTES / 2);
  // Past its scope, a commit bounds the log again itself.
  profile.transaction([](Connection& connection) { write_rows(connection, LARGE_WRITE_BYTES); });
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  // A closed database has nothing to tidy.
  profile.close();
  profile.tidy_in_background().wait();
}

// What a large write leaves behind is let go by the tidy, on its thread.
TEST(WriteAheadLog, TidyLetsLeftoversGoOnItsOwnThread) {
  test::TemporaryDirectory directory;
  ProfileDatabase profile(open_database(directory.path() / "arborel.sqlite3"));
  class Leftover {
   public:
    explicit Leftover(std::thread::id& gone_on) : gone_on_(gone_on) {}
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;
    ~Leftover() { gone_on_ = std::this_thread::get_id(); }

   private:
    std::thread::id& gone_on_;
  };
  std::thread::id gone_on;
  auto leftover = std::make_shared<Leftover>(gone_on);
  const std::weak_ptr<Leftover> watched = leftover;
  profile.release_in_background(std::move(leftover));
  profile.tidy_in_background().wait();
  EXPECT_TRUE(watched.expired());
  EXPECT_NE(gone_on, std::thread::id());
  EXPECT_NE(gone_on, std::this_thread::get_id());
}

// The tidy copies a large log into the file without the lock, so that a
// read after a large write need not wait for it: the pages reach the file
// while another thread holds the lock; the log is emptied once it is free.
TEST(WriteAheadLog, TidyCopiesTheLogWhileTheLockIsHeld) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  ProfileDatabase profile(open_database(database));
  const auto database_bytes = fs::file_size(database);
  write_large_leaving_the_log(profile);
  std::shared_future<void> tidied;
  {
    MutexLock guard(profile.mutex());
    tidied = profile.tidy_in_background();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_size(database) <= database_bytes + LARGE_WRITE_BYTES / 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(fs::file_size(database), database_bytes + LARGE_WRITE_BYTES / 2);
    EXPECT_NE(tidied.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  tidied.wait();
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
}

// Leftovers go after the whole-tree reads running when the tidy comes to
// them, not beside them.
TEST(WriteAheadLog, TidyLetsLeftoversGoAfterWholeTreeReads) {
  test::TemporaryDirectory directory;
  ProfileDatabase profile(open_database(directory.path() / "arborel.sqlite3"));
  auto leftover = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = leftover;
  std::optional<ForegroundGate::Pass> read(profile.whole_tree_read());
  profile.release_in_background(std::move(leftover));
  auto tidied = profile.tidy_in_background();
  EXPECT_EQ(tidied.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  EXPECT_FALSE(watched.expired());
  read.reset();
  tidied.wait();
  EXPECT_TRUE(watched.expired());
}

TEST(WriteAheadLog, OpeningEmptiesALogLeftLong) {
  test::TemporaryDirectory directory;
  const fs::path database = directory.path() / "arborel.sqlite3";
  // Another connection, as the outside assistant's, that never checkpoints.
  auto other = open_database(database);
  other.execute_script("PRAGMA wal_autocheckpoint = 0");
  other.execute_script("PRAGMA journal_size_limit = -1");
  other.execute_script("BEGIN IMMEDIATE");
  write_rows(other, LARGE_WRITE_BYTES);
  other.execute_script("COMMIT");
  ASSERT_GT(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));

  auto connection = open_database(database);
  EXPECT_LE(log_bytes(database), static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES));
  EXPECT_GT(integer((*connection.query_one("SELECT count(*) FROM ballast"))[0]), 0);
}

}  // namespace
}  // namespace arborel::storage
