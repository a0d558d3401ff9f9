/*
 * Checks how life events, persons, unions and extra GEDCOM text are turned into SQL values and
 * JSON and read back. The event tests push values through a real in-memory table, so column names,
 * column order and reading rules are tested together. The record tests insert rows as raw SQL
 * expressions, then read the same statement twice, once as fetched rows and once by stepping it,
 * and compare the two outcomes, errors included. Row numbers handed out by the fixture become
 * identifiers, and the tests use these to find the case behind a row, so the order of inserts
 * matters. The JSON tests need no database.
 */
#include "arborel/storage/row_encoding.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <typeinfo>
#include <variant>

#include "arborel/base/errors.hpp"
#include "arborel/storage/database.hpp"
#include "support/error_messages.hpp"

namespace arborel::storage {
namespace {

using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;

// Writes `values` under the birth columns of a fresh person row and reads the
// row back.
class EventColumns : public testing::Test {
 protected:
  Connection connection_ = open_database(":memory:");

  // The table is emptied first because the row reuses the identifier 'p' on each call, and so that
  // the final query can meet one row only. The nine placeholders stand for the nine birth columns,
  // so `values` must hold nine entries in the order event_columns gives; the three names before
  // them are literals.
  Row store(const SqlValues& values) {
    connection_.execute("DELETE FROM persons");
    std::string sql = "INSERT INTO persons (identifier, first_name, last_name";
    for (const auto& column : event_columns("birth")) sql += ", " + column;
    sql += ") VALUES ('p', 'A', 'B', ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    connection_.execute(sql, values);
    return *connection_.query_one("SELECT * FROM persons");
  }
};

// Columns are found by position as well as by name, so the nine names built from a prefix must
// match a run of nine entries in the column tables.
TEST_F(EventColumns, NamesFollowThePrefix) {
  EXPECT_EQ(event_columns("start"),
            (std::vector<std::string>{"start_year", "start_month", "start_day", "start_qualifier", "start_place",
                                      "start_second_year", "start_second_month", "start_second_day", "start_source"}));
  auto birth = event_columns("birth");
  // The birth columns take indexes 5 to 13 of the person columns. This form of std::equal takes
  // its length from the first range, so the table must reach at least index 13.
  EXPECT_TRUE(std::equal(birth.begin(), birth.end(), PERSON_COLUMNS.begin() + 5));
  auto end = event_columns("end");
  // Unions and events share one offset: the end columns take indexes 13 to 21 in both tables, and
  // a column added before them in either one shifts this number.
  EXPECT_TRUE(std::equal(end.begin(), end.end(), UNION_COLUMNS.begin() + 13));
  EXPECT_TRUE(std::equal(end.begin(), end.end(), EVENT_COLUMNS.begin() + 13));
}

TEST_F(EventColumns, EventsSurviveTheRoundTrip) {
  // Each case is named after the fault that a failure would reveal, and the name is printed with
  // the failed comparison.
  const std::vector<std::pair<const char*, LifeEvent>> cases{
      {"EmptyEventNotEmpty", LifeEvent()},
      {"PlaceAndSourceLostWithoutDate", LifeEvent({.date = {}, .place = "Lyon", .source = "Registre"})},
      {"EmptyTextsBecomeNull", LifeEvent({.date = {}, .place = "", .source = ""})},
      {"ExactDateChanged", LifeEvent({.date = PartialDate(1850, 5, 3), .place = {}, .source = {}})},
      {"SecondDateLost",
       LifeEvent({.date = PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1860, 2)),
                  .place = "Nîmes",
                  .source = {}})},
      {"QualifierLost",
       LifeEvent({.date = PartialDate(1850, 4, std::nullopt, DateQualifier::ABOUT), .place = {}, .source = {}})},
  };
  for (const auto& [fault, event] : cases) {
    auto row = store(event_values(event));
    // The comparison is with the event as built, not with the stored values, so an event made with
    // empty texts must equal the one read back.
    EXPECT_EQ(event_from_row(row, "birth"), event) << fault;
  }
}

// Pins the positions themselves, which a round trip can't do: two columns swapped in both writing
// and reading would still survive it.
TEST_F(EventColumns, ValuesAreLaidOutInColumnOrder) {
  auto values = event_values(
      LifeEvent({.date = PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1860)),
                 .place = {},
                 .source = "Acte"}));
  // The place sits at index 4, between the first date's qualifier and the second date, and the
  // source comes last at index 8. Parts that the date lacks are written as NULL, not left out.
  EXPECT_EQ(values, (SqlValues{std::int64_t{1850}, SqlValue{}, SqlValue{}, std::string("between"), SqlValue{},
                               std::int64_t{1860}, SqlValue{}, SqlValue{}, std::string("Acte")}));
  // Index 3 is the qualifier. A plain date writes "exact" in full, although a NULL there would
  // read back the same.
  EXPECT_EQ(event_values(LifeEvent({.date = PartialDate(1900), .place = {}, .source = {}}))[3], SqlValue("exact"));
  // Nine NULLs: without a date no qualifier is written either, not even "exact".
  EXPECT_EQ(event_values(LifeEvent()), SqlValues(9));
}

TEST_F(EventColumns, LooseRowsReadAsTheRulesSay) {
  // No year: month, qualifier and second year are ignored.
  auto row = store({SqlValue{}, std::int64_t{5}, SqlValue{}, std::string("between"), SqlValue{}, std::int64_t{1860},
                    SqlValue{}, SqlValue{}, SqlValue{}});
  // Place and source are NULL here too, so once the date parts are dropped nothing is left and the
  // event counts as empty.
  EXPECT_TRUE(event_from_row(row, "birth").is_empty());
  // A NULL or empty qualifier with a year reads as exact.
  for (SqlValue qualifier : {SqlValue{}, SqlValue{std::string()}}) {
    row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, qualifier, SqlValue{}, SqlValue{}, SqlValue{}, SqlValue{},
                 SqlValue{}});
    // PartialDate(1900) carries the default qualifier, so equality shows that both stored forms
    // give the same date.
    EXPECT_EQ(event_from_row(row, "birth").date(), PartialDate(1900));
  }
  // No second year: the second month is ignored.
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("exact"), SqlValue{}, SqlValue{},
               std::int64_t{4}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(event_from_row(row, "birth").date(), PartialDate(1900));
}

// Values that contradict each other are refused, unlike the incomplete ones that are ignored for
// want of a year. The rules of the date itself raise DomainError with its French message, an
// unknown qualifier raises InvalidValue, and an unknown column MissingKey.
TEST_F(EventColumns, BrokenRowsFailWithTheRuleMessage) {
  auto row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("between"), SqlValue{}, SqlValue{},
                    SqlValue{}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(test::message_of<DomainError>([&] { event_from_row(row, "birth"); }),
            "Une date « entre » ou « ou » demande une seconde date.");
  // The second year is what makes a second date: with an exact qualifier it is an error, while a
  // second month alone is ignored.
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("exact"), SqlValue{}, std::int64_t{1910},
               SqlValue{}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(test::message_of<DomainError>([&] { event_from_row(row, "birth"); }),
            "Seules les dates « entre » et « ou » ont une seconde date.");
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("EXACT"), SqlValue{}, SqlValue{}, SqlValue{},
               SqlValue{}, SqlValue{}});
  // Qualifiers are matched with their case, so "EXACT" is not taken for "exact".
  EXPECT_THROW(event_from_row(row, "birth"), InvalidValue);
  // The prefix forms the column names, and the row has none that begin with "nowhere".
  EXPECT_THROW(event_from_row(row, "nowhere"), MissingKey);
}

TEST(ExtraJson, WritesTheStoredLayout) {
  // An empty mapping gives no value at all, not "{}", and one whose texts are all empty does the
  // same.
  EXPECT_EQ(extra_json({}), std::nullopt);
  EXPECT_EQ(extra_json({{"", ""}, {"BIRT", ""}}), std::nullopt);
  EXPECT_EQ(extra_json({{"", "1 NOTE Née à Nîmes"}, {"BIRT", ""}, {"DEAT", "2 NOTE \"x\"\\\n\t\x01"}}),
            "{\"\": \"1 NOTE Née à Nîmes\", \"DEAT\": \"2 NOTE \\\"x\\\"\\\\\\n\\t\\u0001\"}");
  // Members keep the mapping's own order; keys are never sorted.
  EXPECT_EQ(extra_json({{"DEAT", "2 NOTE a"}, {"", "1 NOTE b"}}), "{\"DEAT\": \"2 NOTE a\", \"\": \"1 NOTE b\"}");
}

TEST(ExtraJson, ReadsBackWhatItWrote) {
  domain::GedcomExtra extra{{"DEAT", "1 NOTE Éloïse «»"}, {"BIRT", "2 SOUR @S1@\n3 PAGE 12"}};
  EXPECT_EQ(extra_from_json(extra_json(extra)), extra);
  // A missing value and an empty string both read as an empty mapping, so a reader needn't tell
  // NULL from ''.
  EXPECT_TRUE(extra_from_json(std::nullopt).empty());
  EXPECT_TRUE(extra_from_json(std::string()).empty());
  // A member that is not a string is kept as its text: the number 3 reads as "3".
  EXPECT_EQ(extra_from_json(std::string("{\"n\": 3}")).at("n"), "3");
  // For malformed text just the common base class is checked, so the exact type of the error is
  // left open. Well-formed JSON that is not an object, such as an array, must raise InvalidValue.
  EXPECT_THROW(extra_from_json(std::string("{oops")), std::exception);
  EXPECT_THROW(extra_from_json(std::string("[1]")), InvalidValue);
}

// Person and union rows of every column shape, written as raw SQL values and
// read both as fetched Rows and by position from a stepped statement: both
// readings must give the same record, or fail with the same error.
class RecordRowReadings : public testing::Test {
 protected:
  // A record read, or the type and message of the error its reading threw.
  template <typename Record>
  using Outcome = std::variant<Record, std::string>;

  // One row to insert, given as changes to a valid base row. The expressions are pasted into the
  // SQL, so a text needs its own quotes, as in "'Jean'", and NULL, CAST or X'...' can be used as
  // well.
  struct RowCase {
    const char* fault;
    std::map<std::string, std::string> values;  // column -> SQL expression
    bool refused = false;                       // the reading must fail
  };

  Connection connection_ = open_database(":memory:");
  // Counts the rows inserted by this test over all tables. The count becomes the identifier, so
  // each insert before the cases shifts the index they are found under.
  int inserted_ = 0;

  // Writes the number as 32 lowercase hexadecimal digits padded with zeros, so 10 ends in "0a";
  // the 33rd byte holds the terminator. std::stoul in base 16 gets the number back.
  static std::string identifier(int number) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", number);
    return text;
  }

  // Turns a thrown error into text so that success and failure can be compared with one EXPECT_EQ.
  // The type name is that of the object thrown, not of std::exception, so two readings agree only
  // if both type and message match.
  template <typename Record, typename Read>
  static Outcome<Record> outcome_of(Read read) {
    try {
      return read();
    } catch (const std::exception& error) {
      return std::string(typeid(error).name()) + ": " + error.what();
    }
  }

  // Inserts one row of `table` with `values` over `base`; returns its
  // identifier.
  std::string insert(const std::string& table, std::map<std::string, std::string> base,
                     const std::map<std::string, std::string>& values) {
    // Incremented before use, so the first row of a test is number 1 and not 0.
    const auto key = identifier(++inserted_);
    base["identifier"] = "'" + key + "'";
    // Applied after the base, so a case replaces a base column of the same name instead of naming
    // it twice. `base` is a copy, so the caller's map stays as it was for the next case.
    for (const auto& [column, value] : values) base[column] = value;
    std::string columns;
    std::string expressions;
    // Both lists are built in the same pass over the map, which keeps each expression at the
    // position of its column.
    for (const auto& [column, value] : base) {
      columns += (columns.empty() ? "" : ", ") + column;
      expressions += (expressions.empty() ? "" : ", ") + value;
    }
    connection_.execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + expressions + ")", {});
    return key;
  }

  // The select lists to read with: every column, the record's columns in
  // reverse order, and a repeated name (the first of equal names counts).
  template <std::size_t N>
  static std::vector<std::string> selects(const std::string& table, const std::array<std::string_view, N>& names,
                                          const std::string& repeated) {
    std::string reversed;
    // Reversing the order puts each column at another index than the table's own, so a reading
    // that relied on fixed positions would fail here.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      reversed += (reversed.empty() ? "" : ", ") + std::string(*name);
    }
    return {"SELECT * FROM " + table, "SELECT " + reversed + " FROM " + table,
            "SELECT " + repeated + ", * FROM " + table};
  }
};

TEST_F(RecordRowReadings, PersonRowsReadAsRowsDo) {
  const std::map<std::string, std::string> base{
      {"first_name", "'Jean'"}, {"last_name", "'Martin'"}, {"gender", "'male'"}, {"provenance", "'user'"}};
  // The position of a case is its identifier minus one, as nothing is inserted before them. The
  // year of "HugeYearWrapped" is 4294967296 + 900: cut to 32 bits it would pass as the year 900,
  // so it must be refused and not narrowed.
  const std::vector<RowCase> cases{
      {"EveryOptionalColumnNullMisread", {}},
      {"FullDatesMisread",
       {{"birth_year", "1850"},
        {"birth_month", "5"},
        {"birth_day", "3"},
        {"birth_qualifier", "'exact'"},
        {"birth_place", "'Nîmes'"},
        {"birth_source", "'Acte 12'"},
        {"death_year", "1900"},
        {"death_qualifier", "'about'"},
        {"vital_status", "'deceased'"}}},
      {"SecondDatesMisread",
       {{"birth_year", "1850"},
        {"birth_qualifier", "'between'"},
        {"birth_second_year", "1852"},
        {"birth_second_month", "3"},
        {"death_year", "1901"},
        {"death_qualifier", "'or'"},
        {"death_second_year", "1902"},
        {"death_second_month", "2"},
        {"death_second_day", "1"}}},
      {"NullOrEmptyQualifierNotExact", {{"birth_year", "1900"}, {"death_year", "1950"}, {"death_qualifier", "''"}}},
      {"DateColumnsWithoutYearRead",
       {{"birth_month", "5"},
        {"birth_qualifier", "'between'"},
        {"birth_second_year", "1860"},
        {"death_place", "''"},
        {"death_source", "''"}}},
      {"SecondMonthWithoutSecondYearRead", {{"birth_year", "1900"}, {"birth_second_month", "4"}}},
      {"OddTextsChanged",
       {{"first_name", "'  Éloïse	'"},
        {"last_name", "'?'"},
        {"photo_file_name", "'a b.jpg'"},
        {"source", "''"},
        {"birth_place", "' Lyon '"},
        {"gedcom_extra", "''"}}},
      {"BrokenUtf8Misread", {{"first_name", "CAST(X'4a65616eff' AS TEXT)"}, {"last_name", "X'4c6f7570'"}}},
      {"BirthFromAgeMisread",
       {{"birth_age", "30"},
        {"birth_age_reference", "'death'"},
        {"birth_year", "1870"},
        {"birth_qualifier", "'about'"},
        {"death_year", "1900"}}},
      {"AgeWithoutReferenceRead", {{"birth_age", "30"}, {"birth_age_reference", "''"}}},
      {"GedcomExtraMisread", {{"gedcom_extra", "'{\"\": \"1 NOTE Née\", \"BIRT\": \"2 SOUR @S1@\", \"n\": 3}'"}}},
      {"UnknownGenderAccepted", {{"gender", "'MALE'"}}, true},
      {"UnknownQualifierAccepted", {{"birth_year", "1900"}, {"birth_qualifier", "'EXACT'"}}, true},
      {"BetweenWithoutSecondDateAccepted", {{"birth_year", "1900"}, {"birth_qualifier", "'between'"}}, true},
      {"TextYearAccepted", {{"birth_year", "'vers 1900'"}}, true},
      {"RealMonthAccepted", {{"birth_year", "1900"}, {"birth_month", "5.5"}}, true},
      {"HugeYearWrapped", {{"birth_year", "4294968196"}}, true},
      {"AgeWithoutNumberAccepted", {{"birth_age_reference", "'death'"}}, true},
      {"BlankNameAccepted", {{"first_name", "'   '"}}, true},
      {"LivingWithDeathAccepted", {{"vital_status", "'living'"}, {"death_place", "'Lyon'"}}, true},
      {"BrokenJsonAccepted", {{"gedcom_extra", "'{oops'"}}, true},
      {"NullNameAccepted", {{"first_name", "NULL"}}, true},
  };
  // A NOT NULL column cannot hold NULL: that case goes into a copy of the
  // table without constraints.
  connection_.execute_script("CREATE TABLE loose_persons AS SELECT * FROM persons WHERE 0");
  for (const auto& row_case : cases) {
    // Chosen by the name of the case, so renaming it here or in the list alone would send its NULL
    // to the constrained table. The row still takes the next number, so its identifier leads to
    // the right case.
    const bool loose = std::string(row_case.fault) == "NullNameAccepted";
    insert(loose ? "loose_persons" : "persons", base, row_case.values);
  }
  for (const std::string table : {"persons", "loose_persons"}) {
    for (const auto& sql : selects(table, PERSON_COLUMNS, "'Autre' AS first_name")) {
      auto rows = connection_.query(sql);
      // The same SQL runs a second time, stepped in place beside the fetched rows. Neither run has
      // an ORDER BY, so the pairing rests on both giving one order; the identifier check below
      // would show if they parted.
      auto statement = connection_.prepare(sql);
      PersonRows persons(statement);
      for (const auto& row : rows) {
        ASSERT_TRUE(persons.step());
        const auto key = text(row["identifier"]);
        // Undoes identifier(): number 1 is cases[0].
        const auto& row_case = cases[std::stoul(key, nullptr, 16) - 1];
        const auto fault = row_case.fault;
        // These are not columns of the row but arguments, so both readings get the same ones and
        // must treat them alike, spaces around a text included.
        const std::vector<std::string> professions{"Meunier", " Forgeron "};
        const std::set<domain::PersonSituation> situations{domain::PersonSituation::ORPHAN};
        auto from_row = outcome_of<domain::Person>([&] { return person_from_row(row, professions, situations); });
        auto in_place = outcome_of<domain::Person>([&] { return persons.person(professions, situations); });
        EXPECT_EQ(in_place, from_row) << fault << " in " << sql;
        // (The repeated name replaces the blank one.)
        if (sql.starts_with("SELECT *")) {
          // Equality alone would hold if both readings wrongly accepted a row, so the plain select
          // also checks that the refused cases, and no others, fail.
          EXPECT_EQ(std::holds_alternative<std::string>(in_place), row_case.refused) << fault;
        }
        // The single-column readers are checked on refused rows too: a row that can't become a
        // person must still give its identifier and names.
        EXPECT_EQ(persons.identifier(), key) << fault;
        if (!is_null(row["first_name"])) {
          EXPECT_EQ(persons.first_name(), text(row["first_name"])) << fault;
        }
        EXPECT_EQ(persons.last_name(), text(row["last_name"])) << fault;
      }
      // The fetched rows are used up, so one more step must report the end; a success would mean
      // that the two runs differ in length.
      EXPECT_FALSE(persons.step()) << sql;
    }
  }
  // A statement without a column that is read fails as a Row without it.
  auto row = *connection_.query_one("SELECT identifier, first_name, last_name FROM persons");
  auto statement = connection_.prepare("SELECT identifier, first_name, last_name FROM persons");
  PersonRows persons(statement);
  ASSERT_TRUE(persons.step());
  EXPECT_EQ(outcome_of<domain::Person>([&] { return persons.person({}); }),
            outcome_of<domain::Person>([&] { return person_from_row(row, {}); }));
  // The failed reading leaves the statement on its row, and a column that was selected can still
  // be read.
  EXPECT_EQ(persons.first_name(), "Jean");
}

TEST_F(RecordRowReadings, UnionRowsReadAsRowsDo) {
  // The two partners take numbers 1 and 2, so the union cases start at number 3.
  const auto first = insert("persons", {{"first_name", "'Jean'"}, {"last_name", "'Martin'"}}, {});
  const auto second = insert("persons", {{"first_name", "'Anne'"}, {"last_name", "'Roux'"}}, {});
  const std::map<std::string, std::string> base{{"first_partner_identifier", "'" + first + "'"},
                                                {"second_partner_identifier", "'" + second + "'"},
                                                {"kind", "'marriage'"},
                                                {"provenance", "'ai'"}};
  const std::vector<RowCase> cases{
      {"EveryOptionalColumnNullMisread", {}},
      {"DatesMisread",
       {{"start_year", "1870"},
        {"start_month", "6"},
        {"start_day", "12"},
        {"start_qualifier", "'exact'"},
        {"start_place", "'Rouen'"},
        {"start_source", "'Registre'"},
        {"end_year", "1880"},
        {"end_qualifier", "'between'"},
        {"end_second_year", "1882"},
        {"end_reason", "'divorce'"}}},
      {"EmptyEndReasonNotAbsent", {{"end_reason", "''"}}},
      {"DateColumnsWithoutYearRead", {{"end_month", "5"}, {"end_qualifier", "'or'"}, {"end_second_year", "1900"}}},
      {"GedcomExtraMisread", {{"gedcom_extra", "'{\"MARR\": \"2 NOTE à l\u2019église\"}'"}}},
      {"UnknownKindAccepted", {{"kind", "'wedding'"}}, true},
      {"UnknownEndReasonAccepted", {{"end_reason", "'war'"}}, true},
      {"EndBeforeStartAccepted", {{"start_year", "1900"}, {"end_year", "1850"}}, true},
      {"MalformedPartnerAccepted", {{"first_partner_identifier", "'X" + first.substr(1) + "'"}}, true},
  };
  // The malformed partner identifier names no person, so an enforced foreign key would stop the
  // insert before the reading could be tested.
  connection_.execute("PRAGMA foreign_keys = OFF", {});
  for (const auto& row_case : cases) insert("unions", base, row_case.values);
  for (const auto& sql : selects("unions", UNION_COLUMNS, "'cohabitation' AS kind")) {
    auto rows = connection_.query(sql);
    auto statement = connection_.prepare(sql);
    UnionRows unions(statement);
    for (const auto& row : rows) {
      ASSERT_TRUE(unions.step());
      // Number 3 is cases[0], after the two partners.
      const auto& row_case = cases[std::stoul(text(row["identifier"]), nullptr, 16) - 3];
      auto in_place = outcome_of<domain::Union>([&] { return unions.union_(); });
      EXPECT_EQ(in_place, outcome_of<domain::Union>([&] { return union_from_row(row); }))
          << row_case.fault << " in " << sql;
      // The repeated select puts 'cohabitation' in front of the stored kind, which makes the row
      // with the unknown kind readable, so `refused` is checked on the plain select alone.
      if (sql.starts_with("SELECT *")) {
        EXPECT_EQ(std::holds_alternative<std::string>(in_place), row_case.refused) << row_case.fault;
      }
    }
    EXPECT_FALSE(unions.step()) << sql;
  }
}

TEST(JsonTextArray, QuotesEveryText) {
  EXPECT_EQ(json_text_array({}), "[]");
  // Elements are separated by a bare comma, without the space that extra_json puts there.
  EXPECT_EQ(json_text_array({"a", "b\"c"}), "[\"a\",\"b\\\"c\"]");
}

}  // namespace
}  // namespace arborel::storage
