/*
 * Moves people, unions and events between their domain objects and the columns of a database row.
 * Writers push values into a RowSink strictly in column order, so the sequence of calls is the row
 * layout. Readers turn column names into positions once per row or per statement, wrap those
 * positions in RecordCells, and let read_person, read_union or read_event build the object. A
 * fetched Row and a statement's current row go through the same reading templates. The column
 * numbers here must stay in step with the column lists of the header, since a shift in one reads
 * the wrong cell without an error.
 */
#include "arborel/storage/row_encoding.hpp"

#include <sqlite3.h>
#include <boost/json.hpp>

#include <algorithm>
#include <climits>
#include <span>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/database.hpp"

namespace arborel::storage {

namespace {

using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;

// A stored integer as an int; out of range is refused rather than wrapped.
int to_int(std::int64_t value, std::string_view column) {
  // The test runs in 64 bits, before the cast. With a 32-bit int, 4294967297 would otherwise come
  // out as 1 and be taken for a real value.
  if (value < INT_MIN || value > INT_MAX) {
    throw InvalidValue("integer out of range in column " + std::string(column) + ": " + std::to_string(value));
  }
  return static_cast<int>(value);
}

// The position of each of `names` among `columns` (the first of equal
// names), or -1 when the rows lack it.
template <std::size_t N>
std::array<int, N> positions_of(const Row::Columns& columns, std::span<const std::string_view, N> names) {
  std::array<int, N> positions{};
  for (std::size_t index = 0; index < N; ++index) {
    // A missing name is recorded as -1 rather than refused here, because only the reader knows
    // whether the record needs that column.
    auto found = columns.positions.find(names[index]);
    positions[index] = found == columns.positions.end() ? -1 : static_cast<int>(found->second);
  }
  return positions;
}

// The columns of one record in a row of `Source` (a Row, or a Statement on
// its current row), read by their number in the record's column list. A
// column is looked for when it is read, so a row lacking a column that the
// record does not need reads as well as a full one.
template <typename Source>
class RecordCells {
 public:
  // Holds a pointer and two spans and copies nothing, so the source, the names and the positions
  // must all outlive this object and every part taken from it.
  RecordCells(const Source& source, std::span<const std::string_view> names, std::span<const int> positions)
      : source_(&source), names_(names), positions_(positions) {}

  // Columns first..first+count-1 as a record of their own.
  RecordCells part(std::size_t first, std::size_t count) const {
    // Numbering restarts at 0 inside the part, which lets one set of event column numbers serve
    // every event. In part(14, 9) of a person, column 0 is death_year and column 8 is
    // death_source.
    return RecordCells(*source_, names_.subspan(first, count), positions_.subspan(first, count));
  }

  SqlValueView operator[](std::size_t column) const {
    // A missing column throws even through the optional readers below. They return nothing only
    // for what the storage helpers report as absent, so a misspelt column is not mistaken for a
    // NULL.
    if (positions_[column] < 0) throw MissingKey("no column named " + std::string(names_[column]));
    return source_->view(positions_[column]);
  }
  std::string_view text(std::size_t column) const { return storage::text((*this)[column]); }
  std::optional<std::string_view> optional_text(std::size_t column) const {
    return storage::optional_text((*this)[column]);
  }
  std::optional<std::string> optional_string(std::size_t column) const {
    auto value = optional_text(column);
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  // The column name is passed on so that an out-of-range value is reported with the column it came
  // from.
  std::optional<int> optional_int(std::size_t column) const {
    auto value = optional_integer((*this)[column]);
    if (!value) return std::nullopt;
    return to_int(*value, names_[column]);
  }
  std::string_view name(std::size_t column) const { return names_[column]; }

 private:
  const Source* source_;
  std::span<const std::string_view> names_;
  std::span<const int> positions_;
};

// The nine event columns in the order of event_columns.
enum EventColumn : std::size_t { YEAR, MONTH, DAY, QUALIFIER, PLACE, SECOND_YEAR, SECOND_MONTH, SECOND_DAY, SOURCE };

// The year decides: without it the other date columns are not even looked up, and the second month
// and day are read only once a second year is found. Year 1850, month 3, NULL day, empty qualifier
// and NULL second year give an exact March 1850 without a day or a second date.
template <typename Source>
std::optional<PartialDate> read_date(const RecordCells<Source>& cells) {
  auto year = cells.optional_int(YEAR);
  if (!year) return std::nullopt;
  std::optional<PartialDate> second;
  if (auto second_year = cells.optional_int(SECOND_YEAR)) {
    second = PartialDate(*second_year, cells.optional_int(SECOND_MONTH), cells.optional_int(SECOND_DAY));
  }
  auto qualifier_text = cells.optional_text(QUALIFIER);
  DateQualifier qualifier =
      qualifier_text && !qualifier_text->empty() ? DateQualifier::from_text(*qualifier_text) : DateQualifier::EXACT;
  return PartialDate(*year, cells.optional_int(MONTH), cells.optional_int(DAY), qualifier, std::move(second));
}

// The same event with its texts in place.
template <typename Source>
StoredEvent read_stored_event(const RecordCells<Source>& cells) {
  return {read_date(cells), cells.optional_text(PLACE), cells.optional_text(SOURCE)};
}

// Place and source are copied into strings, so the event stays valid after the row is gone. They
// are kept even when there is no date.
template <typename Source>
LifeEvent read_event(const RecordCells<Source>& cells) {
  return LifeEvent(
      {.date = read_date(cells), .place = cells.optional_string(PLACE), .source = cells.optional_string(SOURCE)});
}

// Numbers of the PERSON_COLUMNS.
enum PersonColumn : std::size_t {
  PERSON_IDENTIFIER = 0,
  FIRST_NAME = 1,
  LAST_NAME = 2,
  GENDER = 3,
  VITAL_STATUS = 4,
  // Each event takes nine consecutive numbers: birth fills 5 to 13, so death starts at 14 and ends
  // at 22. A column added before or inside a block moves every number after it.
  BIRTH = 5,
  DEATH = 14,
  PHOTO_FILE_NAME = 23,
  BIRTH_AGE = 24,
  BIRTH_AGE_REFERENCE = 25,
  PERSON_SOURCE = 26,
  PERSON_PROVENANCE = 27,
  PERSON_GEDCOM_EXTRA = 28,
};

// Shared by person_from_row and PersonRows::person, so both give the same Person. Professions and
// situations are not columns of the row; the caller supplies them.
template <typename Source>
domain::Person read_person(const RecordCells<Source>& cells, std::vector<std::string>&& professions,
                           const std::set<domain::PersonSituation>& situations) {
  std::optional<domain::BirthFromAge> birth_from_age;
  auto reference = cells.optional_text(BIRTH_AGE_REFERENCE);
  if (reference && !reference->empty()) {
    // The age is read only after the reference proved non-empty, so a row without a reference
    // never needs its age column.
    birth_from_age.emplace(to_int(storage::integer(cells[BIRTH_AGE]), cells.name(BIRTH_AGE)), *reference);
  }
  // Copying from a set gives the situations in the set's order and without duplicates.
  std::vector<domain::SituationValue> situation_values(situations.begin(), situations.end());
  return domain::Person({.first_name = std::string(cells.text(FIRST_NAME)),
                         .last_name = std::string(cells.text(LAST_NAME)),
                         .identifier = std::string(cells.text(PERSON_IDENTIFIER)),
                         .gender = domain::Gender::from_text(cells.text(GENDER)),
                         .vital_status = domain::VitalStatus::from_text(cells.text(VITAL_STATUS)),
                         .birth = read_event(cells.part(BIRTH, 9)),
                         .death = read_event(cells.part(DEATH, 9)),
                         .professions = std::move(professions),
                         .photo_file_name = cells.optional_string(PHOTO_FILE_NAME),
                         .situations = std::move(situation_values),
                         .birth_from_age = std::move(birth_from_age),
                         .provenance = domain::Provenance::from_text(cells.text(PERSON_PROVENANCE)),
                         .source = cells.optional_string(PERSON_SOURCE),
                         .gedcom_extra = extra_from_json(cells.optional_text(PERSON_GEDCOM_EXTRA))});
}

// Numbers of the UNION_COLUMNS.
enum UnionColumn : std::size_t {
  UNION_IDENTIFIER = 0,
  FIRST_PARTNER = 1,
  SECOND_PARTNER = 2,
  UNION_KIND = 3,
  // Start fills 4 to 12 and end 13 to 21, which puts the end reason at 22.
  START = 4,
  END = 13,
  END_REASON = 22,
  UNION_PROVENANCE = 23,
  UNION_GEDCOM_EXTRA = 24,
};

template <typename Source>
domain::Union read_union(const RecordCells<Source>& cells) {
  std::optional<domain::UnionEndReason> end_reason;
  auto reason = cells.optional_text(END_REASON);
  // An empty reason is left out before the lookup, so from_text sees only non-empty texts.
  if (reason && !reason->empty()) end_reason = domain::UnionEndReason::from_text(*reason);
  return domain::Union({.first_partner_identifier = std::string(cells.text(FIRST_PARTNER)),
                        .second_partner_identifier = std::string(cells.text(SECOND_PARTNER)),
                        .identifier = std::string(cells.text(UNION_IDENTIFIER)),
                        .kind = domain::UnionKind::from_text(cells.text(UNION_KIND)),
                        .start = read_event(cells.part(START, 9)),
                        .end = read_event(cells.part(END, 9)),
                        .end_reason = end_reason,
                        .provenance = domain::Provenance::from_text(cells.text(UNION_PROVENANCE)),
                        .gedcom_extra = extra_from_json(cells.optional_text(UNION_GEDCOM_EXTRA))});
}

// Turns the two arrays into spans without copying. The positions belong to the caller, so the
// result must not outlive the object that holds them.
template <std::size_t N>
RecordCells<Statement> statement_cells(const Statement& statement, const std::array<std::string_view, N>& names,
                                       const std::array<int, N>& positions) {
  return RecordCells<Statement>(statement, names, positions);
}

}  // namespace

// The order must match EventColumn, because read_event finds values by number. SECOND_DATE_COLUMNS
// has to supply exactly three suffixes between place and source: event_from_row copies the result
// into an array of nine.
std::vector<std::string> event_columns(std::string_view prefix) {
  std::string base(prefix);
  std::vector<std::string> columns{base + "_year", base + "_month", base + "_day", base + "_qualifier",
                                   base + "_place"};
  for (auto suffix : SECOND_DATE_COLUMNS) columns.push_back(base + "_" + std::string(suffix));
  columns.push_back(base + "_source");
  return columns;
}

// Call it after the last value and before the statement runs. SQLite does not refuse an unbound
// parameter: it reads as NULL, or keeps its earlier value after a reset, so a writer that is one
// column short would otherwise store a wrong row.
void StatementSink::finish() const {
  if (bound_ != statement_.parameter_count()) {
    throw SqliteError(SQLITE_RANGE, "statement expects " + std::to_string(statement_.parameter_count()) +
                                        " parameters, " + std::to_string(bound_) + " given: " + statement_.sql());
  }
}

// Both branches send exactly nine values. One more or one fewer would shift every later column of
// the row.
void write_event(RowSink& sink, const std::optional<PartialDate>& date, const std::optional<std::string>& place,
                 const std::optional<std::string>& source) {
  if (!date) {
    // Year, month, day and qualifier; the three NULLs after the place stand for the second date.
    sink.nulls(4);
    sink.optional_text(place);
    sink.nulls(3);
    sink.optional_text(source);
    return;
  }
  auto second = date->second();
  sink.integer(date->year());
  sink.optional_integer(date->month());
  sink.optional_integer(date->day());
  sink.text(date->qualifier().text());
  sink.optional_text(place);
  if (second) {
    sink.integer(second->year());
    sink.optional_integer(second->month());
    sink.optional_integer(second->day());
  } else {
    sink.nulls(3);
  }
  sink.optional_text(source);
}

// Uses the same writer as a full person row, so the two layouts cannot drift apart.
SqlValues event_values(const LifeEvent& event) {
  SqlValues values;
  values.reserve(9);
  ValuesSink sink(values);
  write_event(sink, event.date(), event.place(), event.source());
  return values;
}

LifeEvent event_from_row(const Row& row, std::string_view prefix) {
  const auto columns = event_columns(prefix);
  std::array<std::string_view, 9> names;
  // The names are views into the strings of `columns`, which therefore has to live until the event
  // has been read.
  std::copy(columns.begin(), columns.end(), names.begin());
  const auto positions = positions_of(row.columns(), std::span<const std::string_view, 9>(names));
  return read_event(RecordCells<Row>(row, names, positions));
}

std::string json_string(std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Stored JSON is read by every later load of the tree: a text that is not
  // UTF-8 (a kept GEDCOM line in another encoding) is repaired, never
  // written raw.
  std::string repaired;
  if (!is_valid_utf8(raw)) repaired = repair_utf8(raw);
  // `repaired` is filled only for invalid input, so valid text is read in place without a copy.
  std::string_view text = repaired.empty() ? raw : std::string_view(repaired);
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  for (char character : text) {
    // Plain char may be signed. Compared as such, a UTF-8 byte like 0xC3 would be negative, fall
    // below 0x20 and be escaped as a control character.
    auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\b':
        result += "\\b";
        break;
      case '\f':
        result += "\\f";
        break;
      default:
        if (byte < 0x20) {
          result += "\\u00";
          result += HEX[byte >> 4];
          result += HEX[byte & 0xf];
        } else {
          result += character;  // non-ASCII stays as it is
        }
    }
  }
  result += '"';
  return result;
}

// Each text goes through json_string, so quotes and commas inside it cannot split an element. Two
// texts a and b give ["a","b"], and an empty list gives [].
std::string json_text_array(const std::vector<std::string>& texts) {
  std::string result = "[";
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) result += ',';
    result += json_string(texts[index]);
  }
  result += ']';
  return result;
}

std::optional<std::string> extra_json(const domain::GedcomExtra& extra) {
  std::string result;
  for (const auto& [key, value] : extra) {
    if (value.empty()) continue;
    // An empty result marks the first kept entry, so skipped entries leave no stray comma. With a
    // empty, b = x and c = y, the text is {"b": "x", "c": "y"}.
    result += result.empty() ? "{" : ", ";
    result += json_string(key);
    result += ": ";
    result += json_string(value);
  }
  if (result.empty()) return std::nullopt;
  return result + "}";
}

domain::GedcomExtra extra_from_json(std::optional<std::string_view> value) {
  domain::GedcomExtra result;
  if (!value || value->empty()) return result;
  // Another program may have written raw bytes that are not UTF-8: read
  // them repaired rather than failing every read of the tree.
  // The parsed value lives only in this call: its nodes come from one buffer,
  // on the stack while it is enough, given back at once.
  unsigned char buffer[4096];
  // The storage pointer does not own the resource, and the parsed value uses both. The declaration
  // order matters: locals are destroyed in reverse, so the value goes first, then the resource,
  // then the buffer.
  boost::json::monotonic_resource resource(buffer, sizeof buffer);
  boost::json::storage_ptr storage(&resource);
  auto decoded =
      is_valid_utf8(*value) ? boost::json::parse(*value, storage) : boost::json::parse(repair_utf8(*value), storage);
  // Valid JSON of another kind, such as [] or 5, gives a null pointer here and is refused.
  const auto* object = decoded.if_object();
  if (object == nullptr) throw InvalidValue("gedcom_extra is not a JSON object: " + std::string(*value));
  for (const auto& member : *object) {
    std::string key(member.key());
    if (const auto* string = member.value().if_string()) {
      // Key and text are copied into ordinary strings, because the parsed nodes disappear with the
      // buffer on return.
      result.insert_or_assign(std::move(key), std::string(*string));
    } else {
      // The number 5 is kept as the text 5; extra_json would then write it back as the string "5".
      result.insert_or_assign(std::move(key), boost::json::serialize(member.value()));
    }
  }
  return result;
}

// The calls follow PERSON_COLUMNS one for one: 5 texts, 9 birth values, 9 death values, the photo,
// 2 for the age, then source, provenance and extra, 29 in all. Each optional value must send its
// NULLs when absent to keep that count.
void write_person(RowSink& sink, const domain::Person& person) {
  sink.text(person.identifier());
  sink.text(person.first_name());
  sink.text(person.last_name());
  sink.text(person.gender().text());
  sink.text(person.vital_status().text());
  write_event(sink, person.birth().date(), person.birth().place(), person.birth().source());
  write_event(sink, person.death().date(), person.death().place(), person.death().source());
  sink.optional_text(person.photo_file_name());
  if (const auto& birth_from_age = person.birth_from_age()) {
    sink.integer(birth_from_age->age());
    sink.made_text(birth_from_age->reference().text());
  } else {
    sink.nulls(2);
  }
  sink.optional_text(person.source());
  sink.text(person.provenance().text());
  if (auto extra = extra_json(person.gedcom_extra())) {
    // The string dies at the end of this block, before a bound statement runs, so it is handed
    // over with made_text. Passing it to text would leave StatementSink bound to freed memory.
    sink.made_text(std::move(*extra));
  } else {
    sink.null();
  }
}

SqlValues person_values(const domain::Person& person) {
  SqlValues values;
  values.reserve(PERSON_COLUMNS.size());
  ValuesSink sink(values);
  write_person(sink, person);
  return values;
}

// The positions are looked up again for each row, which suits single reads; PersonRows looks them
// up once for a whole statement.
domain::Person person_from_row(const Row& row, std::vector<std::string> professions,
                               const std::set<domain::PersonSituation>& situations) {
  const auto positions = positions_of(row.columns(), std::span(PERSON_COLUMNS));
  return read_person(RecordCells<Row>(row, PERSON_COLUMNS, positions), std::move(professions), situations);
}

domain::Union union_from_row(const Row& row) {
  const auto positions = positions_of(row.columns(), std::span(UNION_COLUMNS));
  return read_union(RecordCells<Row>(row, UNION_COLUMNS, positions));
}

// The positions are found here, before the first step, and are reused for every row of the
// statement.
template <const auto& COLUMNS>
ColumnRows<COLUMNS>::ColumnRows(Statement& statement)
    : statement_(&statement), positions_(positions_of(statement.columns(), std::span(COLUMNS))) {}

// The constructor is defined only in this file, so each column list needs its instantiation here.
// A new rows class over another list fails to link without one.
template class ColumnRows<PERSON_COLUMNS>;
template class ColumnRows<UNION_COLUMNS>;
template class ColumnRows<EVENT_COLUMNS>;

// Like the readers below, it builds its cells afresh on every call and caches nothing, so after a
// step it reads the new row without any reset. Call it only while the statement stands on a row.
std::string_view PersonRows::identifier() const {
  return statement_cells(*statement_, PERSON_COLUMNS, positions_).text(PERSON_IDENTIFIER);
}

std::string_view PersonRows::first_name() const {
  return statement_cells(*statement_, PERSON_COLUMNS, positions_).text(FIRST_NAME);
}

std::string_view PersonRows::last_name() const {
  return statement_cells(*statement_, PERSON_COLUMNS, positions_).text(LAST_NAME);
}

domain::Gender PersonRows::gender() const {
  return domain::Gender::from_text(statement_cells(*statement_, PERSON_COLUMNS, positions_).text(GENDER));
}

domain::VitalStatus PersonRows::vital_status() const {
  return domain::VitalStatus::from_text(statement_cells(*statement_, PERSON_COLUMNS, positions_).text(VITAL_STATUS));
}

// Takes columns 5 to 13 as a part, so that the shared event numbers apply.
StoredEvent PersonRows::birth() const {
  return read_stored_event(statement_cells(*statement_, PERSON_COLUMNS, positions_).part(BIRTH, 9));
}

StoredEvent PersonRows::death() const {
  return read_stored_event(statement_cells(*statement_, PERSON_COLUMNS, positions_).part(DEATH, 9));
}

// Must keep the same rule as read_person, where the reference decides and the age is read second,
// or the two ways of reading a row would disagree.
std::optional<domain::BirthFromAge> PersonRows::birth_from_age() const {
  auto cells = statement_cells(*statement_, PERSON_COLUMNS, positions_);
  auto reference = cells.optional_text(BIRTH_AGE_REFERENCE);
  if (!reference || reference->empty()) return std::nullopt;
  return domain::BirthFromAge(to_int(storage::integer(cells[BIRTH_AGE]), cells.name(BIRTH_AGE)), *reference);
}

// This is the person's own source column, number 26, not the birth source at 13 or the death
// source at 22.
std::optional<std::string_view> PersonRows::source() const {
  return statement_cells(*statement_, PERSON_COLUMNS, positions_).optional_text(PERSON_SOURCE);
}

// The JSON is parsed on every call, so keep the result when it is needed twice. It owns its texts
// and outlives the next step.
domain::GedcomExtra PersonRows::gedcom_extra() const {
  return extra_from_json(statement_cells(*statement_, PERSON_COLUMNS, positions_).optional_text(PERSON_GEDCOM_EXTRA));
}

// Every text is copied into the Person, which may be kept after the statement moves on.
domain::Person PersonRows::person(std::vector<std::string> professions,
                                  const std::set<domain::PersonSituation>& situations) const {
  return read_person(statement_cells(*statement_, PERSON_COLUMNS, positions_), std::move(professions), situations);
}

domain::Union UnionRows::union_() const { return read_union(statement_cells(*statement_, UNION_COLUMNS, positions_)); }

// Reads two nine-column blocks as life events and merges them into one PersonEvent: place and
// source come from the start block, and the end block gives only its date. The column numbers are
// local because END would clash with the union's at file level. The extra lines stay as their
// stored JSON text here, not parsed into a mapping as for persons and unions.
domain::PersonEvent EventRows::event() const {
  // Numbers of the EVENT_COLUMNS.
  enum : std::size_t {
    IDENTIFIER = 0,
    PERSON = 1,
    KIND = 2,
    TITLE = 3,
    DATE = 4,
    END = 13,
    DESCRIPTION = 22,
    PROVENANCE = 23,
    GEDCOM_EXTRA = 24
  };
  auto cells = statement_cells(*statement_, EVENT_COLUMNS, positions_);
  auto start = read_event(cells.part(DATE, 9));
  auto end = read_event(cells.part(END, 9));
  return domain::PersonEvent({.person_identifier = std::string(cells.text(PERSON)),
                              .kind = domain::EventKind::from_text(cells.text(KIND)),
                              .identifier = std::string(cells.text(IDENTIFIER)),
                              .title = cells.optional_string(TITLE),
                              .date = start.date(),
                              .end_date = end.date(),
                              .place = start.place(),
                              .description = cells.optional_string(DESCRIPTION),
                              .provenance = domain::Provenance::from_text(cells.text(PROVENANCE)),
                              .source = start.source(),
                              .gedcom_extra = cells.optional_string(GEDCOM_EXTRA)});
}

}  // namespace arborel::storage
