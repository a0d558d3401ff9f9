/*
 * Checks how JSON bodies become typed values and how values are written back as text. Small
 * structs declare their fields to a ModelBuilder; parse_body or read_json fills one from parsed
 * JSON, and to_json followed by write_json turns it back into text. read_json adds its failures to
 * the ValidationErrors passed in, so the tests can compare exact locations and messages. The
 * JsonText tests skip the models and hand raw values to write_json.
 */
#include <gtest/gtest.h>

#include <limits>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "arborel/web/json_text.hpp"
#include "arborel/web/model.hpp"
#include "web/test_application.hpp"

namespace arborel::web {
namespace {

using testing::DateModel;
using testing::ItemInput;

struct Base {
  std::string name;
  std::vector<std::string> professions;
  static void describe(ModelBuilder<Base>& model) {
    model.name("Base");
    model.field("name", &Base::name).required();
    // Two different bounds: max_length limits the list, item_max_length each text in it. The list
    // ["abcd"] is short enough with its one item, but its 4 characters exceed 3, so the error is
    // placed at index 0 and not on the list.
    model.field("professions", &Base::professions).max_length(2).item_max_length(3);
  }
};

struct Derived : Base {
  std::optional<std::string> identifier;
  // Keeps the keys in the order they arrive: {"b":2,"a":1} must be written back with b first.
  InsertionOrderedMap<std::int64_t> counts;
  static void describe(ModelBuilder<Derived>& model) {
    // base<Base>() brings in the parent's fields, which are then read, checked and written before
    // those declared below.
    model.name("Derived").base<Base>();
    model.field("identifier", &Derived::identifier).pattern("^[0-9a-f]{2}$");
    model.field("counts", &Derived::counts);
  }
};

std::string errors_of(std::string_view body) {
  ValidationErrors errors;
  auto value = read_json<ItemInput>(boost::json::parse(body), boost::json::array{"body"}, errors);
  // The contract of read_json: a value comes back exactly when no error was recorded, never both
  // and never neither.
  EXPECT_EQ(value.has_value(), errors.empty());
  return boost::json::serialize(errors.items());
}

TEST(Model, DefaultsAreFreshAndWrittenWithEveryField) {
  auto first = parse_body<ItemInput>(boost::json::parse(R"({"name":"a","date":{"year":1}})"));
  // Changes the list that the first item got by default. If defaults were shared between parses,
  // the second item would start with "changed" in its tags.
  first.tags.push_back("changed");
  auto second = parse_body<ItemInput>(boost::json::parse(R"({"name":"b","date":{"year":2}})"));
  EXPECT_TRUE(second.tags.empty());
  EXPECT_EQ(
      write_json(to_json(second)),
      R"({"name":"b","note":null,"gender":"unknown","tags":[],"date":{"year":2,"month":null},"second":null,"active":true,"score":0.5,"dates":[],"code":null})");
}

TEST(Model, NothingIsTrimmedAndUndeclaredKeysAreIgnored) {
  // The \t inside the raw string is a JSON escape, so the parsed name holds a real tab, which must
  // survive together with the leading space.
  auto item = parse_body<ItemInput>(boost::json::parse(R"({"name":" b\t","date":{"year":2},"photo_url":"x"})"));
  EXPECT_EQ(item.name, " b\t");
}

struct Texts {
  std::string name;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  static void describe(ModelBuilder<Texts>& model) {
    model.name("Texts");
    // None of the three fields is required, so the test below can send a body that holds just one
    // of them and get no error about the others.
    model.field("name", &Texts::name);
    model.field("note", &Texts::note).lines();
    model.field("tags", &Texts::tags);
  }
};

// Every C0 control character in every kind of text: refused, but for tab,
// and for line feed and carriage return in a field that holds lines.
TEST(Model, ControlCharactersAreRefusedButTabAndLineBreaksWhereLinesAreHeld) {
  for (int code = 0; code < 0x20; ++code) {
    // The character is added through a string of length 1 because code 0 would end a C string;
    // this way the text is 3 bytes long even for NUL.
    std::string text = "a" + std::string(1, static_cast<char>(code)) + "b";
    for (std::string field : {"name", "note", "tags"}) {
      SCOPED_TRACE(field + " " + std::to_string(code));
      bool accepted = code == '\t' || (field == "note" && (code == '\n' || code == '\r'));
      boost::json::object body;
      // The list puts the text after a valid "x", so a refusal must point at index 1 and shows
      // that the position is that of the faulty item.
      body[field] = field == "tags" ? boost::json::value(boost::json::array{"x", text}) : boost::json::value(text);
      ValidationErrors errors;
      auto value = read_json<Texts>(body, boost::json::array{"body"}, errors);
      ASSERT_EQ(value.has_value(), accepted) << boost::json::serialize(errors.items());
      if (accepted) continue;
      // Stops the test before items()[0] is read from a list that might be empty.
      ASSERT_EQ(errors.size(), 1u);
      const auto& error = errors.items()[0].as_object();
      EXPECT_EQ(error.at("type"), "string_control_character");
      boost::json::array loc{"body", field};
      if (field == "tags") loc.push_back(1);
      EXPECT_EQ(error.at("loc"), loc);
      EXPECT_EQ(error.at("input"), boost::json::value(text));
    }
  }
  // DEL and the C1 characters are not C0.
  ValidationErrors errors;
  // The literal is cut after \x7f because b is a hexadecimal digit: written together, the escape
  // would swallow it.
  EXPECT_TRUE(read_json<Texts>(boost::json::object{{"name",
                                                    "a\x7f"
                                                    "b\u0085"}},
                               boost::json::array{"body"}, errors)
                  .has_value());
}

TEST(Model, ParentFieldsComeFirstAndItemBoundsApply) {
  auto derived = parse_body<Derived>(boost::json::parse(R"({"counts":{"b":2,"a":1},"name":"n","identifier":"0f"})"));
  EXPECT_EQ(write_json(to_json(derived)), R"({"name":"n","professions":[],"identifier":"0f","counts":{"b":2,"a":1}})");
  ValidationErrors errors;
  // One fault per field: 4 characters where 3 are allowed, an uppercase F against the pattern, and
  // a word where the map holds integers. The three errors come in declared order, parent first, so
  // reading goes on after a failure.
  read_json<Derived>(boost::json::parse(R"({"name":"n","professions":["abcd"],"identifier":"0F","counts":{"a":"x"}})"),
                     boost::json::array{"body"}, errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(boost::json::serialize(errors.items()[0].at("loc")), R"(["body","professions",0])");
  EXPECT_EQ(boost::json::serialize(errors.items()[1].at("loc")), R"(["body","identifier"])");
  EXPECT_EQ(boost::json::serialize(errors.items()[2].at("loc")), R"(["body","counts","a"])");
}

struct ConversionCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string body;
  std::string errors;  // "[]" when accepted
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, FollowTheLaxRules) { EXPECT_EQ(errors_of(GetParam().body), GetParam().errors); }

// 18446744073709551615 is 2^64-1, too large for a signed 64-bit integer, yet it must fail the 9999
// bound and be echoed intact, not wrap to -1. The name at the bound has 5 code points in 12 bytes,
// so lengths are not counted in bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conversions,
    ::testing::Values(
        ConversionCase{"NumericTextForInteger", R"({"name":"a","date":{"year":"12"}})", "[]"},
        ConversionCase{"IntegralFloatForInteger", R"({"name":"a","date":{"year":12.0}})", "[]"},
        ConversionCase{
            "BooleanRefusedForInteger", R"({"name":"a","date":{"year":true}})",
            R"([{"type":"int_type","loc":["body","date","year"],"msg":"Input should be a valid integer","input":true}])"},
        ConversionCase{"IntegerAtUpperBound", R"({"name":"a","date":{"year":9999}})", "[]"},
        ConversionCase{
            "IntegerAboveUpperBound", R"({"name":"a","date":{"year":10000}})",
            R"([{"type":"less_than_equal","loc":["body","date","year"],"msg":"Input should be less than or equal to 9999","input":10000,"ctx":{"le":9999}}])"},
        ConversionCase{
            "UnsignedBeyondRange", R"({"name":"a","date":{"year":18446744073709551615}})",
            R"([{"type":"less_than_equal","loc":["body","date","year"],"msg":"Input should be less than or equal to 9999","input":18446744073709551615,"ctx":{"le":9999}}])"},
        ConversionCase{"BooleanWords", R"({"name":"a","date":{"year":1},"active":"Y"})", "[]"},
        ConversionCase{"BooleanNumberOne", R"({"name":"a","date":{"year":1},"active":1})", "[]"},
        ConversionCase{
            "BooleanOtherNumber", R"({"name":"a","date":{"year":1},"active":2})",
            R"([{"type":"bool_parsing","loc":["body","active"],"msg":"Input should be a valid boolean, unable to interpret input","input":2}])"},
        ConversionCase{"NumberTextForFloat", R"({"name":"a","date":{"year":1},"score":"0.25"})", "[]"},
        ConversionCase{
            "EnumerationIsCaseSensitive", R"({"name":"a","date":{"year":1},"gender":"Male"})",
            R"([{"type":"enum","loc":["body","gender"],"msg":"Input should be 'male', 'female' or 'unknown'","input":"Male","ctx":{"expected":"'male', 'female' or 'unknown'"}}])"},
        ConversionCase{
            "NestedModelNotAnObject", R"({"name":"a","date":5})",
            R"([{"type":"model_attributes_type","loc":["body","date"],"msg":"Input should be a valid dictionary or object to extract fields from","input":5}])"},
        ConversionCase{"NullableNestedAcceptsNull", R"({"name":"a","date":{"year":1},"second":null,"note":null})",
                       "[]"},
        ConversionCase{"MultiByteNameAtTheBound", R"({"name":"😀éàüö","date":{"year":1}})", "[]"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonText, InvalidUtf8IsReplacedNeverACrash) {
  boost::json::object object;
  // The length 12 is given by hand and must follow any change to the text. The lone e9 gives one
  // replacement character, the encoded surrogate ed a0 80 gives three, one per byte, and the c3
  // cut off at the end gives one.
  object["name"] = std::string("Jos\xe9 \xed\xa0\x80 ok\xc3", 12);
  // Byte 1, the quote and the backslash must be escaped, while the slash and the non-ASCII key go
  // out as they are.
  object["é"] = "\x01\"\\/";
  EXPECT_EQ(
      write_json(object),
      "{\"name\":\"Jos\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok\xEF\xBF\xBD\",\"é\":\"\\u0001\\\"\\\\/\"}");
}

struct DoubleCase {
  // Says what went wrong when the row fails, not what is expected; it is printed with the failure.
  const char* fault;
  double value;
  const char* text;
};

// Each number reads back as the same double from the shortest digits, in the
// layout that switches to an exponent only below 1e-4 and from 1e16 on.
TEST(JsonText, DoublesInShortestRoundTripForm) {
  // Comparing text and not numbers is what tells -0.0 from 0.0, which are equal as doubles. Whole
  // numbers keep a ".0" in the positional layout, and exponents have a sign and at least two
  // digits: 0.00001 gives 1e-05.
  const DoubleCase cases[] = {
      {"WholeNumberLosesItsFraction", 2.0, "2.0"},
      {"WholeNumberLosesItsFractionAt90", 90.0, "90.0"},
      {"CoordinateGainsDigits", 47.2186371, "47.2186371"},
      {"CoordinateLosesDigits", 48.8566, "48.8566"},
      {"NegativeLosesItsSign", -2.5, "-2.5"},
      {"NegativeZeroLosesItsSign", -0.0, "-0.0"},
      {"ZeroWithoutFraction", 0.0, "0.0"},
      {"TenthPrintedLong", 0.1, "0.1"},
      {"SmallestPositionalTurnsScientific", 0.0001, "0.0001"},
      {"BelowPositionalStaysPositional", 0.00001, "1e-05"},
      {"SmallWithDigitsLosesExponentDigits", 0.000015, "1.5e-05"},
      {"LargestPositionalTurnsScientific", 1e15, "1000000000000000.0"},
      {"FirstScientificStaysPositional", 1e16, "1e+16"},
      {"LargeWithDigits", 1.5e16, "1.5e+16"},
      {"ThreeDigitExponent", 1e100, "1e+100"},
      {"LargestDouble", 1.7976931348623157e308, "1.7976931348623157e+308"},
      {"SmallestSubnormal", 5e-324, "5e-324"},
      {"FractionAfterManyDigits", 123456789.125, "123456789.125"},
      {"SeventeenDigits", 0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_json(boost::json::value(c.value)), c.text) << c.fault;
  }
  // JSON has no notation for infinity, so null stands in for it.
  EXPECT_EQ(write_json(boost::json::value(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace arborel::web
