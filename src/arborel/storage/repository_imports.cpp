// The bulk writer of FamilyRepository (GEDCOM imports, the graph editor) and
// what imports leave behind: references to the imported files, kept GEDCOM
// records and the marks of imported files.
#include <sqlite3.h>

#include <utility>

#include "arborel/base/crash_point.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/text_folding.hpp"

namespace arborel::storage {

// Derives from ConstraintError and carries the primary key code, so a handler for a constraint
// failure catches it too, although import_records throws it from its own query. The base is
// initialised before the member, so the message is built from imported_at before the string is
// moved away.
AlreadyImported::AlreadyImported(std::string imported_at)
    : ConstraintError(SQLITE_CONSTRAINT_PRIMARYKEY, "content imported already, at " + imported_at),
      imported_at_(std::move(imported_at)) {}

// Converts the records to plain values first, so a conversion that throws does so before the
// transaction opens. Inside it the order is: look for an earlier import of the same content,
// persons, the rows that refer to persons, kept GEDCOM records, and last the mark of the file.
// Without an imported file both the check and the mark are skipped, so the same records can be
// passed again without AlreadyImported being thrown.
void FamilyRepository::import_records(const ImportedRecords& records) {
  // Every row is computed before the scope opens; each table is then one
  // prepared statement run over all its rows.
  std::vector<SqlValues> persons;
  std::vector<SqlValues> professions;
  std::vector<SqlValues> situations;
  for (const auto& person : records.persons) {
    persons.push_back(person_values(person));
    // Restarts at 0 for each person, so positions number one person's professions only: two
    // professions get 0 and 1, and the next person begins at 0 again.
    std::int64_t position = 0;
    for (const auto& profession : person.professions()) {
      professions.push_back(SqlValues{person.identifier(), position++, profession});
    }
    // A set of situations walks in the order of their stored texts.
    for (const auto& situation : person.situations()) {
      situations.push_back(SqlValues{person.identifier(), std::string(situation.text())});
    }
  }
  std::vector<SqlValues> links;
  for (const auto& link : records.parent_links) links.push_back(parent_link_values(link));
  std::vector<SqlValues> unions;
  for (const auto& union_ : records.unions) unions.push_back(union_values(union_));
  std::vector<SqlValues> references;
  for (const auto& reference : records.references) {
    references.push_back(SqlValues{reference.person_identifier, reference.source, reference.reference});
  }
  std::vector<SqlValues> events;
  for (const auto& event : records.events) events.push_back(person_event_values(event));
  std::vector<SqlValues> documents;
  for (const auto& document : records.documents) documents.push_back(document_values(document));
  // Keeps its default value when the records come from no file; sourced_gedcom_records reads the
  // column as optional for that reason.
  SqlValue import_source;
  if (records.imported_file) import_source = records.imported_file->source;
  std::vector<SqlValues> kept;
  for (const auto& record : records.gedcom_records) {
    kept.push_back(SqlValues{sql_value(record.xref), record.tag, record.text, import_source});
  }

  transaction([&](Connection& connection) {
    if (const auto& file = records.imported_file) {
      // Runs in the same transaction as the insert of the mark below and before the first row is
      // written, so a repeated import ends here with the date of the earlier one.
      auto earlier =
          connection.query_one("SELECT imported_at FROM imports WHERE content_hash = ?", SqlValues{file->content_hash});
      if (earlier) throw AlreadyImported(text((*earlier)[0]));
    }
    // Persons first: the foreign keys are checked at each statement, so a
    // row that names a person of this call needs that person's row in.
    connection.execute_many(insert_statement("persons", PERSON_COLUMNS), persons);
    // At this point the persons are written inside the open transaction, while their professions,
    // links and other rows are not.
    arborel::crash_point("records.persons_written");
    connection.execute_many("INSERT INTO professions (person_identifier, position, name) VALUES (?, ?, ?)",
                            professions);
    connection.execute_many("INSERT INTO person_situations (person_identifier, situation) VALUES (?, ?)", situations);
    connection.execute_many(
        "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) VALUES (?, ?, ?, ?)", links);
    connection.execute_many(insert_statement("unions", UNION_COLUMNS), unions);
    connection.execute_many("INSERT INTO external_references (person_identifier, source, reference) VALUES (?, ?, ?)",
                            references);
    connection.execute_many(insert_statement("events", EVENT_COLUMNS), events);
    connection.execute_many(insert_statement("documents", DOCUMENT_COLUMNS), documents);
    // The statement gives no position, the column by which the readers sort, so the table has to
    // supply it. The rows go in as the records were listed.
    connection.execute_many("INSERT INTO gedcom_records (xref, tag, text, import_source) VALUES (?, ?, ?, ?)", kept);
    // The mark names no imported_at either, yet the check above and import_date read that column
    // as text: its value must come from the table itself.
    if (const auto& file = records.imported_file) {
      connection.execute("INSERT INTO imports (content_hash, source) VALUES (?, ?)",
                         SqlValues{file->content_hash, file->source});
    }
  });
}

// Sorted by position, since SQL promises no row order without it. A record without an xref comes
// back with an empty optional, unlike tag and text, which are read as required.
std::vector<KeptGedcomRecord> FamilyRepository::gedcom_records() {
  auto rows = query_holding(lock_, connection_, "SELECT xref, tag, text FROM gedcom_records ORDER BY position");
  std::vector<KeptGedcomRecord> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    records.push_back({.xref = optional_text(row["xref"]), .tag = text(row["tag"]), .text = text(row["text"])});
  }
  return records;
}

// Groups by person while walking the rows in rowid order, so persons appear in the order of their
// first reference and each list keeps row order. Rows (A, r1), (B, r2), (A, r3) give A with r1 and
// r3, then B with r2.
arborel::InsertionOrderedMap<std::vector<std::string>> FamilyRepository::external_references() {
  auto rows =
      query_holding(lock_, connection_, "SELECT person_identifier, reference FROM external_references ORDER BY rowid");
  arborel::InsertionOrderedMap<std::vector<std::string>> references;
  for (const auto& row : rows) references[text(row["person_identifier"])].push_back(text(row["reference"]));
  return references;
}

// Groups as external_references does but keeps the source beside each reference. The identifier is
// copied out once because it serves both as the key and inside the value.
arborel::InsertionOrderedMap<std::vector<ExternalReference>> FamilyRepository::sourced_external_references() {
  auto rows = query_holding(lock_, connection_,
                            "SELECT person_identifier, source, reference FROM external_references ORDER BY rowid");
  arborel::InsertionOrderedMap<std::vector<ExternalReference>> references;
  for (const auto& row : rows) {
    auto person = text(row["person_identifier"]);
    references[person].push_back({person, text(row["source"]), text(row["reference"])});
  }
  return references;
}

// Same order as gedcom_records, with the source of the import added; it is empty for records
// written without an imported file.
std::vector<SourcedGedcomRecord> FamilyRepository::sourced_gedcom_records() {
  auto rows =
      query_holding(lock_, connection_, "SELECT xref, tag, text, import_source FROM gedcom_records ORDER BY position");
  std::vector<SourcedGedcomRecord> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    records.push_back({{.xref = optional_text(row["xref"]), .tag = text(row["tag"]), .text = text(row["text"])},
                       optional_text(row["import_source"])});
  }
  return records;
}

// Looks up the mark that import_records leaves, by the exact hash, and gives nothing when that
// content has no mark.
std::optional<std::string> FamilyRepository::import_date(std::string_view content_hash) {
  std::lock_guard guard(lock_);
  auto row = connection_.query_one("SELECT imported_at FROM imports WHERE content_hash = ?",
                                   SqlValues{std::string(content_hash)});
  if (!row) return std::nullopt;
  return text((*row)[0]);
}

// Counts both forms of a stored source: "tree.ged" matches "tree.ged" and "tree.ged@1f", but not
// "tree.ged2", because the pattern demands the "@". Escaping keeps a "%" or "_" in the file name
// from acting as a wildcard.
std::int64_t FamilyRepository::count_references(std::string_view source) {
  // Rows written before files were identified by their content hold the
  // source name alone; later ones add "@" and the start of the hash.
  std::string pattern = escape_like(source) + "@%";
  static const std::string sql = "SELECT COUNT(*) FROM external_references WHERE source = ? OR source LIKE ? ESCAPE '" +
                                 std::string(1, LIKE_ESCAPE_CHARACTER) + "'";
  std::lock_guard guard(lock_);
  // COUNT without GROUP BY returns one row even when nothing matches, so the result is
  // dereferenced without a test.
  return integer((*connection_.query_one(sql, SqlValues{std::string(source), pattern}))[0]);
}

}  // namespace arborel::storage
