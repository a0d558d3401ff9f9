// The lock, the transaction scope and the cache of FamilyRepository.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "arborel/base/errors.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "storage/repository_internals.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {

namespace {

using test::TemporaryDirectory;

// Checks how a repository over a real SQLite file commits, undoes, caches and shares its
// connection between threads. Writes go through RepositoryInternals::transaction, and many reads
// go through the fixture's settings(), which caches the row count of tree_settings, so a stale
// cache shows up as a wrong number. Where the file itself matters, a second Connection on the same
// path counts the rows, since it sees only what was committed. The thread tests hold a block or a
// computation open with promises while another thread tries to get in.
std::int64_t count_settings(Connection& connection) {
  return integer((*connection.query_one("SELECT COUNT(*) FROM tree_settings"))[0]);
}

class RepositoryCore : public testing::Test {
 protected:
  // The order of these members matters: each is built from the one before it, and the repository
  // is destroyed before the directory that holds its file.
  TemporaryDirectory directory_;
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  FamilyRepository repository_{open_database(path_)};

  std::int64_t settings() {
    // The lambda runs only when no count is kept for the current state. The dereference copies the
    // number out, so callers hold no pointer into the cache.
    return *repository_.cached(CacheKey<std::int64_t>("test_settings"),
                               [&] { return count_settings(RepositoryInternals::connection(repository_)); });
  }
};

TEST_F(RepositoryCore, ScopeCommitsItsBlock) {
  auto result = RepositoryInternals::transaction(repository_, [](Connection& connection) {
    connection.execute("INSERT INTO tree_settings VALUES ('a', '1')");
    return 42;
  });
  EXPECT_EQ(result, 42);
  Connection other(directory_.path() / "arborel.sqlite3");
  EXPECT_EQ(count_settings(other), 1);
}

TEST_F(RepositoryCore, FailedScopeLeavesTheFileUnchangedAndPassesTheSameError) {
  RepositoryInternals::transaction(
      repository_, [](Connection& connection) { connection.execute("INSERT INTO tree_settings VALUES ('a', '1')"); });
  // Puts a count of 1 in the cache before the scope that fails.
  EXPECT_EQ(settings(), 1);
  // A type of its own shows that the very exception thrown comes out, not a std::runtime_error
  // made from it.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  EXPECT_THROW(RepositoryInternals::transaction(repository_,
                                                [](Connection& connection) {
                                                  connection.execute("INSERT INTO tree_settings VALUES ('b', '2')");
                                                  // Without a WHERE this also changes the committed
                                                  // row 'a', so undoing the scope has to restore an
                                                  // old value as well as remove the new row.
                                                  connection.execute("UPDATE tree_settings SET value = 'x'");
                                                  throw Refused("refusé");
                                                }),
               Refused);
  Connection other(directory_.path() / "arborel.sqlite3");
  EXPECT_EQ(count_settings(other), 1);
  EXPECT_EQ(text((*other.query_one("SELECT value FROM tree_settings"))[0]), "1");
  // The lock is free: another thread gets through.
  EXPECT_EQ(std::async(std::launch::async, [&] { return settings(); }).get(), 1);
  EXPECT_FALSE(RepositoryInternals::connection(repository_).in_transaction());
}

TEST_F(RepositoryCore, DatabaseWithoutRoomUndoesTheWholeScopeAndServesAgainOnceItMay) {
  auto& connection = RepositoryInternals::connection(repository_);
  auto pages = integer((*connection.query_one("PRAGMA page_count"))[0]);
  auto write = [&] {
    RepositoryInternals::transaction(repository_, [](Connection& scope) {
      scope.execute("INSERT INTO tree_settings VALUES ('small', '1')");
      // SQLite pages hold at most 65536 bytes, so this text cannot fit in one and the file has to
      // grow.
      scope.execute("INSERT INTO tree_settings VALUES ('large', ?)", {std::string(100000, 'x')});
    });
  };
  // The limit is set to the present size, so the file cannot gain a single page.
  connection.execute_script("PRAGMA max_page_count = " + std::to_string(pages));
  EXPECT_THROW(write(), StorageFull);
  EXPECT_FALSE(connection.in_transaction());
  // The small row is gone too, although it was the large one that needed the room.
  EXPECT_EQ(settings(), 0);
  // With the limit raised, the same block runs again on the same connection and both rows go in.
  connection.execute_script("PRAGMA max_page_count = 1000000");
  write();
  Connection other(path_);
  EXPECT_EQ(count_settings(other), 2);
}

TEST_F(RepositoryCore, InnerScopeFailureUndoesOnlyItsOwnChanges) {
  RepositoryInternals::transaction(repository_, [&](Connection& connection) {
    connection.execute("INSERT INTO tree_settings VALUES ('outer', '1')");
    // EXPECT_THROW catches the error inside the outer block, so the outer scope never sees it and
    // goes on to commit 'outer'.
    EXPECT_THROW(RepositoryInternals::transaction(repository_,
                                                  [](Connection& inner) {
                                                    inner.execute("INSERT INTO tree_settings VALUES ('inner', '1')");
                                                    throw std::runtime_error("x");
                                                  }),
                 std::runtime_error);
  });
  Connection other(directory_.path() / "arborel.sqlite3");
  EXPECT_EQ(count_settings(other), 1);
}

TEST_F(RepositoryCore, CachedComputesOncePerState) {
  int runs = 0;
  // The value is the number of the run that made it: 1 means the first result was kept, 2 that it
  // was computed again.
  auto compute = [&] { return ++runs; };
  auto first = repository_.cached(CacheKey<int>("runs"), compute);
  auto second = repository_.cached(CacheKey<int>("runs"), compute);
  EXPECT_EQ(runs, 1);
  // Both calls give the same stored object, not two equal copies.
  EXPECT_EQ(first.get(), second.get());
  // A scope whose block executes nothing still counts as a write.
  RepositoryInternals::transaction(repository_, [](Connection&) {});
  EXPECT_EQ(*repository_.cached(CacheKey<int>("runs"), compute), 2);
  // So does a failed one.
  EXPECT_THROW(RepositoryInternals::transaction(repository_, [](Connection&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(*repository_.cached(CacheKey<int>("runs"), compute), 3);
}

TEST_F(RepositoryCore, EveryNameIsDroppedAtTheNextState) {
  int graph = 0;
  int persons = 0;
  repository_.cached(CacheKey<int>("graph"), [&] { return ++graph; });
  repository_.cached(CacheKey<int>("persons"), [&] { return ++persons; });
  RepositoryInternals::transaction(repository_, [](Connection&) {});
  repository_.cached(CacheKey<int>("graph"), [&] { return ++graph; });
  // The value of "persons" was not read between the two scopes, yet it must not survive. In all,
  // "graph" is computed in three states (3) and "persons" in the first and last (2).
  RepositoryInternals::transaction(repository_, [](Connection&) {});
  repository_.cached(CacheKey<int>("persons"), [&] { return ++persons; });
  repository_.cached(CacheKey<int>("graph"), [&] { return ++graph; });
  EXPECT_EQ(graph, 3);
  EXPECT_EQ(persons, 2);
}

TEST_F(RepositoryCore, CommitOfAnotherConnectionIsSeenAtTheNextRead) {
  // Keeps a count of 0, which the assistant's commit has to make obsolete.
  EXPECT_EQ(settings(), 0);
  Connection assistant(path_);
  assistant.set_busy_timeout(5000);
  // No call on the repository tells it of this row, so the next read has to notice the change from
  // the file.
  assistant.execute("INSERT INTO tree_settings VALUES ('a', '1')");
  EXPECT_EQ(settings(), 1);
  // Our own commits do not move the data version; the write count does.
  RepositoryInternals::transaction(
      repository_, [](Connection& connection) { connection.execute("INSERT INTO tree_settings VALUES ('b', '1')"); });
  EXPECT_EQ(settings(), 2);
}

TEST_F(RepositoryCore, NestedComputationSeesTheStateOfTheOutermost) {
  Connection assistant(path_);
  assistant.set_busy_timeout(5000);
  auto pair = repository_.cached(CacheKey<std::pair<std::int64_t, std::int64_t>>("pair"), [&] {
    auto before = count_settings(RepositoryInternals::connection(repository_));
    // Another program commits while the computation runs.
    assistant.execute("INSERT INTO tree_settings VALUES ('late', '1')");
    // This computation joins the one around it and reads the same state, so it gives 0 like the
    // first count, although the row 'late' is already committed.
    auto nested = settings();
    return std::pair{before, nested};
  });
  EXPECT_EQ(pair->first, 0);
  EXPECT_EQ(pair->second, 0);
  // Both values were stored for the state they were read in, and both are
  // dropped now that the file has moved on.
  EXPECT_EQ(settings(), 1);
  int runs = 0;
  // The same name has to be computed again; a pair still kept from the former state would leave
  // runs at 0.
  repository_.cached(CacheKey<std::pair<std::int64_t, std::int64_t>>("pair"), [&] {
    ++runs;
    return std::pair<std::int64_t, std::int64_t>{};
  });
  EXPECT_EQ(runs, 1);
}

TEST_F(RepositoryCore, NestedComputationCompletesAndStoresBothNames) {
  int inner_runs = 0;
  auto outer = repository_.cached(CacheKey<int>("outer"), [&] {
    // The first inner run gives 1 * 10, and the outer adds 1 to make 11.
    return *repository_.cached(CacheKey<int>("inner"), [&] { return ++inner_runs * 10; }) + 1;
  });
  EXPECT_EQ(*outer, 11);
  // Had the inner value not been stored under its own name, this would run again and give 20.
  EXPECT_EQ(*repository_.cached(CacheKey<int>("inner"), [&] { return ++inner_runs * 10; }), 10);
  EXPECT_EQ(inner_runs, 1);
}

TEST_F(RepositoryCore, FailedComputationStoresNothingAndAbsentResultIsStored) {
  int runs = 0;
  EXPECT_THROW(repository_.cached(CacheKey<int>("failing"),
                                  [&]() -> int {
                                    ++runs;
                                    throw std::runtime_error("x");
                                  }),
               std::runtime_error);
  // The failed run counted 1 and left no value, so this one runs and gives 2.
  EXPECT_EQ(*repository_.cached(CacheKey<int>("failing"), [&] { return ++runs; }), 2);
  // The error must not leave a transaction open on the connection.
  EXPECT_FALSE(RepositoryInternals::connection(repository_).in_transaction());

  int absent_runs = 0;
  auto absent = [&] {
    ++absent_runs;
    // An empty optional is a result like another: the cache has to tell it from a name that has no
    // value yet.
    return std::optional<int>{};
  };
  EXPECT_EQ(*repository_.cached(CacheKey<std::optional<int>>("absent"), absent), std::nullopt);
  repository_.cached(CacheKey<std::optional<int>>("absent"), absent);
  EXPECT_EQ(absent_runs, 1);
}

TEST_F(RepositoryCore, ValueComputedInsideAScopeIsDroppedAfterIt) {
  EXPECT_THROW(RepositoryInternals::transaction(repository_,
                                                [&](Connection& connection) {
                                                  connection.execute("INSERT INTO tree_settings VALUES ('a', '1')");
                                                  // The scope's own thread sees its uncommitted row,
                                                  // and this count of 1 is computed while the scope is
                                                  // open.
                                                  EXPECT_EQ(settings(), 1);
                                                  throw std::runtime_error("rolled back");
                                                }),
               std::runtime_error);
  // The row was rolled back, so a count of 1 kept from inside the scope would be wrong here.
  EXPECT_EQ(settings(), 0);
}

TEST_F(RepositoryCore, OtherThreadsWaitForARunningComputation) {
  std::promise<void> started;
  std::promise<void> release;
  auto computing = std::async(std::launch::async, [&] {
    return *repository_.cached(CacheKey<int>("slow"), [&] {
      started.set_value();
      release.get_future().wait();
      return 7;
    });
  });
  // The reader starts only once the computation is running, so it cannot be the first to compute
  // "slow".
  started.get_future().wait();
  std::atomic<bool> finished{false};
  auto reader = std::async(std::launch::async, [&] {
    // A result of -1 would show that this thread computed the value itself instead of waiting for
    // the 7.
    auto value = *repository_.cached(CacheKey<int>("slow"), [] { return -1; });
    finished = true;
    return value;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // This must not return early: leaving before release is set would block for ever in the
  // destructors of the async futures.
  EXPECT_FALSE(finished);
  release.set_value();
  EXPECT_EQ(computing.get(), 7);
  EXPECT_EQ(reader.get(), 7);
}

TEST_F(RepositoryCore, CloseWaitsForARunningScope) {
  std::promise<void> started;
  std::promise<void> release;
  auto writing = std::async(std::launch::async, [&] {
    RepositoryInternals::transaction(repository_, [&](Connection& connection) {
      started.set_value();
      release.get_future().wait();
      // The insert comes after the close was asked for, so it succeeds only if the close waits for
      // the scope's end.
      connection.execute("INSERT INTO tree_settings VALUES ('a', '1')");
    });
  });
  started.get_future().wait();
  auto closing = std::async(std::launch::async, [&] { repository_.close(); });
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  writing.get();
  closing.get();
  Connection other(path_);
  EXPECT_EQ(count_settings(other), 1);
  // Once closed, the repository answers a read with an error and does not open the file again.
  EXPECT_THROW(settings(), SqliteError);
}

}  // namespace
}  // namespace arborel::storage
