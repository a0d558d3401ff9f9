#include "arborel/storage/change_log.hpp"

#include <sqlite3.h>

#include <string>

namespace arborel::storage {

namespace {

// The record of the mark an UnloggedWrite leaves.
constexpr std::string_view EVERYTHING = "everything";

void set_triggers(Connection& connection, bool on) {
  int now = -1;
  const int code = sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now);
  if (code != SQLITE_OK) connection.raise(code);
  if ((now != 0) != on)
    throw SqliteError(SQLITE_MISUSE, "the triggers could not be turned " + std::string(on ? "on" : "off"));
}

// A table whose rows the log names, and how: its triggers are called
// change_log_<name>_insert, _update and _delete. Files already opened keep
// the triggers they were given (each is created only when missing), so the
// names and bodies made here must stay as they are.
struct LoggedTable {
  std::string_view name;
  std::string_view table;
  std::string_view record;  // the record kind written to the log
  std::string_view key;     // the column of the record's key
  std::string_view second;  // the column of its second key, or empty
  // An update logs the new key only when it differs from the old one,
  // rather than always: the rows that change most.
  bool new_key_when_moved = false;
};

constexpr LoggedTable LOGGED_TABLES[] = {
    {"person", "persons", "person", "identifier", "", true},
    {"profession", "professions", "person", "person_identifier", ""},
    {"situation", "person_situations", "person", "person_identifier", ""},
    {"link", "parent_links", "parent_link", "parent_identifier", "child_identifier"},
    {"union", "unions", "union", "identifier", ""},
    {"event", "events", "event", "identifier", ""},
};

// Sequences come from AUTOINCREMENT: a rolled back write takes its numbers
// back, so the committed rows of the log are numbered without holes, and a
// hole after `seen` can only be rows the bound removed.
std::string log_row(const LoggedTable& logged, std::string_view row) {
  std::string sql;
  sql.append(logged.second.empty() ? "INSERT INTO change_log (record, key) VALUES ('"
                                   : "INSERT INTO change_log (record, key, second_key) VALUES ('")
      .append(logged.record)
      .append("', ")
      .append(row)
      .append(".")
      .append(logged.key);
  if (!logged.second.empty()) sql.append(", ").append(row).append(".").append(logged.second);
  return sql.append("); ");
}

std::string trigger(const LoggedTable& logged, std::string_view event, std::string_view suffix,
                    const std::string& body) {
  std::string sql = "CREATE TRIGGER IF NOT EXISTS change_log_";
  sql.append(logged.name).append("_").append(suffix).append(" AFTER ").append(event).append(" ON ");
  return sql.append(logged.table).append("\nBEGIN ").append(body).append("END;\n");
}

std::string update_body(const LoggedTable& logged) {
  if (!logged.new_key_when_moved) return log_row(logged, "OLD") + log_row(logged, "NEW");
  std::string body = log_row(logged, "OLD");
  body.append("\nINSERT INTO change_log (record, key) SELECT '")
      .append(logged.record)
      .append("', NEW.")
      .append(logged.key)
      .append(" WHERE NEW.")
      .append(logged.key)
      .append(" IS NOT OLD.")
      .append(logged.key)
      .append("; ");
  return body;
}

std::string schema() {
  std::string sql = R"sql(CREATE TABLE IF NOT EXISTS change_log (
    sequence INTEGER PRIMARY KEY AUTOINCREMENT,
    record TEXT,
    key TEXT,
    second_key TEXT
);
CREATE TRIGGER IF NOT EXISTS change_log_bound AFTER INSERT ON change_log WHEN NEW.sequence % 1024 = 0
BEGIN DELETE FROM change_log WHERE sequence <= NEW.sequence - )sql";
  sql.append(std::to_string(CHANGE_LOG_KEPT)).append("; END;\n");
  for (const auto& logged : LOGGED_TABLES) {
    sql.append(trigger(logged, "INSERT", "insert", log_row(logged, "NEW")));
    sql.append(trigger(logged, "UPDATE", "update", update_body(logged)));
    sql.append(trigger(logged, "DELETE", "delete", log_row(logged, "OLD")));
  }
  return sql;
}

}  // namespace

const std::string& change_log_schema() {
  static const std::string sql = schema();
  return sql;
}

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
