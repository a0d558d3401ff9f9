// Person rows and person records .
#include <algorithm>
#include <tuple>

#include "arborel/base/errors.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/person_list.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// The separator is written before a column once the result holds something, so no comma leads or
// trails: columns a and b with suffix " = ?" give "a = ?, b = ?".
std::string join_columns(auto begin, auto end, std::string_view suffix) {
  std::string result;
  for (auto column = begin; column != end; ++column) {
    if (!result.empty()) result += ", ";
    result += *column;
    result += suffix;
  }
  return result;
}

// Built once, on the first call, with one placeholder per entry of PERSON_COLUMNS, so
// `person_values` must give its values in that same order and number.
const std::string& insert_person_sql() {
  static const std::string sql = [] {
    std::string placeholders;
    for (std::size_t index = 0; index < PERSON_COLUMNS.size(); ++index) placeholders += index ? ", ?" : "?";
    return "INSERT INTO persons (" + join_columns(PERSON_COLUMNS.begin(), PERSON_COLUMNS.end(), "") + ") VALUES (" +
           placeholders + ")";
  }();
  return sql;
}

// Every column but the key and the last two (provenance, gedcom_extra).
const std::string& update_person_sql() {
  // The bounds of this slice must match the one `update_person` takes from the values; changing
  // one alone would bind values to the wrong columns. The identifier is bound last, for the WHERE.
  static const std::string sql = "UPDATE persons SET " +
                                 join_columns(PERSON_COLUMNS.begin() + 1, PERSON_COLUMNS.end() - 2, " = ?") +
                                 ", updated_at = CURRENT_TIMESTAMP WHERE identifier = ?";
  return sql;
}

// Reads the first row without checking that there is one, so it suits only queries that always
// return a row, as COUNT(*) without GROUP BY does even on an empty table.
std::int64_t single_integer(Connection& connection, const std::string& sql) {
  return integer((*connection.query_one(sql))[0]);
}

}  // namespace

// --- Person rows ------------------------------------------------------------

void PersonStore::write_professions(Connection& connection, const domain::Person& person) {
  // The stored professions are replaced, not merged: with the old rows gone, positions start again
  // from 0 and a shortened list leaves no leftovers. Callers run this in the transaction that
  // writes the person row, so that both change together.
  connection.execute("DELETE FROM professions WHERE person_identifier = ?", SqlValues{person.identifier()});
  std::vector<SqlValues> rows;
  const auto& professions = person.professions();
  for (std::size_t position = 0; position < professions.size(); ++position) {
    rows.push_back({person.identifier(), static_cast<std::int64_t>(position), professions[position]});
  }
  connection.execute_many("INSERT INTO professions (person_identifier, position, name) VALUES (?, ?, ?)", rows);
}

void PersonStore::write_situations(Connection& connection, const domain::Person& person) {
  connection.execute("DELETE FROM person_situations WHERE person_identifier = ?", SqlValues{person.identifier()});
  std::vector<SqlValues> rows;
  // A std::set of members is ordered by stored text already.
  for (auto situation : person.situations()) rows.push_back({person.identifier(), std::string(situation.text())});
  connection.execute_many("INSERT INTO person_situations (person_identifier, situation) VALUES (?, ?)", rows);
}

// Each requested identifier gets an entry, empty when the person has no profession. The
// identifiers travel as one JSON array in a single parameter, so the statement stays the same
// however many there are.
TextMap<std::vector<std::string>> PersonStore::professions_by_person(Connection& connection,
                                                                     const std::vector<std::string>& identifiers) {
  TextMap<std::vector<std::string>> result;
  if (identifiers.empty()) return result;
  for (const auto& identifier : identifiers) result.try_emplace(identifier);
  auto rows = connection.query(
      "SELECT person_identifier, name FROM professions WHERE person_identifier IN (SELECT value FROM json_each(?)) "
      "ORDER BY person_identifier, position",
      SqlValues{json_text_array(identifiers)});
  // Rows arrive by position within a person, so appending restores the order `write_professions`
  // stored.
  for (const auto& row : rows) result[text(row[0])].push_back(text(row[1]));
  return result;
}

// No list at all means every person, while an empty list means nobody and runs no query. Unlike
// `professions_by_person`, persons without a situation get no entry, so look them up with `find`.
TextMap<std::set<domain::PersonSituation>> PersonStore::situations_by_person(
    Connection& connection, const std::optional<std::vector<std::string>>& identifiers) {
  TextMap<std::set<domain::PersonSituation>> result;
  std::vector<Row> rows;
  if (!identifiers) {
    rows = connection.query("SELECT person_identifier, situation FROM person_situations");
  } else if (identifiers->empty()) {
    return result;
  } else {
    rows = connection.query(
        "SELECT person_identifier, situation FROM person_situations WHERE person_identifier IN (SELECT value FROM "
        "json_each(?))",
        SqlValues{json_text_array(*identifiers)});
  }
  for (const auto& row : rows) result[text(row[0])].insert(domain::PersonSituation::from_text(text(row[1])));
  return result;
}

// --- Person records ---------------------------------------------------------

domain::Person& PersonStore::add_person(domain::Person& person) {
  database_.transaction([&](Connection& connection) {
    // Comes before `person_values` reads the person, so that what it sets on the person is what
    // gets stored. The caller's own object is passed, and returned at the end.
    apply_birth_from_age(connection, person);
    try {
      connection.execute(insert_person_sql(), person_values(person));
    } catch (const ConstraintError&) {
      // Only the insert of the person row is translated to this message; a constraint failure
      // while writing professions or situations passes through as it is.
      throw DomainError("L'identifiant " + person.identifier() + " existe déjà.");
    }
    write_professions(connection, person);
    write_situations(connection, person);
  });
  return person;
}

domain::Person& PersonStore::update_person(domain::Person& person) {
  database_.transaction([&](Connection& connection) {
    apply_birth_from_age(connection, person);
    auto values = person_values(person);
    // Drops the key and the last two columns to match `update_person_sql`: of n values, n - 3 are
    // moved here and the identifier follows as the last parameter.
    SqlValues parameters(std::make_move_iterator(values.begin() + 1), std::make_move_iterator(values.end() - 2));
    parameters.push_back(person.identifier());
    // Zero changed rows means nobody has this identifier, since SQLite counts a matched row even
    // when its values stay the same. Throwing here comes before any profession or situation is
    // written.
    if (connection.execute(update_person_sql(), parameters) == 0) throw NotFoundError(person.identifier());
    write_professions(connection, person);
    write_situations(connection, person);
  });
  return person;
}

// The first function reads the person and applies `edit`; the second writes the result and relies
// on the first having filled `edited`. The row updated is the one named by the edited person, not
// by `identifier`, so `edit` must keep the identifier.
domain::Person PersonStore::edit_person(std::string_view identifier,
                                        const std::function<domain::Person(const domain::Person&)>& edit) {
  std::optional<domain::Person> edited;
  database_.checked_write([&] { edited.emplace(edit(get_person(identifier))); },
                          [&](Connection&) { update_person(*edited); });
  return std::move(*edited);
}

// Returns the photo name held before the change, or nothing when there was none; an unknown person
// throws instead. The old name is read in the same transaction as the update, so it is the one
// actually replaced.
std::optional<std::string> PersonStore::replace_photo(std::string_view identifier,
                                                      const std::optional<std::string>& photo_file_name) {
  return database_.transaction([&](Connection& connection) {
    SqlValues key{std::string(identifier)};
    auto row = connection.query_one("SELECT photo_file_name FROM persons WHERE identifier = ?", key);
    if (!row) throw NotFoundError(std::string(identifier));
    auto previous = optional_text((*row)[0]);
    connection.execute("UPDATE persons SET photo_file_name = ?, updated_at = CURRENT_TIMESTAMP WHERE identifier = ?",
                       SqlValues{sql_value(photo_file_name), std::string(identifier)});
    // A stored empty name counts as no photo, just like NULL.
    if (previous && previous->empty()) previous.reset();
    return previous;
  });
}

domain::Person PersonStore::get_person(std::string_view identifier) {
  auto persons = get_persons({std::string(identifier)});
  if (persons.empty()) throw NotFoundError(std::string(identifier));
  return std::move(persons.front());
}

// The result follows the order of `identifiers`, skips unknown ones and repeats duplicates: asking
// for b, x, b when x is unknown gives b twice. A caller that needs every person must compare the
// sizes, as `get_person` does by testing for an empty result.
std::vector<domain::Person> PersonStore::get_persons(const std::vector<std::string>& identifiers) {
  if (identifiers.empty()) return {};
  std::vector<Row> rows;
  TextMap<std::vector<std::string>> professions;
  TextMap<std::set<domain::PersonSituation>> situations;
  // The three queries share one read, so that professions and situations belong to the same state
  // as the person rows. The persons are built afterwards, from the copied rows.
  database_.read([&](Connection& connection) {
    rows = connection.query("SELECT * FROM persons WHERE identifier IN (SELECT value FROM json_each(?))",
                            SqlValues{json_text_array(identifiers)});
    std::vector<std::string> found;
    found.reserve(rows.size());
    for (const auto& row : rows) found.push_back(text(row["identifier"]));
    professions = professions_by_person(connection, found);
    situations = situations_by_person(connection, found);
  });
  std::unordered_map<std::string, domain::Person> by_identifier;
  for (const auto& row : rows) {
    const auto& identifier = text(row["identifier"]);
    auto person_situations = situations.find(identifier);
    by_identifier.insert_or_assign(
        identifier, person_from_row(row, professions[identifier],
                                    person_situations == situations.end() ? std::set<domain::PersonSituation>{}
                                                                          : person_situations->second));
  }
  std::vector<domain::Person> result;
  for (const auto& identifier : identifiers) {
    // Copied rather than moved, because a repeated identifier needs the same record again.
    if (auto found = by_identifier.find(identifier); found != by_identifier.end()) result.push_back(found->second);
  }
  return result;
}

// Both locals live until the returned list is built, so the mutex `read_person_list` requires is
// held for the whole read.
PersonList PersonStore::load_person_list() {
  MutexLock guard(database_.mutex());
  HeldConnectionMutex held(database_.connection());
  return read_person_list(database_.connection());
}

// `release` moves the records out, which suits a list just read whose blocks no other list shares.
// Each call reads the database again, unlike `shared_person_list`.
std::vector<domain::Person> PersonStore::all_persons() { return load_person_list().release(); }

// The shared pointer keeps the list alive after `with_live` returns; the list is const because
// other readers may hold the same one.
std::shared_ptr<const PersonList> PersonStore::shared_person_list() {
  return live_.with_live([](LiveState& state) { return state.persons(); });
}

std::int64_t PersonStore::count_persons() {
  MutexLock guard(database_.mutex());
  return single_integer(database_.connection(), "SELECT COUNT(*) FROM persons");
}

std::int64_t PersonStore::count_rows(std::string_view table) {
  // A table name cannot be bound as a parameter, so it is joined into the SQL text below; only an
  // exact match with an entry of COUNTED_TABLES gets that far.
  if (std::find(COUNTED_TABLES.begin(), COUNTED_TABLES.end(), table) == COUNTED_TABLES.end()) {
    throw InvalidValue(std::string(table));
  }
  MutexLock guard(database_.mutex());
  return single_integer(database_.connection(), "SELECT COUNT(*) FROM " + std::string(table));
}

std::optional<std::string> PersonStore::last_modified() {
  MutexLock guard(database_.mutex());
  // MAX over an empty table still returns one row, holding NULL, so the row can be read unchecked
  // and an empty tree gives no value.
  return optional_text((*database_.connection().query_one("SELECT MAX(updated_at) FROM persons"))[0]);
}

// CURRENT_TIMESTAMP counts whole seconds, so ties are common and the higher rowid then goes first:
// of rows 7 and 9 updated in the same second, 9 leads. SQLite reads a negative `limit` as no
// limit.
std::vector<std::pair<std::string, std::string>> PersonStore::recently_updated(std::int64_t limit) {
  MutexLock guard(database_.mutex());
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& row : database_.connection().query(
           "SELECT identifier, updated_at FROM persons ORDER BY updated_at DESC, rowid DESC LIMIT ?",
           SqlValues{limit})) {
    result.emplace_back(text(row[0]), text(row[1]));
  }
  return result;
}

}  // namespace arborel::storage
