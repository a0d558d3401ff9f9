/*
 * Checks JSON values against a Schema and returns the accepted value, converted where the kind
 * asks for it, or nullopt after reporting an error. check_scalar picks the checker by kind; a
 * checker stops at the first rule that is broken, so a scalar adds at most one error, while
 * ValidationErrors gathers those of many values. Numbers are converted first and tested against
 * the bounds afterwards. List lengths and wrong container types have functions of their own.
 */
#include "arborel/web/validation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "arborel/base/regex.hpp"
#include "arborel/base/text.hpp"

namespace arborel::web {

namespace {

// Keeps the two sorts of bound apart in messages: an integral 5 prints as "5", any other 5 as
// "5.0". Text that already has a point or an exponent stays as it is.
std::string number_text(const Bound& bound) {
  if (bound.integral) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(bound.value));
    // to_chars writes no terminating null, so the end must come from result.ptr.
    return std::string(buffer, result.ptr);
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, bound.value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// The result is a view into the caller's text and must not outlive it. The fixed set of characters
// keeps the outcome independent of the locale.
std::string_view strip_ascii(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Result of reading an integer: a value, a value beyond 64 bits (kept as a
// double for the bound checks), or an error already reported.
struct IntegerReading {
  // A finished reading has exactly one of the two set. check_integer tests huge first and then
  // dereferences value without a further check.
  std::optional<std::int64_t> value;
  std::optional<double> huge;
};

// Tests the bounds in the order gt, ge, lt, le and reports only the first one broken. The
// comparisons are negated so that a NaN would fail them rather than slip through.
bool check_numeric_bounds(const Schema& schema, double value, const boost::json::value& input,
                          const boost::json::array& loc, ValidationErrors& errors) {
  if (schema.gt && !(value > schema.gt->value)) {
    errors.add("greater_than", loc, "Input should be greater than " + number_text(*schema.gt), input,
               {{"gt", schema.gt->json()}});
    return false;
  }
  if (schema.ge && !(value >= schema.ge->value)) {
    errors.add("greater_than_equal", loc, "Input should be greater than or equal to " + number_text(*schema.ge), input,
               {{"ge", schema.ge->json()}});
    return false;
  }
  if (schema.lt && !(value < schema.lt->value)) {
    errors.add("less_than", loc, "Input should be less than " + number_text(*schema.lt), input,
               {{"lt", schema.lt->json()}});
    return false;
  }
  if (schema.le && !(value <= schema.le->value)) {
    errors.add("less_than_equal", loc, "Input should be less than or equal to " + number_text(*schema.le), input,
               {{"le", schema.le->json()}});
    return false;
  }
  return true;
}

// 2^63 is exact as a double, whereas the largest int64 is not and would round up to this same
// number.
constexpr double TWO_TO_63 = 9223372036854775808.0;

IntegerReading integer_from_double(double number) {
  // The limits are uneven because -2^63 fits into an int64 and 2^63 does not. Casting a double
  // outside the range would be undefined behaviour, so it is kept as huge.
  if (number >= TWO_TO_63 || number < -TWO_TO_63) return {std::nullopt, number};
  return {static_cast<std::int64_t>(number), std::nullopt};
}

// Accepts surrounding blanks and one sign: " +12.00 " gives 12, and "12." does too. "1.5" gives
// nullopt, and so does ".0", where no digit is left before the point.
std::optional<IntegerReading> parse_integer_text(std::string_view text) {
  text = strip_ascii(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A fraction made only of zeros is allowed ("12.00").
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = text.substr(dot + 1);
    for (char c : fraction) {
      if (c != '0') return std::nullopt;
    }
    text = text.substr(0, dot);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus but no plus, so only the minus is put back. Parsing with the sign
  // also lets -9223372036854775808 through, whose magnitude alone would not fit.
  std::string signed_text = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  auto result = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (result.ec == std::errc() && result.ptr == signed_text.data() + signed_text.size())
    return IntegerReading{value, {}};
  // Beyond 64 bits: keep the magnitude for the bound checks.
  double huge = std::strtod(signed_text.c_str(), nullptr);
  return IntegerReading{std::nullopt, huge};
}

std::optional<boost::json::value> check_integer(const Schema& schema, const boost::json::value& input,
                                                const boost::json::array& loc, ValidationErrors& errors,
                                                InputMode mode) {
  IntegerReading reading;
  if (input.is_int64()) {
    reading.value = input.get_int64();
  } else if (input.is_uint64()) {
    // Boost.JSON's parser uses uint64 only for integers above the int64 range, so such a value is
    // treated as too large.
    reading.huge = static_cast<double>(input.get_uint64());
  } else if (input.is_double()) {
    double number = input.get_double();
    // Must come before the floor test: infinity equals its own floor and would pass on as an
    // oversized integer.
    if (!std::isfinite(number)) {
      errors.add("finite_number", loc, "Input should be a finite number", input);
      return std::nullopt;
    }
    // A double without a fraction counts as an integer, so 3.0 is accepted and returned as 3,
    // while 3.5 is refused.
    if (number != std::floor(number)) {
      errors.add("int_from_float", loc, "Input should be a valid integer, got a number with a fractional part", input);
      return std::nullopt;
    }
    reading = integer_from_double(number);
  } else if (input.is_string()) {
    auto parsed = parse_integer_text(std::string_view(input.get_string()));
    if (!parsed) {
      errors.add("int_parsing", loc, "Input should be a valid integer, unable to parse string as an integer", input);
      return std::nullopt;
    }
    reading = *parsed;
  } else {
    (void)mode;
    errors.add("int_type", loc, "Input should be a valid integer", input);
    return std::nullopt;
  }
  if (reading.huge) {
    // The bounds go first so that the more useful error wins: with le = 100, the input
    // 100000000000000000000 is reported as less_than_equal. A huge value that keeps every bound is
    // still refused, for its size.
    if (!check_numeric_bounds(schema, *reading.huge, input, loc, errors)) return std::nullopt;
    errors.add("int_parsing_size", loc, "Unable to parse input string as an integer, exceeded maximum size", input);
    return std::nullopt;
  }
  if (!check_numeric_bounds(schema, static_cast<double>(*reading.value), input, loc, errors)) return std::nullopt;
  return boost::json::value(*reading.value);
}

// Whatever form the input has, the result is a double, so the integer 3 comes back as 3.0.
std::optional<boost::json::value> check_number(const Schema& schema, const boost::json::value& input,
                                               const boost::json::array& loc, ValidationErrors& errors) {
  double number = 0;
  if (input.is_int64()) {
    number = static_cast<double>(input.get_int64());
  } else if (input.is_uint64()) {
    number = static_cast<double>(input.get_uint64());
  } else if (input.is_double()) {
    number = input.get_double();
  } else if (input.is_string()) {
    std::string text(strip_ascii(std::string_view(input.get_string())));
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end pointer must reach the end of the text, or "1.5x" would be read as 1.5. A number
    // outside the range of a double, such as "1e400", sets ec and is reported here as well.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
      errors.add("float_parsing", loc, "Input should be a valid number, unable to parse string as a number", input);
      return std::nullopt;
    }
  } else {
    errors.add("float_type", loc, "Input should be a valid number", input);
    return std::nullopt;
  }
  // Needed for strings too, since from_chars reads "inf" and "nan" as numbers.
  if (!std::isfinite(number)) {
    errors.add("finite_number", loc, "Input should be a finite number", input);
    return std::nullopt;
  }
  if (!check_numeric_bounds(schema, number, input, loc, errors)) return std::nullopt;
  return boost::json::value(number);
}

// Numbers count only when they equal 0 or 1, so 1.0 is true and 2 is an error. Strings are
// compared without regard to case but not stripped, so "Yes" is true and " yes" is refused.
std::optional<boost::json::value> check_boolean(const boost::json::value& input, const boost::json::array& loc,
                                                ValidationErrors& errors) {
  if (input.is_bool()) return input;
  if (input.is_int64() || input.is_uint64() || input.is_double()) {
    double number = input.is_int64()    ? static_cast<double>(input.get_int64())
                    : input.is_uint64() ? static_cast<double>(input.get_uint64())
                                        : input.get_double();
    if (number == 0) return boost::json::value(false);
    if (number == 1) return boost::json::value(true);
    errors.add("bool_parsing", loc, "Input should be a valid boolean, unable to interpret input", input);
    return std::nullopt;
  }
  if (input.is_string()) {
    std::string text(input.get_string());
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto word : {"true", "1", "yes", "on", "t", "y"}) {
      if (text == word) return boost::json::value(true);
    }
    for (auto word : {"false", "0", "no", "off", "f", "n"}) {
      if (text == word) return boost::json::value(false);
    }
    errors.add("bool_parsing", loc, "Input should be a valid boolean, unable to interpret input", input);
    return std::nullopt;
  }
  errors.add("bool_type", loc, "Input should be a valid boolean", input);
  return std::nullopt;
}

// Joins the quoted values for a message: a, b and c become 'a', 'b' or 'c'. A single value stands
// alone, and an empty list gives an empty text.
std::string expected_members(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += (i + 1 == values.size()) ? " or " : ", ";
    text += "'" + values[i] + "'";
  }
  return text;
}

std::optional<boost::json::value> check_string(const Schema& schema, const boost::json::value& input,
                                               const boost::json::array& loc, ValidationErrors& errors) {
  if (!input.is_string()) {
    errors.add("string_type", loc, "Input should be a valid string", input);
    return std::nullopt;
  }
  std::string_view text(input.get_string());
  // A schema with literals is decided here alone: the length, pattern and control character rules
  // below are not applied to it.
  if (!schema.literals.empty()) {
    for (const auto& literal : schema.literals) {
      if (literal == text) return input;
    }
    std::string expected = expected_members(schema.literals);
    errors.add("literal_error", loc, "Input should be " + expected, input, {{"expected", expected}});
    return std::nullopt;
  }
  // The limits apply to the count from code_point_count, not to the number of bytes, so multi-byte
  // characters do not use up the length faster.
  std::size_t length = arborel::code_point_count(text);
  if (schema.min_length && length < *schema.min_length) {
    errors.add("string_too_short", loc, "String should have at least " + plural(*schema.min_length, "character"), input,
               {{"min_length", *schema.min_length}});
    return std::nullopt;
  }
  if (schema.max_length && length > *schema.max_length) {
    errors.add("string_too_long", loc, "String should have at most " + plural(*schema.max_length, "character"), input,
               {{"max_length", *schema.max_length}});
    return std::nullopt;
  }
  // regex stays null until set_pattern is called, and then no pattern is tested.
  if (schema.regex && !schema.regex->search(text)) {
    errors.add("string_pattern_mismatch", loc, "String should match pattern '" + schema.pattern + "'", input,
               {{"pattern", schema.pattern}});
    return std::nullopt;
  }
  // Bytes of multi-byte UTF-8 sequences are never below 0x80: a byte test
  // finds every C0 character.
  bool control = std::any_of(text.begin(), text.end(), [&](char byte) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control character
    // without this cast.
    auto code = static_cast<unsigned char>(byte);
    // Tab is accepted in any string, line feed and carriage return only when schema.lines is set.
    return code < 0x20 && code != '\t' && !(schema.lines && (code == '\n' || code == '\r'));
  });
  if (control) {
    errors.add("string_control_character", loc,
               schema.lines ? "String should have no control character but tab and line breaks"
                            : "String should have no control character but tab",
               input);
    return std::nullopt;
  }
  return input;
}

}  // namespace

// The value is held as a double in both cases; the flag decides whether the error context shows 5
// or 5.0.
boost::json::value Bound::json() const {
  if (integral) return boost::json::value(static_cast<std::int64_t>(value));
  return boost::json::value(value);
}

// loc and input are copied into the item, so the caller may change or drop its own afterwards.
void ValidationErrors::add(std::string_view type, const boost::json::array& loc, std::string_view message,
                           const boost::json::value& input, boost::json::object context) {
  boost::json::object item;
  item["type"] = type;
  item["loc"] = loc;
  item["msg"] = message;
  item["input"] = input;
  // The key is left out when there is no context, rather than sent as an empty object.
  if (!context.empty()) item["ctx"] = std::move(context);
  items_.push_back(std::move(item));
}

std::optional<boost::json::value> check_scalar(const Schema& schema, const boost::json::value& input,
                                               const boost::json::array& loc, ValidationErrors& errors,
                                               InputMode mode) {
  switch (schema.kind) {
    case Kind::STRING:
      return check_string(schema, input, loc, errors);
    case Kind::INTEGER:
      return check_integer(schema, input, loc, errors, mode);
    case Kind::NUMBER:
      return check_number(schema, input, loc, errors);
    case Kind::BOOLEAN:
      return check_boolean(input, loc, errors);
    // The comparison is exact, including case. An input that is not a string falls through to the
    // same error as an unknown value.
    case Kind::ENUMERATION: {
      if (input.is_string()) {
        std::string_view text(input.get_string());
        for (const auto& value : schema.enum_values) {
          if (value == text) return input;
        }
      }
      std::string expected = expected_members(schema.enum_values);
      errors.add("enum", loc, "Input should be " + expected, input, {{"expected", expected}});
      return std::nullopt;
    }
    // Kinds without a case above pass unchanged and unchecked.
    default:
      return input;
  }
}

// Both limits are inclusive: with max_length 3, a count of 3 passes and 4 gives "at most 3 items
// after validation, not 4". The count is the caller's and is not compared with input.
bool check_list_length(const Schema& schema, const boost::json::value& input, std::size_t count,
                       const boost::json::array& loc, ValidationErrors& errors) {
  if (schema.min_length && count < *schema.min_length) {
    errors.add("too_short", loc,
               "List should have at least " + plural(*schema.min_length, "item") + " after validation, not " +
                   std::to_string(count),
               input, {{"field_type", "List"}, {"min_length", *schema.min_length}, {"actual_length", count}});
    return false;
  }
  if (schema.max_length && count > *schema.max_length) {
    errors.add("too_long", loc,
               "List should have at most " + plural(*schema.max_length, "item") + " after validation, not " +
                   std::to_string(count),
               input, {{"field_type", "List"}, {"max_length", *schema.max_length}, {"actual_length", count}});
    return false;
  }
  return true;
}

void add_type_error(const Schema& schema, const boost::json::value& input, const boost::json::array& loc,
                    ValidationErrors& errors) {
  switch (schema.kind) {
    case Kind::MODEL:
      errors.add("model_attributes_type", loc, "Input should be a valid dictionary or object to extract fields from",
                 input);
      break;
    case Kind::LIST:
      errors.add("list_type", loc, "Input should be a valid list", input);
      break;
    case Kind::MAP:
      errors.add("dict_type", loc, "Input should be a valid dictionary", input);
      break;
    default:
      // The scalar checkers already know their own type errors, so the check is run for its error
      // and its result dropped. An input that fits the schema adds nothing.
      check_scalar(schema, input, loc, errors, InputMode::JSON);
      break;
  }
}

void set_pattern(Schema& schema, std::string pattern) {
  // Compiled before the text is moved away, as the regex needs it. If the construction throws, the
  // schema keeps its earlier regex and pattern, so the two still belong together.
  schema.regex = std::make_shared<const arborel::Regex>(pattern);
  schema.pattern = std::move(pattern);
}

// Works on a copy so that siblings can start from the same loc: ["body"] with "name" gives
// ["body", "name"] and leaves ["body"] as it was.
boost::json::array extend(const boost::json::array& loc, boost::json::value key) {
  boost::json::array result = loc;
  result.push_back(std::move(key));
  return result;
}

}  // namespace arborel::web
