#include "arborel/base/text.hpp"

#include <cstdint>
#include <cstring>

#include <utf8proc.h>

#include <cstdio>

namespace arborel {

namespace {

// Length of the valid UTF-8 sequence starting at `position`, or 0.
std::size_t valid_sequence(std::string_view text, std::size_t position) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(position);
  if (first < 0x80) return 1;
  std::size_t length = 0;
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
  if (position + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(position + i);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// Appends the valid sequence at `position`, or U+FFFD for one invalid byte,
// and returns the position after what was read.
std::size_t append_repaired_utf8(std::string& out, std::string_view text, std::size_t position) {
  std::size_t length = valid_sequence(text, position);
  if (length == 0) {
    out += "\xEF\xBF\xBD";
    return position + 1;
  }
  out.append(text.substr(position, length));
  return position + length;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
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
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next_code_point(std::string_view text, std::size_t& position) {
  utf8proc_int32_t code_point = 0;
  auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + position),
                                 static_cast<utf8proc_ssize_t>(text.size() - position), &code_point);
  if (length <= 0) {
    position += 1;
    return 0xFFFD;
  }
  position += static_cast<std::size_t>(length);
  return static_cast<char32_t>(code_point);
}

void append_utf8(std::string& out, char32_t code_point) {
  utf8proc_uint8_t buffer[4];
  auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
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
    begin = position;
  }
  // Find the end of the last code point that is not white space.
  end = begin;
  for (std::size_t position = begin; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (auto word : split_words(text)) {
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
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
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    auto c = next_code_point(text, position);
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t position = 0; position < text.size(); ++count) next_code_point(text, position);
  return count;
}

namespace {

bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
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

}  // namespace arborel
