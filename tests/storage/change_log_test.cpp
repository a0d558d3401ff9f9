/*
 * Checks the log that names changed records, so that a reader can ask what happened after a
 * sequence number it has already seen. Most tests note last_change, write through one of two
 * connections to the same file, then read with changes_since. That call gives the changes,
 * possibly none, or an empty optional when it cannot answer in full. The other tests cover the
 * limit on kept rows, writes made with logging off, and a file created before the log existed.
 */
#include "arborel/storage/change_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "arborel/storage/database.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {

// A change as one text: "person a", "parent_link a b".
std::vector<std::string> texts(const std::vector<Change>& changes) {
  // Indexed by the numeric value of the record kind, so the order here must follow the
  // enumeration; a kind added there needs its name at the same position.
  static const char* NAMES[] = {"person", "parent_link", "union", "event"};
  std::vector<std::string> result;
  result.reserve(changes.size());
  for (const auto& change : changes) {
    result.push_back(std::string(NAMES[static_cast<int>(change.record)]) + " " + change.key +
                     (change.second.empty() ? "" : " " + change.second));
  }
  return result;
}

// Members are built in the order declared, and that order matters: the directory gives the path,
// open_database creates the tables, and only then can the plain connection use them. Destruction
// runs backwards, closing both connections before the directory goes.
class ChangeLog : public testing::Test {
 protected:
  test::TemporaryDirectory directory_;
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  Connection connection_ = open_database(path_);
  // The outside assistant: a plain connection, without our SQL function.
  Connection other_{path_};

  ChangeLog() {
    // SQLite keeps this setting per connection. Without it, deleting a person through this
    // connection would not cascade, and the deletion case would find fewer changes.
    other_.execute_script("PRAGMA foreign_keys = ON");
    other_.execute_script(
        "INSERT INTO persons (identifier, first_name, last_name) VALUES ('a', 'Jean', 'Martin'), ('b', 'Marie', "
        "'Martin'); INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier) VALUES "
        "('u', 'a', 'b')");
  }

  // Turns "cannot answer" into a marker text, so that a test can tell it from an empty list, which
  // means that nothing changed.
  std::vector<std::string> after(std::int64_t seen) {
    auto changes = changes_since(connection_, seen, 100);
    if (!changes) return {"<cannot tell>"};
    return texts(changes->changes);
  }
};

struct LoggedCase {
  const char* what;
  std::string statement;
  std::vector<std::string> changes;
};

TEST_F(ChangeLog, NamesEveryRecordThatAStatementOfAnyConnectionChanges) {
  // The rows run in order on the same database and build on each other: 'c' is added, renamed,
  // then becomes 'd', which the link from 'a' uses. Moving or removing a row can break later ones.
  // In the deletion, "person a" comes twice, once for the person and once for the profession
  // removed with it. Updating a union also names it twice, unlike renaming a person.
  const std::vector<LoggedCase> cases{
      {"a new person",
       "INSERT INTO persons (identifier, first_name, last_name) VALUES ('c', 'Zoé', 'Roux')",
       {"person c"}},
      {"a renamed person", "UPDATE persons SET first_name = 'Paul' WHERE identifier = 'c'", {"person c"}},
      {"a changed key names both",
       "UPDATE persons SET identifier = 'd' WHERE identifier = 'c'",
       {"person c", "person d"}},
      {"a profession is its person's",
       "INSERT INTO professions (person_identifier, position, name) VALUES ('a', 0, 'Meunier')",
       {"person a"}},
      {"a situation is its person's",
       "INSERT INTO person_situations (person_identifier, situation) VALUES ('b', 'orphan')",
       {"person b"}},
      {"a link by its pair",
       "INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('a', 'd')",
       {"parent_link a d"}},
      {"a union changed", "UPDATE unions SET kind = 'marriage' WHERE identifier = 'u'", {"union u", "union u"}},
      {"an event",
       "INSERT INTO events (identifier, person_identifier, date_year) VALUES ('e', 'a', 1900)",
       {"event e"}},
      {"a deletion names what the cascade removes",
       "DELETE FROM persons WHERE identifier = 'a'",
       {"person a", "person a", "parent_link a d", "union u", "event e"}},
      {"a table outside the log", "INSERT INTO tree_settings (key, value) VALUES ('root_person', 'b')", {}},
  };
  for (const auto& [what, statement, changes] : cases) {
    // Taken again for each row, so that only the changes of this statement are compared.
    const auto seen = last_change(connection_);
    other_.execute_script(statement);
    auto found = after(seen);
    // Both sides are sorted because the order within one statement is not part of what is checked;
    // repeated entries still count.
    std::sort(found.begin(), found.end());
    auto expected = changes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << what;
  }
}

TEST_F(ChangeLog, CannotTellWhatWasRemovedOrTooMuch) {
  const auto seen = last_change(connection_);
  for (int person = 0; person < 5; ++person) {
    other_.execute("INSERT INTO persons (identifier, first_name, last_name) VALUES (?, 'Jean', 'Roux')",
                   SqlValues{"p" + std::to_string(person)});
  }
  // The limit is not a page size. Five changes fit a limit of 5, but with 4 the whole answer is
  // refused rather than cut short.
  EXPECT_EQ(changes_since(connection_, seen, 5)->changes.size(), 5u);
  EXPECT_FALSE(changes_since(connection_, seen, 4)) << "more than asked for";
  EXPECT_EQ(changes_since(connection_, last_change(connection_), 5)->changes.size(), 0u);
  // Removing the first row after the one seen leaves a gap, so a reader at seen can no longer be
  // answered. A reader at seen + 1 has already passed the gap and still gets the other four.
  other_.execute("DELETE FROM change_log WHERE sequence = ?", SqlValues{seen + 1});
  EXPECT_FALSE(changes_since(connection_, seen, 100)) << "a row removed after the one seen";
  EXPECT_EQ(changes_since(connection_, seen + 1, 100)->changes.size(), 4u);
}

TEST_F(ChangeLog, KeepsOnlyTheLatestRows) {
  // One transaction for all the inserts, since a commit for each of these thousands of rows would
  // be slow.
  other_.execute_script("BEGIN");
  for (int person = 0; person < CHANGE_LOG_KEPT + 3000; ++person) {
    other_.execute("INSERT INTO persons (identifier, first_name, last_name) VALUES (?, 'Jean', 'Roux')",
                   SqlValues{"p" + std::to_string(person)});
  }
  other_.execute_script("COMMIT");
  const auto rows = integer((*connection_.query_one("SELECT COUNT(*) FROM change_log"))[0]);
  // Old rows may outstay the limit by up to 1024. The 3000 extra inserts go well past that margin,
  // so the test fails if nothing is removed.
  EXPECT_LE(rows, CHANGE_LOG_KEPT + 1024);
  EXPECT_GE(rows, CHANGE_LOG_KEPT);
  EXPECT_FALSE(changes_since(connection_, 0, 100000)) << "the first rows are gone";
}

TEST_F(ChangeLog, UnloggedWriteLeavesOneMarkThatSendsReadersBackToTheTables) {
  const auto seen = last_change(connection_);
  connection_.execute_script("BEGIN IMMEDIATE");
  // Declared outside the block so that the statement outlives the UnloggedWrite during which it is
  // prepared.
  std::optional<Statement> prepared_meanwhile;
  {
    UnloggedWrite unlogged(connection_);
    connection_.execute_script(
        "INSERT INTO persons (identifier, first_name, last_name) VALUES ('c', 'Zoé', 'Roux'), ('d', 'Luc', 'Roux'); "
        "INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('c', 'd')");
    prepared_meanwhile.emplace(connection_, "UPDATE persons SET first_name = 'Paul' WHERE identifier = 'c'");
  }
  connection_.commit();
  // Two persons and one link were written, yet the sequence moves by one. The mark stands for an
  // unknown set of changes, so a reader before it has to reload.
  EXPECT_EQ(last_change(connection_), seen + 1) << "one mark, no row per record";
  EXPECT_EQ(after(seen), std::vector<std::string>{"<cannot tell>"});

  // The triggers are on again, for a statement prepared while they were off too.
  const auto marked = last_change(connection_);
  // SQLite compiles triggers into a statement when it is prepared, so one prepared while they were
  // off could go on skipping the log. Its change must appear here.
  prepared_meanwhile->run();
  other_.execute_script("DELETE FROM parent_links");
  EXPECT_EQ(after(marked), (std::vector<std::string>{"person c", "parent_link c d"}));
}

TEST_F(ChangeLog, RolledBackUnloggedWriteTakesItsMarkAlong) {
  const auto seen = last_change(connection_);
  connection_.execute_script("BEGIN IMMEDIATE");
  {
    UnloggedWrite unlogged(connection_);
    connection_.execute_script("INSERT INTO persons (identifier, first_name, last_name) VALUES ('c', 'Zoé', 'Roux')");
  }
  connection_.rollback();
  // The mark belongs to the same transaction as the rows, so rolling back removes both, and the
  // reader gets an empty list rather than "cannot tell". The insert that follows shows that
  // logging is on again.
  EXPECT_EQ(last_change(connection_), seen);
  EXPECT_EQ(after(seen), std::vector<std::string>{});
  connection_.execute_script("INSERT INTO persons (identifier, first_name, last_name) VALUES ('c', 'Zoé', 'Roux')");
  EXPECT_EQ(after(seen), std::vector<std::string>{"person c"});
}

TEST(ChangeLogUpgrade, AFileOfAnEarlierVersionGetsTheLogAndKeepsEverything) {
  test::TemporaryDirectory directory;
  const auto path = directory.path() / "arborel.sqlite3";
  {
    // A plain connection runs the base schema without what open_database adds, which gives a file
    // with data but no log.
    Connection earlier(path);
    earlier.execute_script(SCHEMA);
    earlier.execute_script(
        "INSERT INTO persons (identifier, first_name, last_name) VALUES ('a', 'Jean', 'Martin'), ('b', 'Zoé', "
        "'Roux'); INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('a', 'b')");
  }
  auto connection = open_database(path);
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]), 2);
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM parent_links"))[0]), 1);
  // Rows already in the file are not logged when the log is added, so it starts at 0.
  EXPECT_EQ(last_change(connection), 0);
  // The earlier version's statements work unchanged, and are logged.
  Connection earlier(path);
  earlier.execute_script("UPDATE persons SET last_name = 'Dupont' WHERE identifier = 'b'");
  EXPECT_EQ(texts(changes_since(connection, 0, 10)->changes), std::vector<std::string>{"person b"});
  // Opening again adds nothing twice.
  auto again = open_database(path);
  EXPECT_EQ(integer((*again.query_one("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"))[0]), 19);
}

}  // namespace
}  // namespace arborel::storage
