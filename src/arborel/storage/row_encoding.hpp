// How the records of a tree are laid out in the rows of a profile database,
// and read back: the nine event columns under a prefix, the JSON text of
// unread GEDCOM lines, the person row and the union row.
//
// Pure functions and constants; safe on any thread. Readers take a fetched
// Row, or a statement's current row through PersonRows and UnionRows (the
// same reading, by position, texts read in place); a value that breaks a
// record's rule fails with that record's DomainError, a stored text that
// names no member of its enumeration with InvalidValue, a column that is
// read and missing with MissingKey. Rows are never repaired.
#pragma once

#include "arborel/domain/gedcom_extra.hpp"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/life_event.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The 29 columns that store a Person, in the order of `person_values`: the
// key first, `provenance` and `gedcom_extra` last (an update leaves those
// three alone).
inline constexpr std::array<std::string_view, 29> PERSON_COLUMNS{
    "identifier",       "first_name",          "last_name",
    "gender",           "vital_status",        "birth_year",
    "birth_month",      "birth_day",           "birth_qualifier",
    "birth_place",      "birth_second_year",   "birth_second_month",
    "birth_second_day", "birth_source",        "death_year",
    "death_month",      "death_day",           "death_qualifier",
    "death_place",      "death_second_year",   "death_second_month",
    "death_second_day", "death_source",        "photo_file_name",
    "birth_age",        "birth_age_reference", "source",
    "provenance",       "gedcom_extra"};

// The 25 columns of a person's event, in writing order.
inline constexpr std::array<std::string_view, 25> EVENT_COLUMNS{
    "identifier",        "person_identifier", "kind",           "title",           "date_year",
    "date_month",        "date_day",          "date_qualifier", "date_place",      "date_second_year",
    "date_second_month", "date_second_day",   "date_source",    "end_year",        "end_month",
    "end_day",           "end_qualifier",     "end_place",      "end_second_year", "end_second_month",
    "end_second_day",    "end_source",        "description",    "provenance",      "gedcom_extra"};

// The 25 columns of a union, in writing order.
inline constexpr std::array<std::string_view, 25> UNION_COLUMNS{"identifier",
                                                                "first_partner_identifier",
                                                                "second_partner_identifier",
                                                                "kind",
                                                                "start_year",
                                                                "start_month",
                                                                "start_day",
                                                                "start_qualifier",
                                                                "start_place",
                                                                "start_second_year",
                                                                "start_second_month",
                                                                "start_second_day",
                                                                "start_source",
                                                                "end_year",
                                                                "end_month",
                                                                "end_day",
                                                                "end_qualifier",
                                                                "end_place",
                                                                "end_second_year",
                                                                "end_second_month",
                                                                "end_second_day",
                                                                "end_source",
                                                                "end_reason",
                                                                "provenance",
                                                                "gedcom_extra"};

// The 8 columns of a document, in writing order.
inline constexpr std::array<std::string_view, 8> DOCUMENT_COLUMNS{
    "identifier", "person_identifier", "title", "file_name", "media_type", "description", "source_url", "provenance"};

// The nine columns of an event under `prefix` ("birth" gives birth_year,
// birth_month, birth_day, birth_qualifier, birth_place, birth_second_year,
// birth_second_month, birth_second_day, birth_source).
std::vector<std::string> event_columns(std::string_view prefix);

// Where the writers of rows put a record's values, in column order: into
// SqlValues (ValuesSink), or bound straight to a statement's parameters
// (StatementSink), so that a bulk write makes no SqlValue per column.
class RowSink {
 public:
  RowSink() = default;
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;
  virtual ~RowSink() = default;
  // A text of the record written, or a constant.
  virtual void text(std::string_view value) = 0;
  // A text made for this row only: the sink keeps its own copy.
  virtual void made_text(std::string value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void null() = 0;
  void optional_text(const std::optional<std::string>& value) { value ? text(*value) : null(); }
  void optional_integer(std::optional<int> value) { value ? integer(*value) : null(); }
  void nulls(int count) {
    for (int index = 0; index < count; ++index) null();
  }
};

// Appends each value to `values`.
class ValuesSink final : public RowSink {
 public:
  explicit ValuesSink(SqlValues& values) : values_(values) {}
  void text(std::string_view value) override { values_.emplace_back(std::string(value)); }
  void made_text(std::string value) override { values_.emplace_back(std::move(value)); }
  void integer(std::int64_t value) override { values_.emplace_back(value); }
  void null() override { values_.emplace_back(); }

 private:
  SqlValues& values_;
};

// Binds each value to the next parameter of `statement`, from 1; texts of
// the record in place, so the record must outlive the statement's run.
// `finish` throws SqliteError (SQLITE_RANGE) unless every parameter, and no
// more, was bound.
class StatementSink final : public RowSink {
 public:
  explicit StatementSink(Statement& statement) : statement_(statement) {}
  void text(std::string_view value) override { statement_.bind_text(++bound_, value); }
  void made_text(std::string value) override { statement_.bind_text(++bound_, value, true); }
  void integer(std::int64_t value) override { statement_.bind_integer(++bound_, value); }
  void null() override { statement_.bind_null(++bound_); }
  void finish() const;

 private:
  Statement& statement_;
  int bound_ = 0;
};

// The nine values of an event in the order of event_columns: an event without
// a date has NULL date columns (qualifier included); a date always writes its
// qualifier ("exact" too); a date without a second date writes NULL second
// date columns. Place and source are written as they are.
void write_event(RowSink& sink, const std::optional<domain::PartialDate>& date, const std::optional<std::string>& place,
                 const std::optional<std::string>& source);
SqlValues event_values(const domain::LifeEvent& event);

// The event stored under `prefix`. A NULL year means no date, whatever the
// other date columns hold; a NULL second year means no second date; a NULL or
// empty qualifier means exact.
domain::LifeEvent event_from_row(const Row& row, std::string_view prefix);

// The stored text of unread GEDCOM lines: a JSON object of the entries with a
// non-empty value, in the mapping's order, written with ", " and ": " as
// separators and non-ASCII characters as themselves. Absent (NULL) when no
// entry is left.
std::optional<std::string> extra_json(const domain::GedcomExtra& extra);

// The mapping stored by extra_json: NULL or the empty text give an empty
// mapping. A member whose value is not a text is kept as its JSON text.
// Throws the JSON decoder's error (boost::system::system_error) for text that
// is not JSON, InvalidValue for JSON that is not an object.
domain::GedcomExtra extra_from_json(std::optional<std::string_view> value);

// `text` as a JSON string literal, quotes included (the escapes of
// extra_json).
std::string json_string(std::string_view text);

// A JSON array of texts, to bind as one parameter and read with json_each:
// a list of identifiers of any length then costs one bound parameter.
std::string json_text_array(const std::vector<std::string>& texts);

// The 29 values of `person` in the order of PERSON_COLUMNS.
void write_person(RowSink& sink, const domain::Person& person);
SqlValues person_values(const domain::Person& person);

// A Person from a full row of table `persons`, with its professions (in
// order) and situations. A birth from an age is read only when
// `birth_age_reference` is a non-empty text. The Person rules apply.
domain::Person person_from_row(const Row& row, std::vector<std::string> professions,
                               const std::set<domain::PersonSituation>& situations = {});

// A Union from a full row of table `unions`; an empty or NULL end reason is
// absent. The Union rules apply.
domain::Union union_from_row(const Row& row);

// The rows of one statement whose columns include those named in `COLUMNS`.
// The columns are found by name once; rows are then read by position and
// their texts in place. Used while a large table is stepped, where copying
// each row out would cost more than the records. Must not outlive the
// statement; its readings hold until the statement's next step.
template <const auto& COLUMNS>
class ColumnRows {
 public:
  explicit ColumnRows(Statement& statement);

  bool step() { return statement_->step(); }

 protected:
  Statement* statement_;
  std::array<int, COLUMNS.size()> positions_;  // -1: the statement lacks the column
};

// A birth or death of a stored row, read as a Person's is read, its texts
// in place (they hold until the statement's next step).
struct StoredEvent {
  std::optional<domain::PartialDate> date;
  std::optional<std::string_view> place;
  std::optional<std::string_view> source;
};

// The rows of table `persons` (every column, or a list holding the
// PERSON_COLUMNS), each read as person_from_row reads a Row.
class PersonRows : public ColumnRows<PERSON_COLUMNS> {
 public:
  using ColumnRows::ColumnRows;

  // The stored texts of the current row, untrimmed.
  std::string_view identifier() const;
  std::string_view first_name() const;
  std::string_view last_name() const;
  // The other values of the current row as person() reads them, without
  // the Person rules (vital status as stored), texts in place.
  domain::Gender gender() const;
  domain::VitalStatus vital_status() const;
  StoredEvent birth() const;
  StoredEvent death() const;
  std::optional<domain::BirthFromAge> birth_from_age() const;
  std::optional<std::string_view> source() const;
  domain::GedcomExtra gedcom_extra() const;
  // The Person of the current row.
  domain::Person person(std::vector<std::string> professions,
                        const std::set<domain::PersonSituation>& situations = {}) const;
};

// The rows of table `unions`, each read as union_from_row reads a Row.
class UnionRows : public ColumnRows<UNION_COLUMNS> {
 public:
  using ColumnRows::ColumnRows;

  // The Union of the current row.
  domain::Union union_() const;
};

// The rows of table `events`, each read as person_event_from_row
// (record_rows.hpp) reads a Row.
class EventRows : public ColumnRows<EVENT_COLUMNS> {
 public:
  using ColumnRows::ColumnRows;

  // The PersonEvent of the current row.
  domain::PersonEvent event() const;
};

}  // namespace arborel::storage
