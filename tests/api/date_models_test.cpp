/*
 * Checks how JSON text is read into the date models and how the models are written back. Each row
 * of a reading table holds a label naming the fault, the JSON sent and the refusals expected,
 * where an empty list means that the text is accepted. A refusal is written as its kind followed
 * by its location, which starts at "body" and goes down through the nested fields. Reading judges
 * one field at a time; rules on the meaning of a value, such as the form of a reference, wait for
 * to_domain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/conversions.hpp"
#include "api/model_json.hpp"
#include "arborel/api/schemas/date_models.hpp"

namespace arborel::api::schemas {
namespace {

using testing::accepted;
using testing::expect_reading;
using testing::json;
using testing::refusals;
using testing::repeated;
using testing::written;

// Used to build a reference just too long: "event:" is 6 characters, the digits are 32 and "xxx"
// adds 3, which makes 41 against a bound of 40.
const std::string HEX = "0123456789abcdef0123456789abcdef";

TEST(PartialDateSchemaReading, EnforcesBoundsTypesAndNulls) {
  // A number too large for a 64-bit integer is still reported as a bound error, and its sign picks
  // which one: 1e300 breaks the upper bound, the long negative number the lower. An integer may
  // come as the text "1900" or as 1900.0, but 1900.5 and true are refused. Null is fine for the
  // month, the day and the second date, and refused for the year and the qualifier, even though
  // the qualifier may be left out. Errors are gathered in field order instead of stopping at the
  // first.
  expect_reading<PartialDateSchema>({
      {"year_alone_refused", R"({"year": 1900})", {}},
      {"lowest_year_refused", R"({"year": 1})", {}},
      {"highest_year_refused", R"({"year": 9999, "month": 12, "day": 31})", {}},
      {"year_zero_accepted", R"({"year": 0})", {"greater_than_equal body.year"}},
      {"year_10000_accepted", R"({"year": 10000})", {"less_than_equal body.year"}},
      {"month_zero_accepted", R"({"year": 1900, "month": 0})", {"greater_than_equal body.month"}},
      {"month_13_accepted", R"({"year": 1900, "month": 13})", {"less_than_equal body.month"}},
      {"day_zero_accepted", R"({"year": 1900, "month": 1, "day": 0})", {"greater_than_equal body.day"}},
      {"day_32_accepted", R"({"year": 1900, "month": 1, "day": 32})", {"less_than_equal body.day"}},
      {"enormous_year_overflows", R"({"year": 1e300})", {"less_than_equal body.year"}},
      {"year_beyond_64_bits_overflows", R"({"year": 123456789012345678901234567890})", {"less_than_equal body.year"}},
      {"enormous_negative_year_overflows", R"({"year": -99999999999999999999})", {"greater_than_equal body.year"}},
      {"fraction_taken_as_year", R"({"year": 1900.5})", {"int_from_float body.year"}},
      {"word_taken_as_year", R"({"year": "mil neuf cent"})", {"int_parsing body.year"}},
      {"boolean_taken_as_year", R"({"year": true})", {"int_type body.year"}},
      {"numeric_text_refused", R"({"year": "1900"})", {}},
      {"integral_float_refused", R"({"year": 1900.0})", {}},
      {"missing_year_accepted", R"({"month": 3})", {"missing body.year"}},
      {"null_year_accepted", R"({"year": null})", {"int_type body.year"}},
      {"null_month_refused", R"({"year": 1900, "month": null, "day": null, "second": null})", {}},
      {"null_qualifier_accepted", R"({"year": 1900, "qualifier": null})", {"enum body.qualifier"}},
      {"unknown_qualifier_accepted", R"({"year": 1900, "qualifier": "vers"})", {"enum body.qualifier"}},
      {"upper_case_qualifier_accepted", R"({"year": 1900, "qualifier": "EXACT"})", {"enum body.qualifier"}},
      {"second_date_bounds_skipped",
       R"({"year": 1900, "qualifier": "between", "second": {"year": 10000}})",
       {"less_than_equal body.second.year"}},
      {"second_date_without_year_accepted", R"({"year": 1900, "second": {}})", {"missing body.second.year"}},
      {"undeclared_key_refused", R"({"year": 1900, "era": "CE"})", {}},
      {"every_error_not_listed",
       R"({"year": 0, "month": 13, "day": 0})",
       {"greater_than_equal body.year", "less_than_equal body.month", "greater_than_equal body.day"}},
      {"list_taken_as_date", R"([1900])", {"model_attributes_type body"}},
  });
}

TEST(PartialDateSchemaReading, DefaultsAndIgnoresTheQualifierOfTheSecondDate) {
  EXPECT_EQ(accepted<PartialDateSchema>(R"({"year": 1900})"), PartialDateSchema{.year = 1900});
  // Numeric text is not merely tolerated: it has to arrive in the model as the integer 1900.
  EXPECT_EQ(accepted<PartialDateSchema>(R"({"year": "1900"})").year, 1900);
  // A second date has no qualifier field, so the "about" sent inside it is dropped as an
  // undeclared key.
  auto date = accepted<PartialDateSchema>(
      R"({"year": 1900, "qualifier": "between", "second": {"year": 1901, "qualifier": "about"}})");
  EXPECT_EQ(date.second, SecondDateSchema{.year = 1901});
  // The outer date is a valid "between" from 1900 to 1901, so to_domain accepts it and the second
  // date is there to be dereferenced.
  EXPECT_EQ(date.to_domain().second()->qualifier(), domain::DateQualifier::EXACT);
}

TEST(BirthFromAgeSchemaReading, EnforcesTheAgeAndReferenceBounds) {
  // Forty "é" take 80 bytes in UTF-8 and still pass, which shows that the bound of 40 counts code
  // points. "Death" passes as well, because reading checks only the type and length of a
  // reference; to_domain refuses it later.
  expect_reading<BirthFromAgeSchema>({
      {"age_zero_refused", R"({"age": 0, "reference": "death"})", {}},
      {"age_130_refused", R"({"age": 130, "reference": "death"})", {}},
      {"negative_age_accepted", R"({"age": -1, "reference": "death"})", {"greater_than_equal body.age"}},
      {"age_131_accepted", R"({"age": 131, "reference": "death"})", {"less_than_equal body.age"}},
      {"reference_of_40_refused", R"({"age": 30, "reference": )" + json(repeated("é", 40)) + "}", {}},
      {"reference_of_41_accepted",
       R"({"age": 30, "reference": )" + json("event:" + HEX + "xxx") + "}",
       {"string_too_long body.reference"}},
      {"null_reference_accepted", R"({"age": 30, "reference": null})", {"string_type body.reference"}},
      {"null_age_accepted", R"({"age": null, "reference": "death"})", {"int_type body.age"}},
      {"missing_fields_accepted", R"({})", {"missing body.age", "missing body.reference"}},
      {"reference_form_checked_by_the_model", R"({"age": 30, "reference": "Death"})", {}},
  });
}

TEST(LifeEventSchemaReading, BoundsCountCodePointsOfTheTextAsSent) {
  const std::string blanks_around = "  " + std::string(298, 'x') + "  ";  // 302 sent, 298 once trimmed
  // The place may hold 300 code points and the source 5000. The 300 accented letters are 600 bytes
  // and must pass, while the padded place is refused at 302 although its trimmed form would fit.
  // An error in the nested date keeps its full path, here body.date.month.
  expect_reading<LifeEventSchema>({
      {"empty_event_refused", R"({})", {}},
      {"nulls_refused", R"({"date": null, "place": null, "source": null})", {}},
      {"place_of_300_refused", R"({"place": )" + json(std::string(300, 'p')) + "}", {}},
      {"place_of_300_accented_letters_counted_in_bytes", R"({"place": )" + json(repeated("é", 300)) + "}", {}},
      {"place_of_301_accepted", R"({"place": )" + json(std::string(301, 'p')) + "}", {"string_too_long body.place"}},
      {"place_trimmed_before_its_bound", R"({"place": )" + json(blanks_around) + "}", {"string_too_long body.place"}},
      {"source_of_5000_refused", R"({"source": )" + json(std::string(5000, 's')) + "}", {}},
      {"source_of_5001_accepted",
       R"({"source": )" + json(std::string(5001, 's')) + "}",
       {"string_too_long body.source"}},
      {"number_taken_as_place", R"({"place": 75})", {"string_type body.place"}},
      {"nested_date_error_lost", R"({"date": {"year": 1900, "month": 13}})", {"less_than_equal body.date.month"}},
  });
  // Reading leaves the blanks alone, which is what lets the bound apply to the text as sent; they
  // go only in to_domain.
  EXPECT_EQ(accepted<LifeEventSchema>(R"({"place": "  Paris  "})").place, "  Paris  ") << "the model trims";
}

TEST(DateModelsWriting, WritesEveryFieldInOrderWithNulls) {
  // The output is compared as text, so a change in the order of the fields, or a null field left
  // out, fails here.
  EXPECT_EQ(written(PartialDateSchema{.year = 1900}),
            R"({"year":1900,"month":null,"day":null,"qualifier":"exact","second":null})");
  // from_domain returns an optional, filled here because a date was given. The second date is
  // written without a qualifier key.
  EXPECT_EQ(written(*PartialDateSchema::from_domain(domain::PartialDate(
                1900, 5, std::nullopt, domain::DateQualifier::OR, domain::PartialDate(1901, 2, 3)))),
            R"({"year":1900,"month":5,"day":null,"qualifier":"or","second":{"year":1901,"month":2,"day":3}})");
  EXPECT_EQ(written(LifeEventSchema{}), R"({"date":null,"place":null,"source":null})");
  EXPECT_EQ(written(BirthFromAgeSchema{.age = 34, .reference = "death"}), R"({"age":34,"reference":"death"})");
  // Stored texts over the request bounds are written unchanged.
  const std::string long_place(301, 'p');
  // Writing applies no bounds: this place of 301 characters would be refused if it were sent in a
  // request.
  EXPECT_EQ(written(LifeEventSchema::from_domain(domain::LifeEvent({.place = long_place}))),
            R"({"date":null,"place":")" + long_place + R"(","source":null})");
}

}  // namespace
}  // namespace arborel::api::schemas
