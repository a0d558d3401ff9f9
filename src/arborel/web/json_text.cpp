#include "arborel/web/json_text.hpp"

#include <charconv>
#include <cmath>

#include "arborel/base/text.hpp"

namespace arborel::web {

namespace {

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
      position = append_repaired_utf8(out, text, position);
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

}  // namespace arborel::web
