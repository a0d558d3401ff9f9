/*
 * Reduces a place text to its storage key in a fixed sequence: white space first, then the
 * separators at both ends, then case and marks. Collapsing first lets the trimming look for the
 * plain space alone.
 */
#include "arborel/domain/place.hpp"

#include "arborel/base/text.hpp"
#include "arborel/base/unicode_folding.hpp"

namespace arborel::domain {

namespace {

// Valid UTF-8 with white space runs made one space; `text` may hold invalid
// bytes, which become U+FFFD.
std::string collapse_white_space(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool in_space = false;
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point = next_code_point(text, position);
    if (is_white_space(code_point)) {
      in_space = true;
      continue;
    }
    // A run is written only when a character follows it, and never at the start: "  a   b" gives
    // "a b".
    if (in_space && !result.empty()) result += ' ';
    in_space = false;
    append_utf8(result, code_point);
  }
  if (in_space && !result.empty()) result += ' ';
  return result;
}

std::string_view trim_separators(std::string_view text) {
  constexpr std::string_view SEPARATORS = " ,;";
  auto first = text.find_first_not_of(SEPARATORS);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(SEPARATORS);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string place_key(std::string_view text) {
  // Kept in a named variable because trim_separators returns a view into it.
  std::string collapsed = collapse_white_space(text);
  return strip_marks(case_fold(trim_separators(collapsed)));
}

}  // namespace arborel::domain
