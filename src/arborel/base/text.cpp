/*
 * Decodes, repairs, trims, splits, quotes and case-maps UTF-8 text by code points rather than
 * bytes. One strict decoder, valid_sequence, decides what is well formed; next_code_point builds
 * on it and reads an invalid byte as one U+FFFD, so loops over broken text still advance. The case
 * mappings with a pure ASCII shortcut leave other text to ICU, as strip_marks does. Invalid input
 * is repaired by lower_case and upper_case but refused by case_fold and strip_marks. The views
 * returned by trim, trim_end and split_words point into the caller's text and must not outlive it.
 */
#include "arborel/base/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace arborel {

namespace {

// Length of the valid UTF-8 sequence starting at `position`, or 0; the code
// point it encodes goes to `decoded`.
std::size_t valid_sequence(std::string_view text, std::size_t position, char32_t& decoded) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(position);
  if (first < 0x80) {
    decoded = first;
    return 1;
  }
  std::size_t length = 0;
  // The smallest code point that needs this length; anything below it is an overlong form. C0 AF,
  // for example, decodes to 0x2F, under the minimum of 0x80.
  char32_t minimum = 0;
  char32_t code = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = first & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this test keeps the loop below from
  // reading past the end.
  if (position + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(position + i);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC goes from 0x02 to 0x82 and then to 0x20AC,
    // the euro sign.
    code = (code << 6) | (next & 0x3F);
  }
  // Surrogates are refused here, although append_utf8 would write them: its output is therefore
  // not valid by itself for such input.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  decoded = code;
  return length;
}

std::size_t valid_sequence(std::string_view text, std::size_t position) {
  char32_t ignored = 0;
  return valid_sequence(text, position, ignored);
}

}  // namespace

// Appends the valid sequence at `position`, or U+FFFD for one invalid byte,
// and returns the position after what was read.
std::size_t append_repaired_utf8(std::string& out, std::string_view text, std::size_t position) {
  std::size_t length = valid_sequence(text, position);
  if (length == 0) {
    out += "\xEF\xBF\xBD";
    // Only one byte is skipped, so the next one gets its own chance to start a sequence: E2 82
    // followed by "a" gives two U+FFFD and then "a".
    return position + 1;
  }
  out.append(text.substr(position, length));
  return position + length;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  // Enough for valid text; each invalid byte grows to three, so a repaired text may need more.
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) position = append_repaired_utf8(out, text, position);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    // Eight ASCII bytes at a time: whole files are checked this way.
    if (position + 8 <= text.size()) {
      std::uint64_t block;
      std::memcpy(&block, text.data() + position, sizeof block);
      // The mask picks the high bit of each of the eight bytes, so byte order does not matter. A
      // block with a bit set has one sequence decoded below, and the next round tries a block
      // again from there.
      if ((block & 0x8080808080808080ULL) == 0) {
        position += 8;
        continue;
      }
    }
    std::size_t length = valid_sequence(text, position);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

bool is_white_space(char32_t c) {
  // Includes the separators U+001C to U+001F and the no-break spaces, but not the zero-width space
  // U+200B.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next_code_point(std::string_view text, std::size_t& position) {
  char32_t code_point = 0;
  // `position` must be below the size, as the first byte is read without a check.
  std::size_t length = valid_sequence(text, position, code_point);
  if (length == 0) {
    // A real U+FFFD in the text advances by three bytes and this one by one, which is how quoted
    // tells them apart.
    position += 1;
    return 0xFFFD;
  }
  position += length;
  return code_point;
}

// Surrogates are encoded like any other code point of their range; a value
// beyond U+10FFFF appends nothing.
void append_utf8(std::string& out, char32_t code_point) {
  auto add = [&out](char32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    add(code_point);
  } else if (code_point < 0x800) {
    // The lead byte carries the length mark and the top bits, the following bytes six bits each:
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    add(0xC0 | (code_point >> 6));
    add(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    add(0xE0 | (code_point >> 12));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x110000) {
    add(0xF0 | (code_point >> 18));
    add(0x80 | ((code_point >> 12) & 0x3F));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  }
}

std::string_view trim(std::string_view text) {
  // Most texts begin and end with a letter: an ASCII byte at each end that
  // is no white space settles it without decoding (an ASCII byte is always
  // a whole code point, even after broken UTF-8).
  const auto is_plain = [](char byte) {
    return static_cast<unsigned char>(byte) < 0x80 && !is_white_space(static_cast<unsigned char>(byte));
  };
  if (!text.empty() && is_plain(text.front()) && is_plain(text.back())) return text;
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Find the first code point that is not white space.
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    if (!is_white_space(next_code_point(text, position))) {
      begin = start;
      break;
    }
    // Moves past each white code point, so a text of white space alone leaves `begin` at its end
    // and the result empty.
    begin = position;
  }
  // Find the end of the last code point that is not white space.
  end = begin;
  for (std::size_t position = begin; position < text.size();) {
    // `end` moves only after a code point that is not white, so inner space is kept: for "a b " it
    // goes to 1, then to 3, and the last space is cut.
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (auto word : split_words(text)) {
    // Words are never empty, so `result` is empty only before the first one, and no space is put
    // at either end.
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

std::string_view trim_end(std::string_view text) {
  // Stays 0 when nothing but white space is found, which gives an empty view.
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means that no word is open. In " ab c" a word opens at 1 and closes at 3, and the next
  // opens at 4.
  std::size_t word_start = std::string_view::npos;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    bool white = is_white_space(next_code_point(text, position));
    if (white && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!white && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // An invalid byte counts as one code point, in step with the U+FFFD that repair_utf8 would put
  // there.
  for (std::size_t position = 0; position < text.size(); ++count) next_code_point(text, position);
  return count;
}

std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  for (std::size_t seen = 0; seen < count && position < text.size(); ++seen) next_code_point(text, position);
  // The cut falls between code points, never inside a valid sequence. A shorter text comes back
  // whole, and invalid bytes are copied as they are.
  return std::string(text.substr(0, position));
}

namespace {

bool is_printable(char32_t c) {
  // The plain space is the one space separator shown as itself; the others, such as U+00A0, are
  // escaped.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only where they save escaping: it's becomes "it's", but a text with
  // both kinds gets single quotes and a backslash before each single quote inside.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  char buffer[16];
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    char32_t c = next_code_point(text, position);
    if (c == 0xFFFD && position - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      // A byte that is no valid UTF-8: cite the byte itself.
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[start]));
      out += buffer;
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += quote;
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (is_printable(c)) {
      out.append(text.substr(start, position - start));
    } else if (c < 0x100) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 0x10000) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  out += quote;
  return out;
}

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

void check(UErrorCode status) {
  // ICU warnings are not failures and pass.
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

// ICU would read an ill-formed sequence as one U+FFFD; the system reads each
// invalid byte as one, as everywhere else.
std::string repaired(std::string_view text) { return is_valid_utf8(text) ? std::string(text) : repair_utf8(text); }

// For callers that compare or reduce texts: they throw on broken input rather than work on
// replacement characters.
void refuse_invalid(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::runtime_error("Invalid UTF-8 string");
}

using CaseMapping = void (*)(const char* locale, uint32_t options, icu::StringPiece source, icu::ByteSink& sink,
                             icu::Edits* edits, UErrorCode& status);

// The locale "" is the root: no Turkish dotless i, no Lithuanian dot.
std::string map_case(std::string_view text, CaseMapping mapping) {
  std::string source = repaired(text);
  std::string result;
  result.reserve(source.size());
  icu::StringByteSink<std::string> sink(&result);
  UErrorCode status = U_ZERO_ERROR;
  mapping("", 0, icu::StringPiece(source.data(), static_cast<int32_t>(source.size())), sink, nullptr, status);
  check(status);
  return result;
}

std::string ascii_mapped(std::string_view text, char first, char last, int shift) {
  std::string result(text);
  for (char& c : result) {
    // Both ranges in use lie within ASCII, so bytes of longer sequences would stay untouched. The
    // shift is 32 towards lower case and -32 towards upper case.
    if (c >= first && c <= last) c = static_cast<char>(c + shift);
  }
  return result;
}

std::string ascii_lower_case(std::string_view text) { return ascii_mapped(text, 'A', 'Z', 'a' - 'A'); }

}  // namespace

std::string lower_case(std::string_view text) {
  if (is_ascii(text)) return ascii_lower_case(text);
  // The full mapping can change the length: U+0130 becomes "i" followed by U+0307, three bytes
  // instead of two.
  return map_case(text, icu::CaseMap::utf8ToLower);
}

std::string upper_case(std::string_view text) {
  if (is_ascii(text)) return ascii_mapped(text, 'a', 'z', 'A' - 'a');
  // One letter may become several here too, as "ß" becomes "SS".
  return map_case(text, icu::CaseMap::utf8ToUpper);
}

std::string simple_lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    // Maps one code point to one without looking at its neighbours, so a capital sigma at the end
    // of a word becomes the ordinary small sigma, unlike in lower_case. Invalid bytes come out as
    // U+FFFD.
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(next_code_point(text, position)))));
  }
  return out;
}

std::string case_fold(std::string_view text) {
  refuse_invalid(text);
  if (is_ascii(text)) return ascii_lower_case(text);
  std::string result;
  result.reserve(text.size());
  icu::StringByteSink<std::string> sink(&result);
  UErrorCode status = U_ZERO_ERROR;
  // Folding serves comparison, not display: "ß" becomes "ss", so it equals a folded "SS".
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                         nullptr, status);
  check(status);
  return result;
}

std::string strip_marks(std::string_view text) {
  refuse_invalid(text);
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // The compatibility decomposition splits "é" into "e" and U+0301, and also turns the ligature
  // U+FB01 into "fi". ICU owns the instance; it must not be deleted.
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFKDInstance(status);
  check(status);
  std::string decomposed;
  icu::StringByteSink<std::string> sink(&decomposed);
  decomposition->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                               status);
  check(status);
  std::string result;
  result.reserve(decomposed.size());
  for (std::size_t position = 0; position < decomposed.size();) {
    std::size_t start = position;
    char32_t code_point = next_code_point(decomposed, position);
    // Marks with a combining class other than 0 are dropped; those of class 0 stay. What remains
    // is not composed again.
    if (u_getCombiningClass(static_cast<UChar32>(code_point)) == 0) {
      result.append(decomposed, start, position - start);
    }
  }
  return result;
}

std::optional<int> decimal_digit_value(char32_t code_point) {
  if (code_point >= '0' && code_point <= '9') return static_cast<int>(code_point - '0');
  if (code_point < 0x80) return std::nullopt;
  auto c = static_cast<UChar32>(code_point);
  // Only decimal digits pass: U+0663 gives 3, while the superscript U+00B2 is another kind of
  // number and gives nothing.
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
  // Takes other numbers such as U+00B2 as well, but not combining marks: in a decomposed "é" the
  // accent is no word character.
  return u_isalpha(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_letter_or_number(char32_t code_point) {
  // Tests the general category against all letter and number categories at once; unlike
  // is_word_character it refuses the underscore.
  return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace arborel
