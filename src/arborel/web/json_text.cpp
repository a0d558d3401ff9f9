/*
 * Turns a JSON tree into text in one depth-first walk: write_json owns the output string,
 * write_value calls itself for nested arrays and objects, and the helpers append to that same
 * string, so the order of the calls is the order of the text. The stack depth grows with the
 * nesting of the value.
 */
#include "arborel/web/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "arborel/base/text.hpp"

namespace arborel::web {

namespace {

// Alternates between copying a plain run and handling whatever stopped it. Bytes are tested as
// unsigned, since a char from 0x80 up may be negative.
void write_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t position = 0;
  while (position < text.size()) {
    // Copy the longest run that needs no escape and no check at once.
    std::size_t run = position;
    while (run < text.size()) {
      unsigned char plain = static_cast<unsigned char>(text[run]);
      if (plain < 0x20 || plain >= 0x80 || plain == '"' || plain == '\\') break;
      ++run;
    }
    if (run > position) {
      out.append(text.data() + position, run - position);
      position = run;
      // A run may reach the end of the text; without this exit the next read would go past it.
      if (position == text.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(text[position]);
    // The call appends to out itself and returns where to go on, so the ++position below must be
    // skipped.
    if (c >= 0x80) {
      position = append_repaired_utf8(out, text, position);
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++position;
  }
  out.push_back('"');
}

template <typename Integer>
void write_integer(std::string& out, Integer number) {
  // A 64-bit integer takes 20 characters at most, sign included, so the conversion cannot run out
  // of room.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

// The shortest digits that read back as the same double, laid out as the
// front end and the other tools of the profile expect them: positional from
// 1e-4 up to (not including) 1e16, always with a fraction ("90.0"), and
// scientific with a signed exponent of at least two digits beyond
// ("1e-05", "1.5e+16"). std::to_chars alone picks whichever layout is
// shorter, which writes 0.0001 as "1e-04" and 1e15 as "1e+15".
void write_double(std::string& out, double number) {
  // Must come first: JSON has no infinity or NaN, and their text has no 'e' to split at below.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[64];
  // The scientific form gives the shortest digits and the exponent apart, ready for either layout:
  // 90.0 arrives as "9e+01".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t mark = text.find('e');
  std::string_view mantissa = text.substr(0, mark);
  std::string_view exponent_text = text.substr(mark + 1);
  bool negative_exponent = exponent_text.front() == '-';
  int exponent = 0;
  // Starts after the sign because from_chars rejects a leading '+'; the sign is put back on the
  // next line.
  std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;
  // Taking the sign off the text rather than testing number < 0 keeps negative zero, written
  // "-0.0".
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += negative_exponent ? "e-" : "e+";
    if (std::abs(exponent) < 10) out.push_back('0');
    write_integer(out, std::abs(exponent));
  } else if (exponent < 0) {
    // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // Digits before the point: 90.0 has digit "9" and whole 2, so one zero is added, then ".0";
    // 123.45 has "12345" and whole 3, so the point falls after "123".
    auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole);
    }
  }
}

void write_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      write_integer(out, value.get_int64());
      break;
    case boost::json::kind::uint64:
      write_integer(out, value.get_uint64());
      break;
    case boost::json::kind::double_:
      write_double(out, value.get_double());
      break;
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      write_string(out, std::string_view(text.data(), text.size()));
      break;
    }
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      break;
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        // Keys get the same escaping and UTF-8 repair as string values.
        write_string(out, std::string_view(member.key().data(), member.key().size()));
        out.push_back(':');
        write_value(out, member.value());
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string write_json(const boost::json::value& value) {
  std::string out;
  // Only a starting capacity; longer text still grows the string.
  out.reserve(256);
  write_value(out, value);
  return out;
}

}  // namespace arborel::web
