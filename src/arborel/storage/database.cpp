/*
 * Opens the profile database and brings its file up to the current shape. A write opening first
 * sets up the connection, then creates missing tables and indexes, adds the columns an older file
 * lacks, installs the change log's triggers, commits, and finally trims the write-ahead log.
 * Progress is judged by what the file already holds, so the same steps run at each opening and
 * find nothing to do on a current file. A read connection goes through none of this and relies on
 * a write opening having prepared the file.
 */
#include "arborel/storage/database.hpp"

#include <algorithm>
#include <string>

#include "arborel/base/text.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/storage/text_folding.hpp"
#include "arborel/storage/write_ahead_log.hpp"

namespace arborel::storage {

// A table that already exists keeps its old columns, since IF NOT EXISTS skips the whole
// statement. A column written into this text would therefore reach new files only. Later columns
// are listed in ADDED_COLUMNS instead, and a new file receives them through ALTER TABLE just as an
// old one does. The cascades work only on connections that turn foreign keys on.
const std::string_view SCHEMA = R"sql(CREATE TABLE IF NOT EXISTS persons (
    identifier TEXT PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    gender TEXT NOT NULL DEFAULT 'unknown',
    vital_status TEXT NOT NULL DEFAULT 'unknown',
    birth_year INTEGER,
    birth_month INTEGER,
    birth_day INTEGER,
    birth_qualifier TEXT,
    birth_place TEXT,
    death_year INTEGER,
    death_month INTEGER,
    death_day INTEGER,
    death_qualifier TEXT,
    death_place TEXT,
    photo_file_name TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS persons_names ON persons (last_name, first_name);

CREATE TABLE IF NOT EXISTS professions (
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (person_identifier, position)
);

CREATE TABLE IF NOT EXISTS person_situations (
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    situation TEXT NOT NULL,
    PRIMARY KEY (person_identifier, situation)
);

CREATE TABLE IF NOT EXISTS parent_links (
    parent_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    child_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'biological',
    PRIMARY KEY (parent_identifier, child_identifier),
    CHECK (parent_identifier <> child_identifier)
);

CREATE INDEX IF NOT EXISTS parent_links_child ON parent_links (child_identifier);

CREATE TABLE IF NOT EXISTS unions (
    identifier TEXT PRIMARY KEY,
    first_partner_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    second_partner_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'unknown',
    start_year INTEGER,
    start_month INTEGER,
    start_day INTEGER,
    start_qualifier TEXT,
    start_place TEXT,
    end_year INTEGER,
    end_month INTEGER,
    end_day INTEGER,
    end_qualifier TEXT,
    end_place TEXT,
    end_reason TEXT,
    CHECK (first_partner_identifier <> second_partner_identifier)
);

CREATE INDEX IF NOT EXISTS unions_first ON unions (first_partner_identifier);
CREATE INDEX IF NOT EXISTS unions_second ON unions (second_partner_identifier);

CREATE TABLE IF NOT EXISTS documents (
    identifier TEXT PRIMARY KEY,
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    title TEXT NOT NULL,
    file_name TEXT NOT NULL,
    media_type TEXT NOT NULL,
    description TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS documents_person ON documents (person_identifier);

CREATE TABLE IF NOT EXISTS events (
    identifier TEXT PRIMARY KEY,
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'other',
    title TEXT,
    date_year INTEGER,
    date_month INTEGER,
    date_day INTEGER,
    date_qualifier TEXT,
    date_place TEXT,
    end_year INTEGER,
    end_month INTEGER,
    end_day INTEGER,
    end_qualifier TEXT,
    end_place TEXT,
    description TEXT
);

CREATE INDEX IF NOT EXISTS events_person ON events (person_identifier);

CREATE TABLE IF NOT EXISTS external_references (
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    source TEXT NOT NULL,
    reference TEXT NOT NULL,
    PRIMARY KEY (source, reference)
);

CREATE INDEX IF NOT EXISTS external_references_person ON external_references (person_identifier);

CREATE TABLE IF NOT EXISTS imports (
    content_hash TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS tree_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS ignored_anomalies (
    key TEXT PRIMARY KEY
);

CREATE TABLE IF NOT EXISTS places (
    key TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    status TEXT NOT NULL,
    query TEXT,
    latitude REAL,
    longitude REAL,
    display_name TEXT,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)sql";

// AUTOINCREMENT keeps SQLite from giving a deleted record's position to a later one. The table has
// no reference to persons, so deleting a person leaves these rows in place.
const std::string_view GEDCOM_RECORDS_SCHEMA = R"sql(CREATE TABLE IF NOT EXISTS gedcom_records (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    xref TEXT,
    tag TEXT NOT NULL,
    text TEXT NOT NULL,
    import_source TEXT
);
)sql";

// The list is built at the first call and shared afterwards. For persons it comes to 13 columns:
// six for the second dates, two for the age rule, four for sources and extra records, and the
// provenance last.
const std::vector<TableAdditions>& ADDED_COLUMNS() {
  static const std::vector<TableAdditions> additions = [] {
    // The prefix "birth" gives birth_second_year, birth_second_month and birth_second_day. They
    // have no default, so existing rows read NULL there.
    auto second_dates = [](std::vector<ColumnDeclaration>& columns, std::initializer_list<std::string_view> prefixes) {
      for (auto prefix : prefixes) {
        for (auto suffix : SECOND_DATE_COLUMNS) {
          columns.push_back({std::string(prefix) + "_" + std::string(suffix), "INTEGER"});
        }
      }
    };
    // The statements below address these entries by index (0 persons, 1 unions, 2 events, 3
    // documents), so a table put in anywhere but at the end would shift columns to the wrong
    // table.
    std::vector<TableAdditions> result{{"persons", {}}, {"unions", {}}, {"events", {}}, {"documents", {}}};
    second_dates(result[0].columns, {"birth", "death"});
    result[0].columns.push_back({"birth_age", "INTEGER"});
    result[0].columns.push_back({"birth_age_reference", "TEXT"});
    second_dates(result[1].columns, {"start", "end"});
    second_dates(result[2].columns, {"date", "end"});
    result[3].columns.push_back({"source_url", "TEXT"});
    for (auto name : {"birth_source", "death_source", "source", "gedcom_extra"})
      result[0].columns.push_back({name, "TEXT"});
    for (auto name : {"start_source", "end_source", "gedcom_extra"}) result[1].columns.push_back({name, "TEXT"});
    for (auto name : {"date_source", "end_source", "gedcom_extra"}) result[2].columns.push_back({name, "TEXT"});
    // Of these five, parent_links alone has no entry yet: the search misses it and it is appended
    // with the provenance as its single column. The declared default is what lets SQLite add a NOT
    // NULL column to a table with rows, and those rows then read 'user'.
    for (std::string table : {"persons", "parent_links", "unions", "events", "documents"}) {
      auto found = std::find_if(result.begin(), result.end(), [&](const auto& entry) { return entry.table == table; });
      if (found == result.end()) found = result.insert(result.end(), TableAdditions{table, {}});
      found->columns.push_back(PROVENANCE_COLUMN);
    }
    return result;
  }();
  return additions;
}

namespace {

// The system's white space, as a PCRE2 class body.
constexpr std::string_view WHITE_SPACE =
    "\\x{9}-\\x{D}\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}";

// The text group is lazy, so full stops and white space before the link fall to the class that
// follows it and not to the text: "Parish scan. " before a link gives "Parish scan". Only white
// space may follow the link, so a link with words after it does not match, and of two links
// separated by a space the last is taken.
std::string trailing_link_pattern_text() {
  std::string space = "[" + std::string(WHITE_SPACE) + "]";
  std::string not_space = "[^" + std::string(WHITE_SPACE) + "]";
  return "^(?P<text>.*?)[." + std::string(WHITE_SPACE) + "]*(?P<url>https?://" + not_space + "+)" + space + "*$";
}

// LIKE only narrows the rows to read; the pattern decides. A description whose link is not at its
// end stays as it is.
void move_links_to_sources(Connection& connection) {
  auto rows = connection.query("SELECT identifier, description FROM documents WHERE description LIKE '%http%'");
  for (const auto& row : rows) {
    auto description = optional_text(row["description"]);
    if (!description) continue;
    auto match = TRAILING_LINK_PATTERN().match_whole(*description);
    if (!match) continue;
    auto text = std::string(arborel::trim(match->named.at("text").value_or("")));
    // A description that was nothing but a link becomes NULL, not an empty string.
    SqlValues parameters{text.empty() ? SqlValue{} : SqlValue{text}, *match->named.at("url"), row["identifier"]};
    connection.execute("UPDATE documents SET description = ?, source_url = ? WHERE identifier = ?", parameters);
  }
}

// Needs the tables to exist, so it runs after both schema scripts. Each column is checked by name
// against the table as found, which lets an upgrade that stopped halfway continue at the next
// opening.
void add_missing_columns(Connection& connection) {
  for (const auto& [table, columns] : ADDED_COLUMNS()) {
    std::vector<std::string> present;
    for (const auto& row : connection.query("PRAGMA table_info(" + table + ")")) {
      present.push_back(text(row["name"]));
    }
    for (const auto& column : columns) {
      if (std::find(present.begin(), present.end(), column.name) != present.end()) continue;
      std::string statement = "ALTER TABLE " + table + " ADD COLUMN " + column.name + " " + column.declaration;
      if (table == "documents" && column.name == "source_url") {
        // The new column and the links moved into it commit together: were the
        // move to fail after the column had committed alone, no later opening
        // would run it again.
        connection.execute_script("BEGIN");
        try {
          connection.execute(statement);
          move_links_to_sources(connection);
          connection.commit();
        } catch (...) {
          // SQLite undoes ALTER TABLE with the transaction, so the column is missing again and the
          // next opening retries both steps.
          connection.rollback();
          throw;
        }
      } else {
        connection.execute(statement);
      }
    }
  }
}

}  // namespace

const arborel::Regex& TRAILING_LINK_PATTERN() {
  static const arborel::Regex pattern(trailing_link_pattern_text(), {.dot_all = true});
  return pattern;
}

// Creates and upgrades nothing: the file must exist and have the current columns already.
Connection open_read_connection(const std::filesystem::path& path) {
  Connection connection(path, Connection::Access::READ_ONLY);
  connection.set_busy_timeout(5000);
  // Not mapped: each read transaction that follows a commit unmaps the
  // whole file and faults its pages in again, and unmapping stops every
  // thread of the process that touches memory meanwhile (TLB shootdown,
  // the address space's lock). A read of a few pages costs less in read
  // calls.
  connection.execute_script("PRAGMA mmap_size = 0");
  // SQL functions belong to a connection and are not stored in the file, so a statement using
  // `fold` fails on a connection that did not register it.
  connection.create_text_function("fold", true, [](std::string_view value) { return fold_text(value); });
  return connection;
}

Connection open_database(const std::filesystem::path& path) {
  // A bare file name has no directory part, hence nothing to create.
  if (path.native() != ":memory:" && path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  Connection connection(path);
  // Set before the first statement that may need a lock, so that the journal change and the schema
  // scripts wait for another connection too.
  connection.set_busy_timeout(5000);
  // Whole-tree reads (the person list, the graph) walk every page: mapping
  // the file and a larger page cache spare one system call per page.
  connection.execute_script("PRAGMA mmap_size = 268435456");
  // A negative size counts KiB, so this is 32 MiB of pages; the mapping above covers up to 256 MiB
  // of the file.
  connection.execute_script("PRAGMA cache_size = -32768");
  connection.create_text_function("fold", true, [](std::string_view value) { return fold_text(value); });
  // SQLite keeps this setting per connection and ignores a change to it inside a transaction, so
  // it comes before any is opened. Without it the ON DELETE CASCADE clauses would do nothing, and
  // deleting a person would leave its links, unions and events behind.
  connection.execute_script("PRAGMA foreign_keys = ON");
  // The journal mode cannot change to WAL inside a transaction either. The file remembers it,
  // while an in-memory database keeps its own mode.
  connection.execute_script("PRAGMA journal_mode = WAL");
  connection.execute_script("PRAGMA journal_size_limit = " + std::to_string(WRITE_AHEAD_LOG_LIMIT_BYTES));
  connection.execute_script(SCHEMA);
  connection.execute_script(GEDCOM_RECORDS_SCHEMA);
  add_missing_columns(connection);
  // A trigger can be created only on an existing table, so the log comes after the schema scripts.
  connection.execute_script(change_log_schema());
  // Ends any transaction still open before the log is trimmed, as SQLite cannot checkpoint from a
  // connection that is in the middle of a write.
  connection.commit();
  // A log that a write killed or refused for want of room left grown goes
  // now, and the pages the log holds reach the database: were the next
  // write to fill the disk, emptying the log after its rollback would need
  // no room to grow the database.
  bound_write_ahead_log(connection);
  backfill_write_ahead_log(connection);
  return connection;
}

}  // namespace arborel::storage
