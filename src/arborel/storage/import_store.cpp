// The bulk writer  (GEDCOM imports, the graph editor) and
// what imports leave behind: references to the imported files, kept GEDCOM
// records and the marks of imported files.
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>
#include <boost/unordered/unordered_flat_set.hpp>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/hashing.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/storage/import_store.hpp"
#include "arborel/storage/log_write_buffer.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/text_folding.hpp"
#include "arborel/storage/write_ahead_log.hpp"

namespace arborel::storage {

AlreadyImported::AlreadyImported(std::string imported_at)
    : ConstraintError(SQLITE_CONSTRAINT_PRIMARYKEY, "content imported already, at " + imported_at),
      imported_at_(std::move(imported_at)) {}

namespace {

// Runs `sql` once per record, its parameters bound straight from the
// record by `write`: no row is made, so the rows of a large file never
// weigh at once, nor cost a copy of each text. The connection keeps the
// statement for the next batch.
template <typename Records, typename Write>
void insert_each(Connection& connection, std::string_view sql, const Records& records, Write&& write) {
  if (std::empty(records)) return;
  Statement statement = connection.prepare(sql);
  for (const auto& record : records) {
    statement.reset();
    StatementSink sink(statement);
    write(sink, record);
    sink.finish();
    statement.run();
  }
}

// The check of every record that names a person, for a write whose
// foreign-key checks are off: as the database would have at each
// statement, a record naming a person who is neither among the write's
// persons nor stored refuses the write. Only identifiers from outside the
// write are looked up: none for a GEDCOM file.
class PersonReferences {
 public:
  explicit PersonReferences(std::size_t persons) { written_.reserve(persons); }

  void written(std::span<const domain::Person> persons) {
    for (const auto& person : persons) add(person.identifier());
  }

  void named(const ImportBatch& batch) {
    for (const auto& link : batch.parent_links) {
      note(link.parent_identifier());
      note(link.child_identifier());
    }
    for (const auto& union_ : batch.unions) {
      note(union_.first_partner_identifier());
      note(union_.second_partner_identifier());
    }
    for (const auto& reference : batch.references) note(reference.person_identifier);
    for (const auto& event : batch.events) note(event.person_identifier());
    for (const auto& document : batch.documents) note(document.person_identifier());
  }

  // Once every batch is written: under the transaction's write lock, no
  // other connection can remove a stored person between this and the commit.
  void check(Connection& connection) const {
    Statement stored(connection, "SELECT 1 FROM persons WHERE identifier = ?");
    for (const auto& identifier : outside_) {
      if (is_written(identifier)) continue;
      stored.reset();
      stored.bind_text(1, identifier);
      if (!stored.step()) throw ConstraintError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed");
    }
  }

 private:
  // An identifier of the usual length kept in the table itself: a look-up
  // among hundreds of thousands reads no memory elsewhere.
  using Key = std::array<char, 32>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return quick_text_hash({key.data(), key.size()}); }
  };

  static Key key_of(std::string_view identifier) {
    Key key{};
    std::memcpy(key.data(), identifier.data(), key.size());
    return key;
  }

  void add(std::string_view identifier) {
    if (identifier.size() == std::tuple_size_v<Key>) {
      written_.insert(key_of(identifier));
    } else {
      written_other_.emplace(identifier);
    }
  }

  bool is_written(std::string_view identifier) const {
    if (identifier.size() == std::tuple_size_v<Key>) return written_.contains(key_of(identifier));
    return written_other_.contains(identifier);
  }

  // A person of a later batch may still come: looked at again by check().
  void note(std::string_view identifier) {
    if (!is_written(identifier)) outside_.emplace(identifier);
  }

  boost::unordered_flat_set<Key, KeyHash> written_;
  std::set<std::string, std::less<>> written_other_;
  std::set<std::string, std::less<>> outside_;
};

// The rows of `records` that the change log would name one by one.
std::size_t logged_rows(const ImportedRecords& records) {
  std::size_t rows =
      records.persons.size() + records.parent_links.size() + records.unions.size() + records.events.size();
  for (const auto& person : records.persons) rows += person.professions().size() + person.situations().size();
  return rows;
}

std::size_t stored_persons(Connection& connection) {
  return static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]));
}

// Turns the connection's foreign-key checks off for as long as it lives,
// when no transaction is open (inside one, SQLite ignores the change and the
// checks stay on). The caller holds the repository's lock throughout.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Connection& connection) : connection_(connection), off_(!connection.in_transaction()) {
    if (off_) connection_.execute_script("PRAGMA foreign_keys = OFF");
  }
  ~ForeignKeysOff() {
    if (!off_) return;
    try {
      connection_.execute_script("PRAGMA foreign_keys = ON");
    } catch (...) {
      // Only a closed connection refuses a pragma; nothing runs on it after.
    }
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  Connection& connection_;
  bool off_;
};

// One profession or situation of a person, as its row is written.
struct PersonListEntry {
  std::string_view person;
  std::int64_t position;
  std::string_view text;
};

// The indexes of the tables of persons and what names them, other than
// their keys: dropped while a write fills these tables from empty, and built
// again once its rows are in, before its checks and its commit. Sorting every
// entry at the end costs less than placing each row's entries in turn, and
// leaves the indexes packed. A rollback brings them back as they were.
class IndexesBuiltAfter {
 public:
  explicit IndexesBuiltAfter(Connection& connection) : connection_(connection) {
    static const std::string sql =
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN "
        "('persons', 'professions', 'person_situations', 'parent_links', 'unions', 'external_references', "
        "'events', 'documents') ORDER BY name";
    for (const auto& row : connection_.query(sql)) {
      connection_.execute_script("DROP INDEX " + quote_identifier(text(row["name"])));
      definitions_.push_back(text(row["sql"]));
    }
  }

  void build() {
    for (const auto& definition : definitions_) connection_.execute_script(definition);
  }

 private:
  static std::string quote_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (char character : name) {
      if (character == '"') quoted += '"';
      quoted += character;
    }
    return quoted + '"';
  }

  Connection& connection_;
  std::vector<std::string> definitions_;
};

// The professions and situations of `persons`, in their order.
void write_person_lists(Connection& connection, std::span<const domain::Person> persons) {
  std::vector<PersonListEntry> professions;
  std::vector<PersonListEntry> situations;
  for (const auto& person : persons) {
    std::int64_t position = 0;
    for (const auto& profession : person.professions())
      professions.push_back({person.identifier(), position++, profession});
    // A set of situations walks in the order of their stored texts.
    for (const auto& situation : person.situations()) situations.push_back({person.identifier(), 0, situation.text()});
  }
  insert_each(connection, "INSERT INTO professions (person_identifier, position, name) VALUES (?, ?, ?)", professions,
              [](RowSink& sink, const PersonListEntry& entry) {
                sink.text(entry.person);
                sink.integer(entry.position);
                sink.text(entry.text);
              });
  insert_each(connection, "INSERT INTO person_situations (person_identifier, situation) VALUES (?, ?)", situations,
              [](RowSink& sink, const PersonListEntry& entry) {
                sink.text(entry.person);
                sink.text(entry.text);
              });
}

// Every column of a person again but the key, which the row keeps: "?1" is
// the key.
const std::string& person_rewrite() {
  static const std::string sql = [] {
    std::string text = "UPDATE persons SET ";
    for (std::size_t index = 1; index < PERSON_COLUMNS.size(); ++index) {
      if (index > 1) text += ", ";
      text.append(PERSON_COLUMNS[index]).append(" = ?").append(std::to_string(index + 1));
    }
    return text + " WHERE identifier = ?1";
  }();
  return sql;
}

// The rows of one batch, in the order import_records writes them.
void write_batch(Connection& connection, const ImportBatch& batch, const std::optional<std::string>& import_source) {
  // Every bind and step takes the connection's own lock: taken once here,
  // each of them takes it again at no cost. The caller's lock keeps every
  // other thread off the connection anyway.
  const HeldConnectionMutex held(connection);
  static const std::string persons = insert_statement("persons", PERSON_COLUMNS);
  static const std::string unions = insert_statement("unions", UNION_COLUMNS);
  static const std::string events = insert_statement("events", EVENT_COLUMNS);
  static const std::string documents = insert_statement("documents", DOCUMENT_COLUMNS);
  insert_each(connection, persons, batch.persons, write_person);
  if (!batch.persons.empty()) arborel::crash_point("records.persons_written");
  write_person_lists(connection, batch.persons);
  insert_each(connection,
              "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) VALUES (?, ?, ?, ?)",
              batch.parent_links, write_parent_link);
  insert_each(connection, unions, batch.unions, write_union);
  insert_each(connection, "INSERT INTO external_references (person_identifier, source, reference) VALUES (?, ?, ?)",
              batch.references, [](RowSink& sink, const ExternalReference& reference) {
                sink.text(reference.person_identifier);
                sink.text(reference.source);
                sink.text(reference.reference);
              });
  insert_each(connection, events, batch.events, write_person_event);
  insert_each(connection, documents, batch.documents, write_document);
  insert_each(connection, "INSERT INTO gedcom_records (xref, tag, text, import_source) VALUES (?, ?, ?, ?)",
              batch.gedcom_records, [&](RowSink& sink, const KeptGedcomRecord& record) {
                sink.optional_text(record.xref);
                sink.text(record.tag);
                sink.text(record.text);
                sink.optional_text(import_source);
              });
  insert_each(connection, person_rewrite(), batch.rewritten_persons,
              [](RowSink& sink, const domain::Person* person) { write_person(sink, *person); });
}

}  // namespace

void ImportStore::import_records(const ImportedRecords& records) {
  const ImportBatch batch{.persons = records.persons,
                          .parent_links = records.parent_links,
                          .unions = records.unions,
                          .references = records.references,
                          .events = records.events,
                          .documents = records.documents,
                          .gedcom_records = records.gedcom_records};
  bool given = false;
  import_batches(records.imported_file, logged_rows(records), [&]() -> const ImportBatch* {
    if (given) return nullptr;
    given = true;
    return &batch;
  });
}

void ImportStore::import_batches(const std::optional<ImportedFile>& imported_file, std::size_t logged_rows,
                                 const NextImportBatch& next_batch) {
  MutexLock guard(database_.mutex());
  // A check per statement costs about as much as the writes themselves on a
  // large file: the records that name persons are checked once, together,
  // in the transaction, and any of them that names no person refuses the
  // whole call, as the per-statement check would.
  ForeignKeysOff checks_off(database_.connection());
  {
    // The commit syncs the log and answers; the checkpoint of the whole
    // write follows on the database's own thread. The pages go to the log
    // in large writes.
    const DeferredLogBound deferred(database_.connection());
    const LogWriteBuffer gathered(database_.connection());
    write_in_batches(imported_file, logged_rows, next_batch);
  }
  database_.tidy_in_background();
}

void ImportStore::write_in_batches(const std::optional<ImportedFile>& imported_file, std::size_t logged_rows,
                                   const NextImportBatch& next_batch) {
  std::optional<std::string> import_source;
  if (imported_file) import_source = imported_file->source;
  database_.transaction([&](Connection& connection) {
    // Under the transaction's write lock, like the other checks: of two
    // imports of one file that both passed an earlier look, one writes.
    if (imported_file) {
      auto earlier = connection.query_one("SELECT imported_at FROM imports WHERE content_hash = ?",
                                          SqlValues{imported_file->content_hash});
      if (earlier) throw AlreadyImported(text((*earlier)[0]));
    }
    // A log row per written row costs more than the row itself. Past what a
    // reader applies one by one, or past the persons stored (loading them
    // all again then costs less than the log rows), one mark serves.
    const std::size_t stored = stored_persons(connection);
    std::optional<UnloggedWrite> unlogged;
    if (logged_rows > MOST_CHANGES_APPLIED || logged_rows > stored) unlogged.emplace(connection);
    // No stored person: every table that names one is empty too.
    std::optional<IndexesBuiltAfter> indexes;
    if (stored == 0) indexes.emplace(connection);
    PersonReferences references(logged_rows);
    while (const ImportBatch* batch = next_batch()) {
      references.written(batch->persons);
      references.named(*batch);
      write_batch(connection, *batch, import_source);
    }
    if (indexes) indexes->build();
    references.check(connection);
    if (imported_file) {
      connection.execute("INSERT INTO imports (content_hash, source) VALUES (?, ?)",
                         SqlValues{imported_file->content_hash, imported_file->source});
    }
  });
}

std::vector<KeptGedcomRecord> ImportStore::gedcom_records() {
  auto rows = database_.query("SELECT xref, tag, text FROM gedcom_records ORDER BY position");
  std::vector<KeptGedcomRecord> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    records.push_back({.xref = optional_text(row["xref"]), .tag = text(row["tag"]), .text = text(row["text"])});
  }
  return records;
}

arborel::InsertionOrderedMap<std::vector<std::string>> ImportStore::external_references() {
  auto rows = database_.query("SELECT person_identifier, reference FROM external_references ORDER BY rowid");
  arborel::InsertionOrderedMap<std::vector<std::string>> references;
  for (const auto& row : rows) references[text(row["person_identifier"])].push_back(text(row["reference"]));
  return references;
}

arborel::InsertionOrderedMap<std::vector<ExternalReference>> ImportStore::sourced_external_references() {
  auto rows = database_.query("SELECT person_identifier, source, reference FROM external_references ORDER BY rowid");
  arborel::InsertionOrderedMap<std::vector<ExternalReference>> references;
  for (const auto& row : rows) {
    auto person = text(row["person_identifier"]);
    references[person].push_back({person, text(row["source"]), text(row["reference"])});
  }
  return references;
}

std::vector<SourcedGedcomRecord> ImportStore::sourced_gedcom_records() {
  auto rows = database_.query("SELECT xref, tag, text, import_source FROM gedcom_records ORDER BY position");
  std::vector<SourcedGedcomRecord> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    records.push_back({{.xref = optional_text(row["xref"]), .tag = text(row["tag"]), .text = text(row["text"])},
                       optional_text(row["import_source"])});
  }
  return records;
}

std::optional<std::string> ImportStore::import_date(std::string_view content_hash) {
  MutexLock guard(database_.mutex());
  auto row = database_.connection().query_one("SELECT imported_at FROM imports WHERE content_hash = ?",
                                              SqlValues{std::string(content_hash)});
  if (!row) return std::nullopt;
  return text((*row)[0]);
}

std::int64_t ImportStore::count_references(std::string_view source) {
  // Rows written before files were identified by their content hold the
  // source name alone; later ones add "@" and the start of the hash.
  std::string pattern = escape_like(source) + "@%";
  static const std::string sql = "SELECT COUNT(*) FROM external_references WHERE source = ? OR source LIKE ? ESCAPE '" +
                                 std::string(1, LIKE_ESCAPE_CHARACTER) + "'";
  MutexLock guard(database_.mutex());
  return integer((*database_.connection().query_one(sql, SqlValues{std::string(source), pattern}))[0]);
}

}  // namespace arborel::storage
