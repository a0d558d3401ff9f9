#include "arborel/storage/row_encoding.hpp"

#include <gtest/gtest.h>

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

  Row store(const SqlValues& values) {
    connection_.execute("DELETE FROM persons");
    std::string sql = "INSERT INTO persons (identifier, first_name, last_name";
    for (const auto& column : event_columns("birth")) sql += ", " + column;
    sql += ") VALUES ('p', 'A', 'B', ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    connection_.execute(sql, values);
    return *connection_.query_one("SELECT * FROM persons");
  }
};

TEST_F(EventColumns, NamesFollowThePrefix) {
  EXPECT_EQ(event_columns("start"),
            (std::vector<std::string>{"start_year", "start_month", "start_day", "start_qualifier", "start_place",
                                      "start_second_year", "start_second_month", "start_second_day",
                                      "start_source"}));
  auto birth = event_columns("birth");
  EXPECT_TRUE(std::equal(birth.begin(), birth.end(), PERSON_COLUMNS.begin() + 5));
  auto end = event_columns("end");
  EXPECT_TRUE(std::equal(end.begin(), end.end(), UNION_COLUMNS.begin() + 13));
  EXPECT_TRUE(std::equal(end.begin(), end.end(), EVENT_COLUMNS.begin() + 13));
}

TEST_F(EventColumns, EventsSurviveTheRoundTrip) {
  const std::vector<std::pair<const char*, LifeEvent>> cases{
      {"EmptyEventNotEmpty", LifeEvent()},
      {"PlaceAndSourceLostWithoutDate", LifeEvent({.date = {}, .place = "Lyon", .source = "Registre"})},
      {"EmptyTextsBecomeNull", LifeEvent({.date = {}, .place = "", .source = ""})},
      {"ExactDateChanged", LifeEvent({.date = PartialDate(1850, 5, 3), .place = {}, .source = {}})},
      {"SecondDateLost",
       LifeEvent({.date = PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1860, 2)),
                  .place = "Nîmes",
                  .source = {}})},
      {"QualifierLost", LifeEvent({.date = PartialDate(1850, 4, std::nullopt, DateQualifier::ABOUT), .place = {},
                                   .source = {}})},
  };
  for (const auto& [fault, event] : cases) {
    auto row = store(event_values(event));
    EXPECT_EQ(event_from_row(row, "birth"), event) << fault;
  }
}

TEST_F(EventColumns, ValuesAreLaidOutInColumnOrder) {
  auto values = event_values(LifeEvent({.date = PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN,
                                                            PartialDate(1860)),
                                        .place = {},
                                        .source = "Acte"}));
  EXPECT_EQ(values, (SqlValues{std::int64_t{1850}, SqlValue{}, SqlValue{}, std::string("between"), SqlValue{},
                               std::int64_t{1860}, SqlValue{}, SqlValue{}, std::string("Acte")}));
  EXPECT_EQ(event_values(LifeEvent({.date = PartialDate(1900), .place = {}, .source = {}}))[3], SqlValue("exact"));
  EXPECT_EQ(event_values(LifeEvent()), SqlValues(9));
}

TEST_F(EventColumns, LooseRowsReadAsTheRulesSay) {
  // No year: month, qualifier and second year are ignored.
  auto row = store({SqlValue{}, std::int64_t{5}, SqlValue{}, std::string("between"), SqlValue{}, std::int64_t{1860},
                    SqlValue{}, SqlValue{}, SqlValue{}});
  EXPECT_TRUE(event_from_row(row, "birth").is_empty());
  // A NULL or empty qualifier with a year reads as exact.
  for (SqlValue qualifier : {SqlValue{}, SqlValue{std::string()}}) {
    row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, qualifier, SqlValue{}, SqlValue{}, SqlValue{}, SqlValue{},
                 SqlValue{}});
    EXPECT_EQ(event_from_row(row, "birth").date(), PartialDate(1900));
  }
  // No second year: the second month is ignored.
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("exact"), SqlValue{}, SqlValue{},
               std::int64_t{4}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(event_from_row(row, "birth").date(), PartialDate(1900));
}

TEST_F(EventColumns, BrokenRowsFailWithTheRuleMessage) {
  auto row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("between"), SqlValue{}, SqlValue{},
                    SqlValue{}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(test::message_of<DomainError>([&] { event_from_row(row, "birth"); }),
            "Une date « entre » ou « ou » demande une seconde date.");
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("exact"), SqlValue{}, std::int64_t{1910},
               SqlValue{}, SqlValue{}, SqlValue{}});
  EXPECT_EQ(test::message_of<DomainError>([&] { event_from_row(row, "birth"); }),
            "Seules les dates « entre » et « ou » ont une seconde date.");
  row = store({std::int64_t{1900}, SqlValue{}, SqlValue{}, std::string("EXACT"), SqlValue{}, SqlValue{}, SqlValue{},
               SqlValue{}, SqlValue{}});
  EXPECT_THROW(event_from_row(row, "birth"), InvalidValue);
  EXPECT_THROW(event_from_row(row, "nowhere"), MissingKey);
}

TEST(ExtraJson, WritesTheStoredLayout) {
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
  EXPECT_TRUE(extra_from_json(std::nullopt).empty());
  EXPECT_TRUE(extra_from_json(std::string()).empty());
  EXPECT_EQ(extra_from_json(std::string("{\"n\": 3}")).at("n"), "3");
  EXPECT_THROW(extra_from_json(std::string("{oops")), std::exception);
  EXPECT_THROW(extra_from_json(std::string("[1]")), InvalidValue);
}

TEST(JsonTextArray, QuotesEveryText) {
  EXPECT_EQ(json_text_array({}), "[]");
  EXPECT_EQ(json_text_array({"a", "b\"c"}), "[\"a\",\"b\\\"c\"]");
}

}  // namespace
}  // namespace arborel::storage
