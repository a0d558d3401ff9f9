// Validation of request values against declared constraints, with the
// conventional list of error items:
//   {"type": "string_too_long", "loc": ["body", "name"],
//    "msg": "String should have at most 100 characters", "input": "...",
//    "ctx": {"max_length": 100}}
// `loc` starts with "path", "query" or "body"; list indexes are integers;
// "ctx" is present only when the error has a bound or an expected value.
//
// Conversions (decided once, here):
//  - integer: a JSON integer; a float with no fraction; a text of decimal
//    digits (blanks around it allowed, a fraction of zeros allowed). A bool
//    is refused. A value beyond the 64-bit range is a bound error when the
//    field has that bound, else "int_parsing_size".
//  - number: a JSON number or a numeric text; a bool is refused.
//  - boolean: true/false; 0/1; the texts true/false, 1/0, yes/no, on/off,
//    t/f, y/n in any letter case.
//  - text: only a JSON string (a number is refused); never trimmed; lengths
//    counted in code points. C0 control characters are refused
//    ("string_control_character"), but for tab everywhere and line feed and
//    carriage return in a text that holds lines (Schema::lines).
//  - enumeration: exactly one of the member texts.
// Query, path and form values arrive as text and go through the same rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace arborel {
class Regex;
}

namespace arborel::web {

class ModelInfo;

// The list of error items of one request. Not thread-safe; one per request.
class ValidationErrors {
 public:
  void add(std::string_view type, const boost::json::array& loc, std::string_view message,
           const boost::json::value& input, boost::json::object context = {});
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const boost::json::array& items() const { return items_; }

 private:
  boost::json::array items_;
};

// Where a value comes from: JSON keeps its types; TEXT values (query, path,
// form fields) are strings to be converted.
enum class InputMode { JSON, TEXT };

enum class Kind { ANY, STRING, INTEGER, NUMBER, BOOLEAN, ENUMERATION, MODEL, LIST, MAP, FILE };

// A numeric bound, kept with its written type so that messages and the API
// description say 9999 for an integer bound and 0.5 for a float bound.
struct Bound {
  double value = 0;
  bool integral = true;
  boost::json::value json() const;
};

// The declared shape and constraints of one value. Built once at declaration
// time and immutable afterwards; safe to share between threads.
struct Schema {
  Kind kind = Kind::ANY;
  bool nullable = false;
  // Text: length in code points. List: number of items.
  std::optional<std::size_t> min_length;
  std::optional<std::size_t> max_length;
  std::optional<Bound> ge, le, gt, lt;
  // Matched as a search, like the pattern of the API description (anchor it
  // with ^ and $ to constrain the whole text).
  std::string pattern;
  std::shared_ptr<const arborel::Regex> regex;
  std::string enum_name;
  std::vector<std::string> enum_values;
  // The enumeration's own description (its traits' DESCRIPTION), published
  // with its component.
  std::string enum_description;
  // Text: the only texts accepted, when not empty (compared exactly).
  std::vector<std::string> literals;
  // Text: line feeds and carriage returns are accepted (a text that holds
  // lines, or whose white space is collapsed before it is kept).
  bool lines = false;
  std::shared_ptr<Schema> items;          // LIST and MAP values
  const ModelInfo& (*model)() = nullptr;  // MODEL
  std::string description;
  std::string title;
  std::string format;  // e.g. "binary" for files
};

// Checks a scalar `input` (STRING, INTEGER, NUMBER, BOOLEAN, ENUMERATION,
// ANY) against `schema`, adding errors at `loc`. Returns the converted value
// (a string, an int64, a double or a bool) or nothing when it failed. Null is
// refused here; the caller handles nullable values first.
std::optional<boost::json::value> check_scalar(const Schema& schema, const boost::json::value& input,
                                               const boost::json::array& loc, ValidationErrors& errors, InputMode mode);

// Checks the number of items of a list against the schema's bounds.
bool check_list_length(const Schema& schema, const boost::json::value& input, std::size_t count,
                       const boost::json::array& loc, ValidationErrors& errors);

// Adds the error for a value of the wrong kind (null included) for `schema`.
void add_type_error(const Schema& schema, const boost::json::value& input, const boost::json::array& loc,
                    ValidationErrors& errors);

// Sets the compiled pattern of `schema`. Throws std::logic_error for a bad one.
void set_pattern(Schema& schema, std::string pattern);

// `loc` followed by `key`.
boost::json::array extend(const boost::json::array& loc, boost::json::value key);

}  // namespace arborel::web
