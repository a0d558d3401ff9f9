// Name search and suggestions of FamilyRepository. Both sides of every
// comparison are folded: the stored one in SQL with `fold`, the typed one
// with fold_text, then escaped for LIKE.
#include "arborel/base/text.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/text_folding.hpp"

namespace arborel::storage {

namespace {

// Must name the character that escape_like puts in front of wildcards. The clause belongs to a
// single LIKE, so it is repeated after each one.
const std::string ESCAPE_CLAUSE = std::string("ESCAPE '") + LIKE_ESCAPE_CHARACTER + "'";

}  // namespace

// Maps a field to the columns that feed its suggestions. suggest pastes these names into its SQL
// unbound, so they must remain constants of the program. A new field needs only an entry here.
const std::map<std::string, std::vector<SuggestionSource>, std::less<>>& SUGGESTION_SOURCES() {
  static const std::map<std::string, std::vector<SuggestionSource>, std::less<>> sources{
      {"place",
       {{"persons", "birth_place"},
        {"persons", "death_place"},
        {"events", "date_place"},
        {"unions", "start_place"},
        {"unions", "end_place"}}},
      {"first_name", {{"persons", "first_name"}}},
      {"last_name", {{"persons", "last_name"}}},
  };
  return sources;
}

// Each word must occur in the first or the last name, and different words may match different
// names. Two words give two conditions joined by AND and four bound patterns. A query without
// words leaves the filter empty, so all persons match.
PersonSearchResult FamilyRepository::search_persons(std::string_view query, std::int64_t limit, std::int64_t offset) {
  std::string filter;
  SqlValues parameters;
  for (auto word : arborel::split_words(query)) {
    std::string pattern = "%" + escape_like(fold_text(word)) + "%";
    filter += filter.empty() ? "WHERE " : " AND ";
    filter += "(fold(first_name) LIKE ? " + ESCAPE_CLAUSE + " OR fold(last_name) LIKE ? " + ESCAPE_CLAUSE + ")";
    parameters.push_back(pattern);
    // The copy above has to come first, since this line moves the pattern away.
    parameters.push_back(std::move(pattern));
  }
  PersonSearchResult result;
  std::vector<Row> rows;
  std::unordered_map<std::string, std::vector<std::string>> professions;
  std::unordered_map<std::string, std::set<domain::PersonSituation>> situations;
  {
    // One hold of the lock covers the count, the page and its details, so the total and the rows
    // belong together.
    std::lock_guard guard(lock_);
    result.total = integer((*connection_.query_one("SELECT COUNT(*) FROM persons " + filter, parameters))[0]);
    // Added only after the count has run, because its statement has no placeholders for them.
    parameters.emplace_back(limit);
    parameters.emplace_back(offset);
    // A comparison yields 0 or 1 in SQLite, so persons whose name is "?" sort after the named
    // ones.
    rows = connection_.query("SELECT * FROM persons " + filter +
                                 " ORDER BY last_name = '?', last_name COLLATE NOCASE, first_name = '?', first_name "
                                 "COLLATE NOCASE LIMIT ? OFFSET ?",
                             parameters);
    std::vector<std::string> identifiers;
    identifiers.reserve(rows.size());
    for (const auto& row : rows) identifiers.push_back(text(row["identifier"]));
    professions = professions_by_person(identifiers);
    situations = situations_by_person(identifiers);
  }
  result.persons.reserve(rows.size());
  for (const auto& row : rows) {
    const auto& identifier = text(row["identifier"]);
    auto found = situations.find(identifier);
    result.persons.push_back(person_from_row(
        row, professions[identifier], found == situations.end() ? std::set<domain::PersonSituation>{} : found->second));
  }
  return result;
}

std::vector<std::string> FamilyRepository::suggest(std::string_view field, std::string_view query,
                                                   std::int64_t limit) {
  auto sources = SUGGESTION_SOURCES().find(field);
  if (sources == SUGGESTION_SOURCES().end()) throw MissingKey(std::string(field));
  std::string candidates;
  for (const auto& source : sources->second) {
    // UNION ALL keeps duplicates, which the count of uses relies on: a place found in two births
    // and one union scores 3.
    if (!candidates.empty()) candidates += " UNION ALL ";
    candidates += "SELECT " + std::string(source.column) + " AS value FROM " + std::string(source.table);
  }
  std::string normalised;
  for (auto word : arborel::split_words(query)) {
    if (!normalised.empty()) normalised += ' ';
    normalised += word;
  }
  std::string typed = escape_like(fold_text(normalised));
  // Values that start with the typed text, or have it after a space, come first, and only then
  // does the number of uses decide. For "land", "green land" precedes "finland" however often each
  // is used.
  std::string sql = "WITH candidates AS (" + candidates +
                    ") SELECT value, COUNT(*) AS uses FROM candidates WHERE value IS NOT NULL AND TRIM(value) NOT IN "
                    "('', '?') AND fold(value) LIKE ? " +
                    ESCAPE_CLAUSE + " GROUP BY value ORDER BY (fold(value) LIKE ? " + ESCAPE_CLAUSE +
                    " OR fold(value) LIKE ? " + ESCAPE_CLAUSE + ") DESC, uses DESC, fold(value), value LIMIT ?";
  // Bound in the order of the placeholders: the filter, the two ranking patterns, the limit.
  SqlValues parameters{"%" + typed + "%", typed + "%", "% " + typed + "%", limit};
  auto rows = query_holding(lock_, connection_, sql, parameters);
  std::vector<std::string> values;
  values.reserve(rows.size());
  for (const auto& row : rows) values.push_back(text(row["value"]));
  return values;
}

}  // namespace arborel::storage
