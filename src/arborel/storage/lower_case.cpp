#include "arborel/storage/lower_case.hpp"

#include <utf8proc.h>

#include <vector>

#include "arborel/base/text.hpp"

namespace arborel::storage {
namespace {

constexpr char32_t CAPITAL_DOTTED_I = 0x0130;
constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t FINAL_SIGMA = 0x03C2;
constexpr char32_t COMBINING_DOT_ABOVE = 0x0307;

utf8proc_category_t category_of(char32_t c) {
  return static_cast<utf8proc_category_t>(utf8proc_category(static_cast<utf8proc_int32_t>(c)));
}

// Letters that have a case, or that another letter maps to by case.
bool is_cased(char32_t c) {
  auto category = category_of(c);
  if (category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT) {
    return true;
  }
  auto code = static_cast<utf8proc_int32_t>(c);
  return utf8proc_tolower(code) != code || utf8proc_toupper(code) != code;
}

// Characters skipped when looking for the cased letters around a sigma: marks,
// format characters, modifiers and the in-word punctuation.
bool is_case_ignorable(char32_t c) {
  switch (category_of(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case 0x00B7:
    case 0x0387:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// A capital sigma ends a word when a cased letter comes before it and none
// after it, case-ignorable characters skipped on both sides.
bool ends_word(const std::vector<char32_t>& code_points, std::size_t index) {
  bool cased_before = false;
  for (std::size_t j = index; j-- > 0;) {
    if (is_case_ignorable(code_points[j])) continue;
    cased_before = is_cased(code_points[j]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t k = index + 1; k < code_points.size(); ++k) {
    if (is_case_ignorable(code_points[k])) continue;
    return !is_cased(code_points[k]);
  }
  return true;
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::vector<char32_t> code_points;
  for (std::size_t position = 0; position < text.size();) {
    code_points.push_back(arborel::next_code_point(text, position));
  }
  std::string result;
  result.reserve(text.size());
  for (std::size_t index = 0; index < code_points.size(); ++index) {
    char32_t c = code_points[index];
    if (c == CAPITAL_DOTTED_I) {
      result += 'i';
      arborel::append_utf8(result, COMBINING_DOT_ABOVE);
    } else if (c == CAPITAL_SIGMA && ends_word(code_points, index)) {
      arborel::append_utf8(result, FINAL_SIGMA);
    } else {
      arborel::append_utf8(result, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return result;
}

}  // namespace arborel::storage
