/*
 * Maps case and classifies characters with no state kept between calls. Both case functions change
 * ASCII text byte by byte in a copy and hand all other text to one helper, which goes from UTF-8
 * to UTF-16, through the ICU mapping they pass in, and back. The character tests likewise answer
 * for ASCII by plain comparisons before asking ICU.
 */
#include "arborel/base/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <vector>

#include "arborel/base/text.hpp"

namespace arborel {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU maps UTF-16; the round trip goes through it. Invalid UTF-8 is read as
// U+FFFD by the conversion.
std::string map_case(std::string_view text, CaseMapping mapping) {
  // One UTF-16 unit per input byte is enough: é takes two bytes and gives one unit, a four-byte
  // sequence gives two.
  std::vector<UChar> source(text.size() + 1);
  int32_t source_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &source_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  // A full mapping at most triples the length of a UTF-16 text.
  std::vector<UChar> mapped(static_cast<std::size_t>(source_length) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t mapped_length =
      mapping(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(), source_length, "", &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  // A UTF-16 unit gives at most three bytes of UTF-8, and a surrogate pair four for its two units,
  // so the buffer suffices; the final resize cuts it to the length written.
  std::string result(static_cast<std::size_t>(mapped_length) * 3, '\0');
  int32_t result_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &result_length, mapped.data(), mapped_length,
              &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  result.resize(static_cast<std::size_t>(result_length));
  return result;
}

}  // namespace

std::string full_upper_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  }
  return map_case(text, u_strToUpper);
}

std::string full_lower_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
  }
  return map_case(text, u_strToLower);
}

std::optional<int> decimal_digit_value(char32_t code_point) {
  if (code_point >= '0' && code_point <= '9') return static_cast<int>(code_point - '0');
  if (code_point < 0x80) return std::nullopt;
  auto c = static_cast<UChar32>(code_point);
  // The category decides, not the look: U+0665 gives 5, while the superscript two U+00B2 is no
  // decimal digit and gives nothing.
  if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
  return u_charDigitValue(c);
}

bool is_word_character(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= '0' && code_point <= '9') || (code_point >= 'A' && code_point <= 'Z') ||
           (code_point >= 'a' && code_point <= 'z') || code_point == '_';
  }
  auto c = static_cast<UChar32>(code_point);
  auto type = u_charType(c);
  // u_isalpha accepts letters only, so Ⅷ (a letter number) and ½ (another kind of number) pass by
  // the tests on their type.
  return u_isalpha(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace arborel
