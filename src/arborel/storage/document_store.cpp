// Document records . Only file names are stored here;
// the files themselves belong to the profile's file store.
#include "arborel/storage/document_store.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// Built once, at the first call; the initialisation of a local static is thread-safe, so no lock
// is needed.
const std::string& insert_document_sql() {
  static const std::string sql = insert_statement("documents", DOCUMENT_COLUMNS);
  return sql;
}

}  // namespace

const domain::Document& DocumentStore::add_document(const domain::Document& document) {
  // No look-up of the person: the foreign key refuses a missing one.
  database_.transaction(
      [&](Connection& connection) { connection.execute(insert_document_sql(), document_values(document)); });
  // The caller's own object, not a row read back, so the reference lives only as long as the
  // argument.
  return document;
}

domain::Document DocumentStore::get_document(std::string_view identifier) {
  std::optional<Row> row;
  {
    // The lock covers the query alone; the row is decoded after its release.
    MutexLock guard(database_.mutex());
    row = database_.connection().query_one("SELECT * FROM documents WHERE identifier = ?",
                                           SqlValues{std::string(identifier)});
  }
  if (!row) throw NotFoundError(std::string(identifier));
  return document_from_row(*row);
}

const domain::Document& DocumentStore::update_document(const domain::Document& document) {
  database_.transaction([&](Connection& connection) {
    auto changed = connection.execute(
        "UPDATE documents SET title = ?, file_name = ?, media_type = ?, description = ?, source_url = ? "
        "WHERE identifier = ?",
        SqlValues{document.title(), document.file_name(), document.media_type(), sql_value(document.description()),
                  sql_value(document.source_url()), document.identifier()});
    // SQLite counts the rows matched, not the values altered, so rewriting a document unchanged
    // still gives 1; 0 means that no row has the identifier.
    if (changed == 0) throw NotFoundError(document.identifier());
  });
  return document;
}

void DocumentStore::remove_document(std::string_view identifier) {
  database_.transaction([&](Connection& connection) {
    if (connection.execute("DELETE FROM documents WHERE identifier = ?", SqlValues{std::string(identifier)}) == 0) {
      throw NotFoundError(std::string(identifier));
    }
  });
}

std::vector<domain::Document> DocumentStore::list_documents(std::string_view person_identifier) {
  auto rows = database_.query("SELECT * FROM documents WHERE person_identifier = ? ORDER BY created_at, rowid",
                              SqlValues{std::string(person_identifier)});
  std::vector<domain::Document> documents;
  documents.reserve(rows.size());
  for (const auto& row : rows) documents.push_back(document_from_row(row));
  return documents;
}

arborel::InsertionOrderedMap<std::vector<domain::Document>> DocumentStore::documents_by_person() {
  auto rows = database_.query("SELECT * FROM documents ORDER BY created_at, rowid");
  arborel::InsertionOrderedMap<std::vector<domain::Document>> result;
  for (const auto& row : rows) {
    auto document = document_from_row(row);
    // The list is made at a person's first document: rows of A, B, A give the keys A, B, with two
    // documents under A.
    result[document.person_identifier()].push_back(std::move(document));
  }
  return result;
}

// Person and documents are separate reads, so a caller that needs them to agree must hold the lock
// and the transaction around the call. A name used twice is returned twice.
std::vector<std::string> DocumentStore::file_names_of_person(std::string_view identifier) {
  // Read first for its NotFoundError: list_documents gives an unknown person an empty list, which
  // looks like a person without documents.
  auto person = persons_.get_person(identifier);
  std::vector<std::string> names;
  for (const auto& document : list_documents(identifier)) names.push_back(document.file_name());
  if (const auto& photo = person.photo_file_name(); photo && !photo->empty()) names.push_back(*photo);
  return names;
}

// The names go in as one JSON array, so one parameter serves a list of any length, and json_each
// gives each name its index as key. For a, b, c, where a document names a and a photo is c, the
// result is a, c; a repeated name comes back repeated. A person without a photo (NULL) disturbs
// nothing, since IN then gives NULL rather than true for a name it does not find.
std::vector<std::string> DocumentStore::file_names_in_use(const std::vector<std::string>& file_names) {
  // One pass over each table, whatever the number of names: neither column
  // has an index.
  auto rows = database_.query(
      "SELECT value FROM json_each(?) "
      "WHERE value IN (SELECT photo_file_name FROM persons) "
      "OR value IN (SELECT file_name FROM documents) ORDER BY key",
      SqlValues{json_text_array(file_names)});
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const auto& row : rows) names.push_back(text(row[0]));
  return names;
}

}  // namespace arborel::storage
