/*
 * Runs the SQLite wrapper against real databases, in memory where one connection is enough and in
 * a temporary directory where two must meet over the same file. Each test opens its own
 * connections, so no test depends on what another wrote. The cases settle how values come back
 * from rows, which exception a failing statement turns into, and what kept statements, closed
 * connections and backups leave behind.
 */
#include "arborel/storage/sqlite.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "arborel/base/errors.hpp"
#include "support/error_messages.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {

TEST(Sqlite, RowsReadByNameAndPosition) {
  Connection connection(":memory:");
  connection.execute_script("CREATE TABLE t (a INTEGER, b TEXT, c REAL)");
  connection.execute("INSERT INTO t VALUES (?, ?, ?)", SqlValues{std::int64_t{7}, std::string("é"), 1.5});
  // A default-constructed SqlValue binds as NULL, which the optional_text check on the second row
  // relies on.
  connection.execute("INSERT INTO t VALUES (?, ?, ?)", SqlValues{SqlValue{}, SqlValue{}, SqlValue{}});
  auto rows = connection.query("SELECT * FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(integer(rows[0]["a"]), 7);
  EXPECT_EQ(text(rows[0][1]), "é");
  EXPECT_EQ(std::get<double>(rows[0]["c"]), 1.5);
  EXPECT_EQ(optional_text(rows[1]["b"]), std::nullopt);
  EXPECT_THROW(rows[0]["missing"], MissingKey);
  // Column a holds the integer 7: text() must refuse it, not convert it to "7".
  EXPECT_THROW(text(rows[0]["a"]), InvalidValue);
}

TEST(Sqlite, ConstraintErrorsAreTheirOwnType) {
  Connection connection(":memory:");
  connection.execute_script("CREATE TABLE t (a TEXT PRIMARY KEY)");
  connection.execute("INSERT INTO t VALUES ('x')");
  EXPECT_THROW(connection.execute("INSERT INTO t VALUES ('x')"), ConstraintError);
  EXPECT_THROW(connection.execute("INSERT INTO nowhere VALUES (1)"), SqliteError);
  // One placeholder and no value: the mismatch must be an error, where SQLite itself would run the
  // statement with the parameter as NULL.
  EXPECT_THROW(connection.execute("SELECT ?", SqlValues{}), SqliteError);
}

// A database that may not grow, as on a full disk, is refused with the
// French StorageFull through statements and scripts alike.
TEST(Sqlite, DatabaseWithoutRoomIsStorageFull) {
  Connection connection(":memory:");
  connection.execute_script("CREATE TABLE t (a TEXT)");
  auto pages = integer((*connection.query_one("PRAGMA page_count"))[0]);
  // The ceiling is the present page count, so the database can still reuse the room in its pages
  // but cannot gain one.
  connection.execute_script("PRAGMA max_page_count = " + std::to_string(pages));
  // With SQLite's default pages of 4096 bytes, a row of 8000 cannot fit in the pages already
  // there.
  const std::string row(8000, 'x');
  const std::vector<std::pair<std::string, std::function<void()>>> writes{
      {"statement", [&] { connection.execute("INSERT INTO t VALUES (?)", {row}); }},
      {"script", [&] { connection.execute_script("INSERT INTO t VALUES ('" + row + "')"); }},
  };
  for (const auto& [path, write] : writes) {
    EXPECT_EQ(test::message_of<StorageFull>(write), STORAGE_FULL_MESSAGE) << path;
  }
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM t"))[0]), 0);
}

TEST(Sqlite, LockHeldByAnotherConnectionIsDatabaseBusy) {
  test::TemporaryDirectory directory;
  const auto path = directory.path() / "locked.sqlite3";
  Connection holder(path);
  holder.execute_script("PRAGMA journal_mode = WAL; CREATE TABLE t (a)");
  // IMMEDIATE takes the write lock at once, without waiting for a first write.
  holder.execute_script("BEGIN IMMEDIATE");
  Connection other(path);
  // With no timeout the lock is reported at the first attempt, so the refusals below do not slow
  // the test.
  other.set_busy_timeout(0);
  EXPECT_THROW(other.execute_script("BEGIN IMMEDIATE"), DatabaseBusy);
  EXPECT_THROW(other.execute("INSERT INTO t VALUES (1)"), DatabaseBusy);
  EXPECT_EQ(other.query("SELECT a FROM t").size(), 0u) << "readers are not held up";
  holder.rollback();
  other.execute("INSERT INTO t VALUES (1)");
}

TEST(Sqlite, ScalarFunctionErrorsBecomeStatementErrors) {
  Connection connection(":memory:");
  connection.create_function("twice", 1, true, [](std::span<const SqlValue> arguments) -> SqlValue {
    // Thrown inside a callback that SQLite calls; its text must come back as the message of the
    // SqliteError that query throws.
    if (is_null(arguments[0])) throw std::runtime_error("no value");
    return integer(arguments[0]) * 2;
  });
  EXPECT_EQ(integer((*connection.query_one("SELECT twice(21)"))[0]), 42);
  EXPECT_EQ(test::message_of<SqliteError>([&] { connection.query("SELECT twice(NULL)"); }), "no value");
}

TEST(Sqlite, ClosedConnectionFailsCleanly) {
  Connection connection(":memory:");
  connection.close();
  EXPECT_THROW(connection.query("SELECT 1"), SqliteError);
  EXPECT_THROW(connection.execute_script("SELECT 1"), SqliteError);
  connection.close();
}

// Statements run through query, execute and prepare are kept prepared and
// run again: each run must still be a fresh one.
TEST(Sqlite, StatementRunAgainSeesTheCurrentSchemaAndRowsAndHoldsNothing) {
  test::TemporaryDirectory directory;
  const auto path = directory.path() / "cached.sqlite3";
  Connection connection(path);
  connection.execute_script("PRAGMA journal_mode = WAL; CREATE TABLE t (a INTEGER)");
  connection.execute("INSERT INTO t VALUES (?)", {std::int64_t{1}});
  connection.execute("INSERT INTO t VALUES (?)", {std::int64_t{2}});
  const std::string every = "SELECT * FROM t ORDER BY a";
  // The size of a row is its number of columns: 1 here, 2 once b is added.
  ASSERT_EQ(connection.query(every).front().size(), 1u);

  // A column added since: the statement is prepared again and its rows
  // carry the new column by name.
  connection.execute_script("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'");
  auto rows = connection.query(every);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.front().size(), 2u);
  EXPECT_EQ(text(rows.front()["b"]), "x");

  // One statement of the SQL still held: the same SQL runs beside it.
  auto held = connection.prepare(every);
  ASSERT_TRUE(held.step());
  // Were this run to share the held statement, it would move it from its row; held must still read
  // 1, then step on to 2.
  EXPECT_EQ(connection.query(every).size(), 2u);
  EXPECT_EQ(integer(held.column(0)), 1);
  ASSERT_TRUE(held.step());
  EXPECT_EQ(integer(held.column(0)), 2);
  // Replacing held ends its read. Left standing on a row, it would keep a snapshot open and block
  // the checkpoint below.
  held = Statement(connection, "SELECT 1");

  // A query that read only its first row keeps no read transaction: another
  // connection can write and then empty the log entirely.
  EXPECT_EQ(integer((*connection.query_one(every))["a"]), 1);
  Connection other(path);
  other.execute("INSERT INTO t (a) VALUES (3)");
  auto checkpoint = other.query_one("PRAGMA wal_checkpoint(TRUNCATE)");
  // The first column of the checkpoint's row is its busy flag: 0 means that no reader or writer
  // stopped it.
  EXPECT_EQ(integer((*checkpoint)[0]), 0) << "a reader held the log";
  EXPECT_EQ(connection.query(every).size(), 3u);
}

TEST(Sqlite, StatementOutlivingItsClosedConnectionEndsCleanly) {
  Connection connection(":memory:");
  connection.execute_script("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);");
  EXPECT_EQ(connection.query("SELECT a FROM t").size(), 2u);
  auto held = connection.prepare("SELECT a FROM t");
  // Leaves the statement in the middle of its rows when the connection closes. It is destroyed at
  // the end of the test, so its clean-up must cope with a connection already closed.
  ASSERT_TRUE(held.step());
  connection.close();
  // The same SQL ran before the close, so a statement kept from then must not answer now.
  EXPECT_THROW(connection.query("SELECT a FROM t"), SqliteError);
}

TEST(Sqlite, BackupCopiesTheDatabase) {
  Connection source(":memory:");
  source.execute_script("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);");
  Connection target(":memory:");
  source.backup_to(target);
  // The target began empty, so both the table and its two rows can only come from the backup.
  EXPECT_EQ(integer((*target.query_one("SELECT COUNT(*) FROM t"))[0]), 2);
}

}  // namespace
}  // namespace arborel::storage
