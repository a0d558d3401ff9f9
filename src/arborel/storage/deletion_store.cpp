// Deletion of persons: one, or a set with the summary of what goes.
#include <algorithm>
#include <set>

#include "arborel/base/errors.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/deletion_store.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/setting_store.hpp"

namespace arborel::storage {

namespace {

// One bound value is compared with both partner columns, so callers bind the identifier once.
constexpr std::string_view UNIONS_OF_PERSON_SQL =
    "SELECT identifier FROM unions WHERE ? IN (first_partner_identifier, second_partner_identifier)";
// Matching the value as well as the key leaves the setting alone when the root is someone else.
// The table has no foreign key to persons, so the cascade would not clear it.
constexpr std::string_view DELETE_ROOT_SQL = "DELETE FROM tree_settings WHERE key = ? AND value = ?";
constexpr std::string_view DELETE_PERSON_SQL = "DELETE FROM persons WHERE identifier = ?";

}  // namespace

// Deletes the person's own row and lets the foreign keys remove what hangs on it; only what the
// cascade cannot reach is handled by hand, namely age rules and the root setting.
void DeletionStore::delete_person(std::string_view identifier) {
  const std::string person(identifier);
  database_.transaction([&](Connection& connection) {
    // The cascade removes the unions; the births of the other partners
    // stated as an age at them keep their date and lose the rule.
    std::vector<domain::AgeReference> references;
    // Read before the deletion, since afterwards the union rows and their identifiers are gone.
    for (const auto& row : connection.query(UNIONS_OF_PERSON_SQL, SqlValues{person})) {
      references.push_back(domain::AgeReference::of_union(text(row[0])));
    }
    forget_ages(connection, references);
    connection.execute(DELETE_ROOT_SQL, SqlValues{std::string(ROOT_SETTING), person});
    // No row deleted means the identifier is unknown. The throw comes from inside the transaction,
    // so the caller gets an error and not a silent success.
    if (connection.execute(DELETE_PERSON_SQL, SqlValues{person}) == 0) throw NotFoundError(person);
  });
}

// The names are collected in the first function because the deletion in the second removes the
// rows that hold them.
std::vector<std::string> DeletionStore::delete_person_returning_files(std::string_view identifier) {
  std::vector<std::string> file_names;
  database_.checked_write([&] { file_names = documents_.file_names_of_person(identifier); },
                          [&](Connection&) { delete_person(identifier); });
  return file_names;
}

// Changes nothing. The identifiers travel as one JSON array, so the statements stay the same for a
// list of any length and SQLite's limit on parameters does not apply. Rows are counted, not
// matches: a repeated identifier counts once, an unknown one not at all, and a link whose parent
// and child are both chosen counts as 1.
RemovalSummary DeletionStore::removal_summary(const std::vector<std::string>& identifiers) {
  std::vector<std::string> sorted = identifiers;
  std::ranges::sort(sorted);
  const std::string array = json_text_array(sorted);
  MutexLock guard(database_.mutex());
  // `uses` must equal the number of placeholders in `sql`; each is bound to the same array.
  // COUNT(*) yields a row even when nothing matches, so the result can be dereferenced.
  auto count = [&](std::string_view sql, int uses = 1) {
    database_.mutex().assert_held();  // called in this function only, under its lock
    SqlValues parameters(static_cast<std::size_t>(uses), array);
    return integer((*database_.connection().query_one(sql, parameters))[0]);
  };
  // The key is written into the text because `count` binds nothing but the array.
  static const std::string root_sql = "SELECT COUNT(*) FROM tree_settings WHERE key = '" + std::string(ROOT_SETTING) +
                                      "' AND value IN (SELECT value FROM json_each(?))";
  return RemovalSummary{
      .persons = count("SELECT COUNT(*) FROM persons WHERE identifier IN (SELECT value FROM json_each(?))"),
      .handmade_persons = count(
          "SELECT COUNT(*) FROM persons WHERE identifier IN (SELECT value FROM json_each(?)) AND provenance = 'user'"),
      .photos = count("SELECT COUNT(*) FROM persons WHERE identifier IN (SELECT value FROM json_each(?)) "
                      "AND photo_file_name IS NOT NULL"),
      .parent_links =
          count("SELECT COUNT(*) FROM parent_links WHERE parent_identifier IN (SELECT value FROM json_each(?)) "
                "OR child_identifier IN (SELECT value FROM json_each(?))",
                2),
      .unions = count("SELECT COUNT(*) FROM unions WHERE first_partner_identifier IN (SELECT value FROM json_each(?)) "
                      "OR second_partner_identifier IN (SELECT value FROM json_each(?))",
                      2),
      .events = count("SELECT COUNT(*) FROM events WHERE person_identifier IN (SELECT value FROM json_each(?))"),
      .documents = count("SELECT COUNT(*) FROM documents WHERE person_identifier IN (SELECT value FROM json_each(?))"),
      .root_removed = count(root_sql) > 0,
  };
}

// Returns the files that no remaining row names, for the caller to delete once the transaction is
// over. Unlike delete_person it passes over unknown identifiers without an error, and a repeated
// one finds nothing left to delete the second time.
std::vector<std::string> DeletionStore::delete_persons(const std::vector<std::string>& identifiers) {
  std::vector<std::string> sorted = identifiers;
  std::ranges::sort(sorted);
  // Ordered sets, because the set difference at the end needs both inputs sorted the same way.
  std::set<std::string> candidates;
  std::set<std::string> in_use;
  database_.transaction([&](Connection& connection) {
    // Read before anything is deleted. An empty name names no stored file:
    // handing it back would make the caller's file deletion fail after the
    // deletion has been committed.
    auto files = connection.prepare(
        "SELECT photo_file_name FROM persons WHERE identifier = ? AND photo_file_name IS NOT NULL "
        "AND photo_file_name <> '' "
        "UNION SELECT file_name FROM documents WHERE person_identifier = ? AND file_name <> ''");
    auto unions = connection.prepare(UNIONS_OF_PERSON_SQL);
    auto events = connection.prepare("SELECT identifier FROM events WHERE person_identifier = ?");
    std::vector<domain::AgeReference> union_references;
    std::vector<domain::AgeReference> event_references;
    for (const auto& identifier : sorted) {
      // A statement must be reset before it can be bound again, so each of the three is reset at
      // the start of its turn. The identifier is bound twice here, for the photo and for the
      // documents.
      files.reset();
      files.bind(1, identifier).bind(2, identifier);
      while (files.step()) candidates.insert(text(files.column(0)));
      unions.reset();
      unions.bind(1, identifier);
      while (unions.step()) union_references.push_back(domain::AgeReference::of_union(text(unions.column(0))));
      events.reset();
      events.bind(1, identifier);
      while (events.step()) event_references.push_back(domain::AgeReference::of_event(text(events.column(0))));
    }
    // Both kinds are joined so that one filter and one call handle them.
    union_references.insert(union_references.end(), event_references.begin(), event_references.end());
    // Each forgotten reference costs a scan of the persons (the reference
    // column has no index), so only the references that some age still
    // points at are passed on: one scan instead of one per union and event.
    std::set<std::string> pointed_at;
    for (const auto& row :
         connection.query("SELECT DISTINCT birth_age_reference FROM persons WHERE birth_age_reference IS NOT NULL")) {
      pointed_at.insert(text(row[0]));
    }
    // With 300 unions and events collected and two of them used by some age, two references
    // remain.
    std::erase_if(union_references,
                  [&](const domain::AgeReference& reference) { return !pointed_at.contains(reference.text()); });
    forget_ages(connection, union_references);
    std::vector<SqlValues> root_rows;
    std::vector<SqlValues> person_rows;
    for (const auto& identifier : sorted) {
      root_rows.push_back(SqlValues{std::string(ROOT_SETTING), identifier});
      person_rows.push_back(SqlValues{identifier});
    }
    connection.execute_many(DELETE_ROOT_SQL, root_rows);
    // Each deletion cascades to the person's professions, situations, parent links, unions,
    // documents, events and external references.
    connection.execute_many(DELETE_PERSON_SQL, person_rows);
    // Read after the cascade, in the same transaction.
    auto remaining = connection.prepare(
        "SELECT photo_file_name FROM persons WHERE photo_file_name IS NOT NULL "
        "UNION SELECT file_name FROM documents");
    while (remaining.step()) in_use.insert(text(remaining.column(0)));
  });
  std::vector<std::string> unused;
  // With candidates a.jpg and b.pdf, and b.pdf still named by a surviving person's document, only
  // a.jpg is returned.
  std::ranges::set_difference(candidates, in_use, std::back_inserter(unused));
  return unused;
}

}  // namespace arborel::storage
