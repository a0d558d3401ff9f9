// Provenance of the pieces of a tree and the review of what the outside
// assistant entered.
#include "arborel/storage/review_store.hpp"
#include "arborel/base/errors.hpp"

namespace arborel::storage {

// Parent links are absent because set_provenance finds them by two identifiers, not by an
// identifier column. The table names are joined into its UPDATE as they stand.
const std::map<std::string, std::string, std::less<>>& REVIEWABLE_TABLES() {
  static const std::map<std::string, std::string, std::less<>> tables{
      {"person", "persons"}, {"union", "unions"}, {"event", "events"}, {"document", "documents"}};
  return tables;
}

namespace {

// One person per piece entered by the assistant and not reviewed: a link
// counts for its child, a union for its first partner.
constexpr std::string_view PENDING_REVIEW_SQL =
    "SELECT person, COUNT(*) AS pieces FROM (\n"
    "  SELECT identifier AS person FROM persons WHERE provenance = :ai\n"
    "  UNION ALL SELECT child_identifier FROM parent_links WHERE provenance = :ai\n"
    "  UNION ALL SELECT first_partner_identifier FROM unions WHERE provenance = :ai\n"
    "  UNION ALL SELECT person_identifier FROM events WHERE provenance = :ai\n"
    "  UNION ALL SELECT person_identifier FROM documents WHERE provenance = :ai\n"
    ") GROUP BY person ORDER BY pieces DESC, person";

}  // namespace

// Both branches report how many rows they changed, and the shared test at the end turns zero into
// NotFoundError while still inside the transaction.
void ReviewStore::set_provenance(std::string_view kind, std::string_view identifier, domain::Provenance provenance) {
  database_.transaction([&](Connection& connection) {
    std::int64_t changed = 0;
    if (kind == "parent_link") {
      // "a:b" gives parent "a" and child "b"; "a:b:c" gives child "b:c". Without a colon the whole
      // text becomes the parent and the child is empty.
      auto colon = identifier.find(':');
      auto parent = identifier.substr(0, colon);
      auto child = colon == std::string_view::npos ? std::string_view{} : identifier.substr(colon + 1);
      changed = connection.execute(
          "UPDATE parent_links SET provenance = ? WHERE parent_identifier = ? AND child_identifier = ?",
          SqlValues{std::string(provenance.text()), std::string(parent), std::string(child)});
    } else {
      const auto& tables = REVIEWABLE_TABLES();
      auto table = tables.find(kind);
      // Only the program's own table names enter the statement.
      if (table == tables.end()) throw MissingKey(std::string(kind));
      changed = connection.execute("UPDATE " + table->second + " SET provenance = ? WHERE identifier = ?",
                                   SqlValues{std::string(provenance.text()), std::string(identifier)});
    }
    // SQLite counts a matched row as changed even if it already held the value, so setting the
    // same provenance again is not taken for a missing piece.
    if (changed == 0) throw NotFoundError(std::string(identifier));
  });
}

// Holds the database mutex across the four queries, so the lists are read without another holder
// of it writing in between.
arborel::InsertionOrderedMap<std::vector<domain::Provenance>> ReviewStore::items_of_person(
    std::string_view identifier) {
  // The order of these entries is the order of the keys in the result. Writing "? IN (a, b)" tests
  // two columns with one bound identifier, so the four statements take the same parameters.
  static constexpr std::pair<std::string_view, std::string_view> QUERIES[] = {
      {"parent_link", "SELECT provenance FROM parent_links WHERE ? IN (parent_identifier, child_identifier)"},
      {"union", "SELECT provenance FROM unions WHERE ? IN (first_partner_identifier, second_partner_identifier)"},
      {"event", "SELECT provenance FROM events WHERE person_identifier = ?"},
      {"document", "SELECT provenance FROM documents WHERE person_identifier = ?"},
  };
  arborel::InsertionOrderedMap<std::vector<domain::Provenance>> items;
  MutexLock guard(database_.mutex());
  for (const auto& [kind, sql] : QUERIES) {
    // Creates the key before the query runs, so a kind without rows still appears, with an empty
    // list.
    auto& provenances = items[kind];
    for (const auto& row : database_.connection().query(sql, SqlValues{std::string(identifier)})) {
      provenances.push_back(domain::Provenance::from_text(text(row[0])));
    }
  }
  return items;
}

// Adds up the pieces per person over five tables: an unreviewed person with two unreviewed events
// counts 3. Someone can be listed for a link or event alone, even when their own row has another
// provenance. Persons with nothing pending do not appear.
std::vector<std::pair<std::string, std::int64_t>> ReviewStore::pending_review() {
  // A named parameter used five times is one parameter.
  auto rows =
      database_.query(PENDING_REVIEW_SQL, SqlValues{std::string(domain::Provenance(domain::Provenance::AI).text())});
  std::vector<std::pair<std::string, std::int64_t>> pending;
  pending.reserve(rows.size());
  for (const auto& row : rows) pending.emplace_back(text(row["person"]), integer(row["pieces"]));
  return pending;
}

}  // namespace arborel::storage
