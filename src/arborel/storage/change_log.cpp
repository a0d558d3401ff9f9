#include "arborel/storage/change_log.hpp"

#include <sqlite3.h>

namespace arborel::storage {

namespace {

// Sequences come from AUTOINCREMENT: a rolled back write takes its numbers
// back, so the committed rows of the log are numbered without holes, and a
// hole after `seen` can only be rows the bound removed.
// The record of the mark an UnloggedWrite leaves.
constexpr std::string_view EVERYTHING = "everything";

void set_triggers(Connection& connection, bool on) {
  int now = -1;
  const int code = sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now);
  if (code != SQLITE_OK) connection.raise(code);
  if ((now != 0) != on)
    throw SqliteError(SQLITE_MISUSE, "the triggers could not be turned " + std::string(on ? "on" : "off"));
}

#define ARBOREL_LOG(record, key) "INSERT INTO change_log (record, key) VALUES ('" record "', " key "); "
#define ARBOREL_LOG2(record, key, second) \
  "INSERT INTO change_log (record, key, second_key) VALUES ('" record "', " key ", " second "); "

}  // namespace

const std::string_view CHANGE_LOG_SCHEMA = R"sql(CREATE TABLE IF NOT EXISTS change_log (
    sequence INTEGER PRIMARY KEY AUTOINCREMENT,
    record TEXT,
    key TEXT,
    second_key TEXT
);
CREATE TRIGGER IF NOT EXISTS change_log_bound AFTER INSERT ON change_log WHEN NEW.sequence % 1024 = 0
BEGIN DELETE FROM change_log WHERE sequence <= NEW.sequence - 8192; END;
CREATE TRIGGER IF NOT EXISTS change_log_person_insert AFTER INSERT ON persons
BEGIN )sql" ARBOREL_LOG("person", "NEW.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_person_update AFTER UPDATE ON persons
BEGIN )sql" ARBOREL_LOG("person", "OLD.identifier") R"sql(
INSERT INTO change_log (record, key) SELECT 'person', NEW.identifier WHERE NEW.identifier IS NOT OLD.identifier; END;
CREATE TRIGGER IF NOT EXISTS change_log_person_delete AFTER DELETE ON persons
BEGIN )sql" ARBOREL_LOG("person", "OLD.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_profession_insert AFTER INSERT ON professions
BEGIN )sql" ARBOREL_LOG("person", "NEW.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_profession_update AFTER UPDATE ON professions
BEGIN )sql" ARBOREL_LOG("person", "OLD.person_identifier") ARBOREL_LOG("person", "NEW.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_profession_delete AFTER DELETE ON professions
BEGIN )sql" ARBOREL_LOG("person", "OLD.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_situation_insert AFTER INSERT ON person_situations
BEGIN )sql" ARBOREL_LOG("person", "NEW.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_situation_update AFTER UPDATE ON person_situations
BEGIN )sql" ARBOREL_LOG("person", "OLD.person_identifier") ARBOREL_LOG("person", "NEW.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_situation_delete AFTER DELETE ON person_situations
BEGIN )sql" ARBOREL_LOG("person", "OLD.person_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_link_insert AFTER INSERT ON parent_links
BEGIN )sql" ARBOREL_LOG2("parent_link", "NEW.parent_identifier", "NEW.child_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_link_update AFTER UPDATE ON parent_links
BEGIN )sql" ARBOREL_LOG2("parent_link", "OLD.parent_identifier", "OLD.child_identifier")
    ARBOREL_LOG2("parent_link", "NEW.parent_identifier", "NEW.child_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_link_delete AFTER DELETE ON parent_links
BEGIN )sql" ARBOREL_LOG2("parent_link", "OLD.parent_identifier", "OLD.child_identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_union_insert AFTER INSERT ON unions
BEGIN )sql" ARBOREL_LOG("union", "NEW.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_union_update AFTER UPDATE ON unions
BEGIN )sql" ARBOREL_LOG("union", "OLD.identifier") ARBOREL_LOG("union", "NEW.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_union_delete AFTER DELETE ON unions
BEGIN )sql" ARBOREL_LOG("union", "OLD.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_event_insert AFTER INSERT ON events
BEGIN )sql" ARBOREL_LOG("event", "NEW.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_event_update AFTER UPDATE ON events
BEGIN )sql" ARBOREL_LOG("event", "OLD.identifier") ARBOREL_LOG("event", "NEW.identifier") R"sql(END;
CREATE TRIGGER IF NOT EXISTS change_log_event_delete AFTER DELETE ON events
BEGIN )sql" ARBOREL_LOG("event", "OLD.identifier") R"sql(END;
)sql";

#undef ARBOREL_LOG
#undef ARBOREL_LOG2

std::int64_t last_change(Connection& connection) {
  auto row = connection.query_one("SELECT COALESCE(MAX(sequence), 0) FROM change_log");
  return integer((*row)[0]);
}

std::optional<Changes> changes_since(Connection& connection, std::int64_t seen, std::size_t most) {
  Changes result{.last = seen};
  auto statement = connection.prepare(
      "SELECT sequence, record, key, second_key FROM change_log WHERE sequence > ? ORDER BY sequence");
  statement.bind(1, SqlValue{seen});
  while (statement.step()) {
    const std::int64_t sequence = integer(statement.column(0));
    if (sequence != result.last + 1) return std::nullopt;
    if (result.changes.size() == most) return std::nullopt;
    result.last = sequence;
    const auto record = statement.text_view(1);
    if (record == EVERYTHING) return std::nullopt;
    Change change{.record = record == "person"        ? ChangedRecord::PERSON
                            : record == "parent_link" ? ChangedRecord::PARENT_LINK
                            : record == "union"       ? ChangedRecord::UNION
                                                      : ChangedRecord::EVENT,
                  .key = statement.is_null(2) ? std::string() : std::string(statement.text_view(2))};
    if (!statement.is_null(3)) change.second = std::string(statement.text_view(3));
    result.changes.push_back(std::move(change));
  }
  return result;
}

UnloggedWrite::UnloggedWrite(Connection& connection) : connection_(connection) {
  if (!connection_.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'change_log'")) return;
  connection_.execute("INSERT INTO change_log (record) VALUES (?)", SqlValues{std::string(EVERYTHING)});
  set_triggers(connection_, false);
  off_ = true;
}

UnloggedWrite::~UnloggedWrite() {
  if (!off_) return;
  try {
    set_triggers(connection_, true);
  } catch (...) {
    // Only a closed connection refuses; nothing runs on it after.
  }
}

}  // namespace arborel::storage
