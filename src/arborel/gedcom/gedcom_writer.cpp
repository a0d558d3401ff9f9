#include "arborel/gedcom/gedcom_writer.hpp"

#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"

namespace arborel::gedcom {

namespace {

using domain::DateQualifier;
using domain::PartialDate;

// The line breaks of the GEDCOM reader; CR LF counts as one.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// `text` without trailing white space.
std::string_view without_trailing_space(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(0, end);
}

// True when `value` is written whole on its head line: valid UTF-8 of at most
// MAXIMUM_VALUE_LENGTH code points without any line break. Most values are.
bool is_single_piece(std::string_view value) {
  if (value.size() > 4 * MAXIMUM_VALUE_LENGTH) return false;
  std::size_t count = 0;
  for (std::size_t position = 0; position < value.size(); ++count) {
    unsigned char byte = static_cast<unsigned char>(value[position]);
    if (byte < 0x80) {
      if (byte == '\n' || byte == '\r' || byte == 0x0B || byte == 0x0C || (byte >= 0x1C && byte <= 0x1E)) return false;
      ++position;
      continue;
    }
    std::size_t start = position;
    char32_t c = next_code_point(value, position);
    if (is_line_break(c)) return false;
    if (c == 0xFFFD && value.substr(start, position - start) != "\xEF\xBF\xBD") return false;  // invalid bytes
  }
  return count <= MAXIMUM_VALUE_LENGTH;
}

std::string plain_date(const PartialDate& date) {
  std::string out;
  if (date.day() && date.month()) {
    int day = *date.day();
    out += static_cast<char>('0' + day / 10);
    out += static_cast<char>('0' + day % 10);
    out += ' ';
  }
  if (date.month()) {
    out += MONTH_NAMES[static_cast<std::size_t>(*date.month() - 1)];
    out += ' ';
  }
  out += std::to_string(date.year());
  return out;
}

}  // namespace

std::string_view qualifier_prefix(DateQualifier qualifier) {
  switch (qualifier.value()) {
    case DateQualifier::ABOUT:
      return "ABT ";
    case DateQualifier::BEFORE:
      return "BEF ";
    case DateQualifier::AFTER:
      return "AFT ";
    case DateQualifier::ESTIMATED:
      return "EST ";
    case DateQualifier::CALCULATED:
      return "CAL ";
    default:
      return "";
  }
}

std::vector<std::vector<std::string>> value_pieces(std::string_view value, std::size_t maximum) {
  std::string text = repair_utf8(value);
  std::vector<std::vector<std::string>> lines(1);
  std::size_t line_start = 0;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    char32_t c = next_code_point(text, position);
    if (!is_line_break(c)) continue;
    for (auto piece : value_line_pieces(std::string_view(text).substr(line_start, start - line_start), maximum)) {
      lines.back().emplace_back(piece);
    }
    if (c == U'\r' && position < text.size() && text[position] == '\n') ++position;
    line_start = position;
    lines.emplace_back();
  }
  for (auto piece : value_line_pieces(std::string_view(text).substr(line_start), maximum)) {
    lines.back().emplace_back(piece);
  }
  return lines;
}

void GedcomWriter::append(std::string_view line) {
  std::size_t copied = 0;
  for (std::size_t position = 0; position < line.size(); ++position) {
    auto byte = static_cast<unsigned char>(line[position]);
    if (byte >= 0x20) continue;
    text_.append(line.substr(copied, position - copied));
    text_ += byte == '\t' ? std::string_view(" ") : std::string_view("\xEF\xBF\xBD");
    copied = position + 1;
  }
  text_.append(line.substr(copied));
  text_ += "\r\n";
}

void GedcomWriter::line(int level, std::string_view tag, std::optional<std::string_view> value,
                        std::optional<std::string_view> xref) {
  std::string head = std::to_string(level) + ' ';
  if (xref && !xref->empty()) {
    head += repair_utf8(*xref);
    head += ' ';
  }
  head += tag;
  if (!value || value->empty()) {
    append(head);
    return;
  }
  if (is_single_piece(*value)) {
    head += ' ';
    head += *value;
    append(head);
    return;
  }
  auto text_lines = value_pieces(*value, MAXIMUM_VALUE_LENGTH);
  const std::string continuation = std::to_string(level + 1);
  for (std::size_t line_index = 0; line_index < text_lines.size(); ++line_index) {
    const auto& pieces = text_lines[line_index];
    for (std::size_t piece_index = 0; piece_index < pieces.size(); ++piece_index) {
      const std::string& piece = pieces[piece_index];
      if (line_index == 0 && piece_index == 0) {
        head += ' ';
        head += piece;
        append(head);
        continue;
      }
      std::string line = continuation;
      line += piece_index == 0 ? " CONT " : " CONC ";
      line += piece;
      // A piece of white space alone inside a line comes from a run longer
      // than a piece: stripping it would lose the whole piece.
      bool inner_white_piece =
          piece_index > 0 && piece_index + 1 < pieces.size() && !piece.empty() && without_trailing_space(piece).empty();
      append(inner_white_piece ? std::string_view(line) : without_trailing_space(line));
    }
  }
}

bool GedcomWriter::event(int level, std::string_view tag, const domain::LifeEvent& event, bool mark_if_empty,
                         std::optional<std::string_view> kept_text) {
  if (event.is_empty() && (!kept_text || kept_text->empty())) {
    if (mark_if_empty) line(level, tag, "Y");
    return mark_if_empty;
  }
  line(level, tag);
  facts(level + 1, event);
  kept(level + 1, kept_text);
  return true;
}

void GedcomWriter::facts(int level, const domain::LifeEvent& event) {
  if (event.date()) line(level, "DATE", format_date(*event.date()));
  if (event.place() && !event.place()->empty()) line(level, "PLAC", *event.place());
  if (event.source() && !event.source()->empty()) line(level, "SOUR", *event.source());
}

void GedcomWriter::kept(int level, std::optional<std::string_view> text) {
  if (!text || text->empty()) return;
  auto nodes = parse_gedcom(repair_utf8(*text));
  for (const auto& line : serialize_nodes(nodes, level)) append(line);
}

std::string GedcomWriter::text() const { return text_.empty() ? std::string("\r\n") : text_; }

std::vector<std::string> GedcomWriter::lines() const {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text_.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.emplace_back(text_, start, end - start);
  }
  return lines;
}

std::string format_date(const PartialDate& date, bool with_qualifier) {
  std::string bare = plain_date(date);
  if (!with_qualifier) return bare;
  auto second = date.second();
  if (date.qualifier() == DateQualifier::BETWEEN && second) return "BET " + bare + " AND " + plain_date(*second);
  if (date.qualifier() == DateQualifier::OR && second) {
    return "INT " + bare + " (" + bare + " ou " + plain_date(*second) + ")";
  }
  return std::string(qualifier_prefix(date.qualifier())) + bare;
}

std::optional<std::string> format_period(const std::optional<PartialDate>& start,
                                         const std::optional<PartialDate>& end) {
  if (!start && !end) return std::nullopt;
  if (!start) return "TO " + format_date(*end, false);
  if (!end) return format_date(*start);
  return "FROM " + format_date(*start, false) + " TO " + format_date(*end, false);
}

}  // namespace arborel::gedcom
