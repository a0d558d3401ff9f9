// Reads of a whole tree in pieces: walks that hand each row to a visitor,
// and reads of the records of a list of identifiers.
#include <algorithm>
#include <set>

#include "arborel/storage/piece_reader.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// The smallest and largest rowid that `bounds` selects, if any.
std::optional<RowSpan> rows_of(Connection& reader, std::string_view bounds) {
  // Declared before the statement so that it is destroyed after it: the statement is finished
  // while the connection is still held. The other walks over a reader keep the same order.
  HeldConnectionMutex held(reader);
  auto rows = reader.prepare(bounds);
  // min() and max() over an empty table still give one row, holding two NULLs. The absent result
  // for an empty table therefore comes from the null test below, not from this step.
  if (!rows.step()) return std::nullopt;
  auto first = optional_integer(rows.view(0));
  auto last = optional_integer(rows.view(1));
  if (!first || !last) return std::nullopt;
  return RowSpan{*first, *last};
}

}  // namespace

// When with_documents is false the EXISTS subquery gives way to a constant 0 in the same column,
// so the positions read below do not shift. has_documents is then false for every person, which
// means "not looked up" rather than "has none".
void PieceReader::for_each_person_key(Connection& reader, bool with_documents,
                                      const std::function<void(const PersonKey&)>& visit, RowSpan span) {
  HeldConnectionMutex held(reader);
  // NOT INDEXED: the rows come in table order, as all_persons reads them
  // before it sorts them (equal names keep that order).
  auto rows = reader.prepare(
      std::string("SELECT identifier, first_name, last_name, gender, photo_file_name IS NOT NULL, birth_age, "
                  "birth_age_reference, ") +
      (with_documents ? "EXISTS (SELECT 1 FROM documents WHERE person_identifier = persons.identifier)" : "0") +
      ", rowid FROM persons NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2");
  // Both bounds are inclusive. Spans 1 to 100 and 101 to 200 together visit each row once, whereas
  // 1 to 100 and 100 to 200 would visit row 100 twice. A span whose first is above its last visits
  // nothing.
  rows.bind_integer(1, span.first);
  rows.bind_integer(2, span.last);
  while (rows.step()) {
    // The numbers are positions in the SELECT list above, with rowid last at 8. A column added or
    // moved there must be followed here.
    PersonKey key{.row = integer(rows.view(8)),
                  .identifier = rows.text_view(0),
                  .first_name = rows.text_view(1),
                  .last_name = rows.text_view(2),
                  .gender = domain::Gender::from_text(rows.text_view(3)),
                  .has_photo = integer(rows.view(4)) != 0,
                  .has_documents = integer(rows.view(7)) != 0};
    // The age and its reference are set together or not at all. An age of 30 with an empty or
    // unparsable reference leaves both as PersonKey initialises them, and so does a good reference
    // without an age.
    if (auto reference = optional_text(rows.view(6)); reference && !reference->empty()) {
      auto age = optional_integer(rows.view(5));
      auto parsed = domain::AgeReference::parse(*reference);
      if (age && parsed) {
        key.birth_age = static_cast<int>(*age);
        key.birth_age_reference = std::move(parsed);
      }
    }
    // Runs while the statement is open and the connection held, so a slow visitor lengthens the
    // hold. An exception it throws ends the walk.
    visit(key);
  }
}

// Visits the links whose rowid lies in the span, bounds included. The two texts are views of the
// current row: a visitor that needs them after its call returns must copy them.
void PieceReader::for_each_parent_link(
    Connection& reader, const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit,
    RowSpan span) {
  HeldConnectionMutex held(reader);
  auto rows = reader.prepare(
      "SELECT parent_identifier, child_identifier, kind FROM parent_links NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2");
  rows.bind_integer(1, span.first);
  rows.bind_integer(2, span.last);
  while (rows.step()) visit(rows.text_view(0), rows.text_view(1), domain::ParentLinkKind::from_text(rows.text_view(2)));
}

// Gives the outer bounds from which a caller can cut spans for for_each_person_key. Deleted rows
// leave gaps, so the width is no count: bounds 5 and 100 may hold far fewer than 96 persons.
std::optional<RowSpan> PieceReader::person_rows(Connection& reader) {
  return rows_of(reader, "SELECT min(rowid), max(rowid) FROM persons");
}

// The same bounds for the spans of for_each_parent_link, absent when there are no links.
std::optional<RowSpan> PieceReader::parent_link_rows(Connection& reader) {
  return rows_of(reader, "SELECT min(rowid), max(rowid) FROM parent_links");
}

void PieceReader::for_each_union(Connection& reader, const std::function<void(const UnionKey&)>& visit) {
  HeldConnectionMutex held(reader);
  // The cast makes a reference stored as a JSON number arrive as text, 12 as "12". A missing key
  // or a NULL gedcom_extra stays NULL through the cast and leaves xref absent, while malformed
  // JSON makes SQLite fail the statement.
  auto rows = reader.prepare(
      "SELECT rowid, identifier, first_partner_identifier, second_partner_identifier, start_year, "
      "CAST(json_extract(gedcom_extra, '$._xref') AS TEXT) FROM unions");
  while (rows.step()) {
    UnionKey key{.row = integer(rows.view(0)),
                 .identifier = rows.text_view(1),
                 .first_partner = rows.text_view(2),
                 .second_partner = rows.text_view(3)};
    // A union without a start year keeps the value UnionKey starts with, so that NULL is not taken
    // for a year 0.
    if (auto year = optional_integer(rows.view(4))) key.start_year = static_cast<int>(*year);
    key.xref = optional_text(rows.view(5));
    visit(key);
  }
}

// DISTINCT gives one call per person however many events they have. No order is asked for, so
// visitors must not depend on one.
void PieceReader::for_each_event_holder(Connection& reader, const std::function<void(std::string_view)>& visit) {
  HeldConnectionMutex held(reader);
  auto rows = reader.prepare("SELECT DISTINCT person_identifier FROM events");
  while (rows.step()) visit(rows.text_view(0));
}

void PieceReader::for_each_profession_holder(Connection& reader, const std::function<void(std::string_view)>& visit) {
  HeldConnectionMutex held(reader);
  auto rows = reader.prepare("SELECT DISTINCT person_identifier FROM professions");
  while (rows.step()) visit(rows.text_view(0));
}

// Makes one call per stored reference, so a person with three references is visited three times,
// in rowid order and not necessarily in a row.
void PieceReader::for_each_external_reference(
    Connection& reader, const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) {
  HeldConnectionMutex held(reader);
  auto rows = reader.prepare("SELECT person_identifier, source, reference FROM external_references ORDER BY rowid");
  while (rows.step()) visit(rows.text_view(0), rows.text_view(1), rows.text_view(2));
}

// Takes the database's lock before asking for its connection, then runs the walk on it without
// passing a span. The lock is kept until the last visit returns, so whatever else needs it waits
// for the whole walk. The overloads without a reader below work alike, while those given a reader
// leave this lock alone.
void PieceReader::for_each_person_key(bool with_documents, const std::function<void(const PersonKey&)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_person_key(database_.connection(), with_documents, visit);
}

void PieceReader::for_each_parent_link(
    const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_parent_link(database_.connection(), visit);
}

void PieceReader::for_each_union(const std::function<void(const UnionKey&)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_union(database_.connection(), visit);
}

void PieceReader::for_each_event_holder(const std::function<void(std::string_view)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_event_holder(database_.connection(), visit);
}

void PieceReader::for_each_profession_holder(const std::function<void(std::string_view)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_profession_holder(database_.connection(), visit);
}

void PieceReader::for_each_external_reference(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) {
  MutexLock guard(database_.mutex());
  for_each_external_reference(database_.connection(), visit);
}

namespace {

// "[1,2,3]": rowids as a JSON array for json_each, in increasing order: the
// rows are then looked up in table order, each page of the table read once.
std::string json_integer_array(std::vector<std::int64_t> values) {
  // Sorts the parameter's own copy, so the caller's list keeps its order, which in_order_of needs
  // later. {7, 2, 5} becomes "[2,5,7]".
  std::sort(values.begin(), values.end());
  std::string text = "[";
  for (auto value : values) {
    // The text is longer than its opening bracket once a number has been written, so the first
    // number gets no comma. An empty list gives "[]", from which json_each yields no rows.
    if (text.size() > 1) text += ',';
    text += std::to_string(value);
  }
  text += ']';
  return text;
}

// `found` (each with its rowid) in the order of `rows`: one entry per row,
// empty for a row not found.
template <typename Record>
std::vector<std::optional<Record>> in_order_of(const std::vector<std::int64_t>& rows,
                                               std::vector<std::pair<std::int64_t, Record>>& found) {
  // The rowids are sorted with the place of their record, so that each
  // record moves once.
  std::vector<std::pair<std::int64_t, std::size_t>> places;
  places.reserve(found.size());
  // Pairs each rowid with its index in `found`: records of rows 4 and 9 give (4, 0) and (9, 1).
  // Sorting these small pairs leaves the records where they are.
  for (std::size_t index = 0; index < found.size(); ++index) places.emplace_back(found[index].first, index);
  std::sort(places.begin(), places.end());
  std::vector<std::optional<Record>> records;
  records.reserve(rows.size());
  for (auto row : rows) {
    // Binary search for the first place whose rowid is not below the wanted one. For rows {9, 4,
    // 6} with 4 and 9 found, the result is the record of 9, the record of 4, then an empty entry:
    // 6 lands on the place of 9 and fails the equality test.
    auto entry = std::lower_bound(places.begin(), places.end(), row,
                                  [](const auto& candidate, std::int64_t wanted) { return candidate.first < wanted; });
    if (entry != places.end() && entry->first == row) {
      records.emplace_back(std::move(found[entry->second].second));
    } else {
      // The empty entry keeps the positions aligned, so that entry i of the result belongs to
      // entry i of `rows`.
      records.emplace_back();
    }
  }
  return records;
}

// The rows of a list of rowids, looked up one by one in the list's order: a
// list of scattered rowids costs no temporary index, as IN would.
constexpr std::string_view PERSONS_AT =
    "SELECT persons.*, persons.rowid AS stored_row FROM json_each(?) AS wanted CROSS JOIN persons "
    "ON persons.rowid = wanted.value";
// SQLite does not reorder the tables of a CROSS JOIN, so the wanted list stays the outer loop and
// its order is the order of the rows read.
constexpr std::string_view UNIONS_AT =
    "SELECT unions.*, unions.rowid AS stored_row FROM json_each(?) AS wanted CROSS JOIN unions "
    "ON unions.rowid = wanted.value";

// Calls `visit` with each person stored at one of `rows`, in increasing
// rowid order, as for_each_person_at says.
void visit_persons_at(Connection& connection, const std::vector<std::int64_t>& rows,
                      const std::vector<std::string>& with_professions, const PieceReader::PersonAtVisit& visit) {
  HeldConnectionMutex held(connection);
  // Held in a local that lives through the stepping, so the bound text stays valid whether or not
  // bind_text copies it.
  const std::string list = json_integer_array(rows);
  TextMap<std::vector<std::string>> professions;
  // One statement reads the professions of all the named persons before the walk starts, rather
  // than one statement per person. A person left out of with_professions is visited with an empty
  // list, even if professions are stored for them.
  if (!with_professions.empty()) {
    const std::string holders = json_text_array(with_professions);
    auto profession_rows = connection.prepare(
        "SELECT person_identifier, name FROM professions WHERE person_identifier IN "
        "(SELECT value FROM json_each(?)) ORDER BY person_identifier, position");
    profession_rows.bind_text(1, holders);
    while (profession_rows.step()) {
      // The rows come sorted by position within each person, so appending rebuilds the stored
      // order.
      professions[std::string(profession_rows.text_view(0))].emplace_back(profession_rows.text_view(1));
    }
  }
  auto statement = connection.prepare(PERSONS_AT);
  statement.bind_text(1, list);
  // stored_row is selected after persons.*, so it is the last column however many columns the
  // table has.
  const int row_column = statement.column_count() - 1;
  PersonRows persons(statement);
  std::vector<std::string> none;
  while (persons.step()) {
    auto own_professions = professions.find(persons.identifier());
    // The visitor gets this list by non-const reference and may fill it or move from it, so it is
    // emptied again before each person.
    none.clear();
    // `persons` is the cursor itself and shows the current row only. A visitor must take what it
    // needs before returning, because the next step replaces it.
    visit(integer(statement.view(row_column)), persons,
          own_professions == professions.end() ? none : own_professions->second);
  }
}

std::vector<std::optional<domain::Person>> read_persons_at(Connection& connection,
                                                           const std::vector<std::int64_t>& rows,
                                                           const std::vector<std::string>& with_professions) {
  std::vector<std::pair<std::int64_t, domain::Person>> found;
  found.reserve(rows.size());
  visit_persons_at(connection, rows, with_professions,
                   [&](std::int64_t row, const PersonRows& person, std::vector<std::string>& professions) {
                     // Moves the professions out of the visit's map into the person, which spares
                     // a copy of each name.
                     found.emplace_back(row, person.person(std::move(professions)));
                   });
  // The visit ran in rowid order, so the caller's order is restored here, after visit_persons_at
  // has let go of the connection.
  return in_order_of(rows, found);
}

std::vector<std::optional<domain::Union>> read_unions_at(Connection& connection,
                                                         const std::vector<std::int64_t>& rows) {
  // The block below ends the statement and releases the connection before the records are put in
  // the caller's order, which needs neither.
  std::vector<std::pair<std::int64_t, domain::Union>> found;
  {
    HeldConnectionMutex held(connection);
    auto statement = connection.prepare(UNIONS_AT);
    const std::string list = json_integer_array(rows);
    statement.bind_text(1, list);
    const int row_column = statement.column_count() - 1;
    UnionRows unions(statement);
    found.reserve(rows.size());
    while (unions.step()) found.emplace_back(integer(statement.view(row_column)), unions.union_());
  }
  return in_order_of(rows, found);
}

// In table order within each person, as events_by_person reads them.
constexpr std::string_view EVENTS_OF_PERSONS =
    "SELECT * FROM events WHERE person_identifier IN (SELECT value FROM json_each(?)) ORDER BY rowid";

// Each list in chronological order.
void sort_events(arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>>& result) {
  for (const auto& entry : result) {
    // The iteration gives read-only entries, so each list is reached again by its key; the key
    // exists, so nothing is inserted while iterating. The sort is stable: two events with equal
    // sort keys stay in rowid order.
    std::ranges::stable_sort(result[entry.first], {},
                             [](const domain::PersonEvent& event) { return event.sort_key(); });
  }
}

arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_by_person(const std::vector<Row>& rows) {
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> result;
  for (const auto& row : rows) {
    auto event = person_event_from_row(row);
    // The identifier is used to find the list before push_back moves the event, so it is still
    // intact when read. A person's key is created by their first event, so persons without events
    // are not keys.
    result[event.person_identifier()].push_back(std::move(event));
  }
  sort_events(result);
  return result;
}

}  // namespace

std::vector<std::optional<domain::Person>> PieceReader::persons_at(const std::vector<std::int64_t>& rows,
                                                                   const std::vector<std::string>& with_professions) {
  // An empty list is answered without taking the lock or running a statement.
  if (rows.empty()) return {};
  MutexLock guard(database_.mutex());
  return read_persons_at(database_.connection(), rows, with_professions);
}

std::vector<std::optional<domain::Person>> PieceReader::persons_at(Connection& reader,
                                                                   const std::vector<std::int64_t>& rows,
                                                                   const std::vector<std::string>& with_professions) {
  if (rows.empty()) return {};
  return read_persons_at(reader, rows, with_professions);
}

// The visitor is called under the database's lock, in increasing rowid order rather than that of
// `rows`. Rowids with no person are passed over silently, whereas persons_at returns an empty
// entry for them.
void PieceReader::for_each_person_at(const std::vector<std::int64_t>& rows,
                                     const std::vector<std::string>& with_professions, const PersonAtVisit& visit) {
  if (rows.empty()) return;
  MutexLock guard(database_.mutex());
  visit_persons_at(database_.connection(), rows, with_professions, visit);
}

void PieceReader::for_each_person_at(Connection& reader, const std::vector<std::int64_t>& rows,
                                     const std::vector<std::string>& with_professions, const PersonAtVisit& visit) {
  if (rows.empty()) return;
  visit_persons_at(reader, rows, with_professions, visit);
}

// As persons_at does, gives one entry per rowid in the order of `rows`, empty where no union is
// stored.
std::vector<std::optional<domain::Union>> PieceReader::unions_at(const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return {};
  MutexLock guard(database_.mutex());
  return read_unions_at(database_.connection(), rows);
}

std::vector<std::optional<domain::Union>> PieceReader::unions_at(Connection& reader,
                                                                 const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return {};
  return read_unions_at(reader, rows);
}

arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> PieceReader::events_of_persons(
    const std::vector<std::string>& identifiers) {
  if (identifiers.empty()) return {};
  // All the rows are fetched before the first event is built, and this method takes no lock of its
  // own. The overload on a reader runs the same statement and the same sort, so both give the same
  // lists.
  return events_by_person(database_.query(EVENTS_OF_PERSONS, SqlValues{json_text_array(identifiers)}));
}

arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> PieceReader::events_of_persons(
    Connection& reader, const std::vector<std::string>& identifiers) {
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> result;
  if (identifiers.empty()) return result;
  {
    // The rows are read in place as they come, not copied out first.
    HeldConnectionMutex held(reader);
    auto statement = reader.prepare(EVENTS_OF_PERSONS);
    const std::string holders = json_text_array(identifiers);
    statement.bind_text(1, holders);
    EventRows events(statement);
    while (events.step()) {
      auto event = events.event();
      result[event.person_identifier()].push_back(std::move(event));
    }
  }
  // Sorted once the statement is finished and the connection released, since only the collected
  // events are needed.
  sort_events(result);
  return result;
}

arborel::InsertionOrderedMap<std::vector<domain::Document>> PieceReader::documents_of_persons(
    const std::vector<std::string>& identifiers) {
  arborel::InsertionOrderedMap<std::vector<domain::Document>> result;
  if (identifiers.empty()) return result;
  // The statement already gives each person's documents from oldest to newest, with rowid deciding
  // between equal times, so no sort follows.
  auto rows = database_.query(
      "SELECT * FROM documents WHERE person_identifier IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid",
      SqlValues{json_text_array(identifiers)});
  for (const auto& row : rows) {
    auto document = document_from_row(row);
    // Keys are created as documents arrive. If A has documents from 10:00 and 11:00 and B one from
    // 9:00, B's key is created first, and A's list then holds 10:00 before 11:00. Persons without
    // documents get no key.
    result[document.person_identifier()].push_back(std::move(document));
  }
  return result;
}

}  // namespace arborel::storage
