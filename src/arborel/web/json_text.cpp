#include "arborel/web/json_text.hpp"

#include <charconv>
#include <cmath>

namespace arborel::web {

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

// Appends the valid sequence at `position`, or U+FFFD for one invalid byte,
// and returns the position after what was read.
std::size_t append_repaired(std::string& out, std::string_view text, std::size_t position) {
  std::size_t length = valid_sequence(text, position);
  if (length == 0) {
    out += "\xEF\xBF\xBD";
    return position + 1;
  }
  out.append(text.substr(position, length));
  return position + length;
}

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
      if (position == text.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(text[position]);
    if (c >= 0x80) {
      position = append_repaired(out, text, position);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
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

void write_double(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <typename Integer>
void write_integer(std::string& out, Integer number) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

void write_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64:
      write_integer(out, value.get_int64());
      break;
    case boost::json::kind::uint64:
      write_integer(out, value.get_uint64());
      break;
    case boost::json::kind::double_: write_double(out, value.get_double()); break;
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
  out.reserve(256);
  write_value(out, value);
  return out;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) position = append_repaired(out, text, position);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t length = valid_sequence(text, position);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

}  // namespace arborel::web
