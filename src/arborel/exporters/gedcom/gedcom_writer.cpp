/*
 * Turns values, dates and events into GEDCOM lines and gathers them in `lines_`, one string per
 * line without its ending. `line` cuts a long or multi-line value with `value_pieces` and writes
 * the rest as CONT and CONC lines one level deeper; `event` builds on it through `facts` and
 * `kept`. Nesting exists only in the level numbers and the order of the calls, so the details of a
 * line have to follow it before a line of the same or a lower level is written. `text` joins what
 * has gathered so far and leaves it in place.
 */
#include "arborel/exporters/gedcom/gedcom_writer.hpp"

#include "arborel/base/text.hpp"
#include "arborel/importers/gedcom/gedcom_lines.hpp"

namespace arborel::exporters::gedcom {

namespace {

using domain::DateQualifier;
using domain::PartialDate;

// The line breaks of the GEDCOM reader; CR LF counts as one.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// `text` without trailing white space.
std::string_view without_trailing_space(std::string_view text) {
  // `end` is the byte offset just after the last code point that is not white space; it stays 0
  // for text that is all white, which gives an empty result.
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(0, end);
}

// One text line cut into pieces: at most `maximum` code points each, a cut
// that would leave white space at the end of a piece moved back before it.
void cut_line(std::string_view line, std::size_t maximum, std::vector<std::string>& pieces) {
  // An empty line still yields one empty piece, so a blank line inside a value becomes a bare CONT
  // instead of vanishing.
  if (line.empty()) {
    pieces.emplace_back();
    return;
  }
  std::size_t start = 0;
  // Each pass has to move `start` forward, so `maximum` must be at least 1.
  while (start < line.size()) {
    std::size_t position = start;
    std::size_t count = 0;
    std::size_t last_solid_end = std::string_view::npos;  // end of the last code point that is not white space
    while (position < line.size() && count < maximum) {
      bool white = is_white_space(next_code_point(line, position));
      ++count;
      if (!white) last_solid_end = position;
    }
    std::size_t end = position;
    // With a maximum of 5, "abcd efg" is first read up to offset 5, after the space; the cut moves
    // back to 4 and gives "abcd" and " efg". The space then opens the next piece, where the
    // trimming of line ends cannot reach it. A window of nothing but white space has no such place
    // and is cut at the maximum.
    if (end < line.size() && last_solid_end != std::string_view::npos) end = last_solid_end;
    pieces.emplace_back(line.substr(start, end - start));
    start = end;
  }
}

// A day is written only together with its month, in two digits: day 5 gives "05 ". The month is
// counted from 1, hence the minus one into the name table.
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

// The prefixes carry their own trailing space. BETWEEN and OR need a second date, so `format_date`
// handles them before it comes here; without one they fall to the empty prefix and a plain date.
std::string_view qualifier_prefix(DateQualifier qualifier) {
  switch (qualifier.value()) {
    case DateQualifier::ABOUT: return "ABT ";
    case DateQualifier::BEFORE: return "BEF ";
    case DateQualifier::AFTER: return "AFT ";
    case DateQualifier::ESTIMATED: return "EST ";
    case DateQualifier::CALCULATED: return "CAL ";
    default: return "";
  }
}

// The outer vector has one entry per text line, the inner one the pieces of that line, and both
// have at least one element. "a\r\nb" gives {"a"} and {"b"}; a value that ends with a line break
// gets a last, empty line.
std::vector<std::vector<std::string>> value_pieces(std::string_view value, std::size_t maximum) {
  std::string text = repair_utf8(value);
  std::vector<std::vector<std::string>> lines(1);
  std::size_t line_start = 0;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    char32_t c = next_code_point(text, position);
    if (!is_line_break(c)) continue;
    cut_line(std::string_view(text).substr(line_start, start - line_start), maximum, lines.back());
    // `position` is already past the CR here; stepping over the LF too keeps the pair from
    // counting as two breaks.
    if (c == U'\r' && position < text.size() && text[position] == '\n') ++position;
    line_start = position;
    lines.emplace_back();
  }
  cut_line(std::string_view(text).substr(line_start), maximum, lines.back());
  return lines;
}

void GedcomWriter::line(int level, std::string_view tag, std::optional<std::string_view> value,
                        std::optional<std::string_view> xref) {
  // The level, the optional reference and the tag are shared by both outcomes: an absent or empty
  // value leaves them as the whole line.
  std::string head = std::to_string(level) + ' ';
  if (xref && !xref->empty()) {
    head += repair_utf8(*xref);
    head += ' ';
  }
  head += tag;
  if (!value || value->empty()) {
    lines_.push_back(std::move(head));
    return;
  }
  auto text_lines = value_pieces(*value, MAXIMUM_VALUE_LENGTH);
  const std::string continuation = std::to_string(level + 1);
  for (std::size_t line_index = 0; line_index < text_lines.size(); ++line_index) {
    const auto& pieces = text_lines[line_index];
    for (std::size_t piece_index = 0; piece_index < pieces.size(); ++piece_index) {
      const std::string& piece = pieces[piece_index];
      if (line_index == 0 && piece_index == 0) {
        lines_.push_back(head + ' ' + piece);
        continue;
      }
      // The first piece of a further text line starts with CONT, which restores the line break;
      // the other pieces use CONC, which joins without one. At level 1, NOTE with "a\nb" gives "1
      // NOTE a" and "2 CONT b".
      std::string line = continuation + (piece_index == 0 ? " CONT " : " CONC ") + piece;
      lines_.emplace_back(without_trailing_space(line));
    }
  }
}

bool GedcomWriter::event(int level, std::string_view tag, const domain::LifeEvent& event, bool mark_if_empty,
                         std::optional<std::string_view> kept_text) {
  // Kept lines alone are enough to write the event, as they need a parent line. The result tells
  // whether the tag was written, so that a caller knows if it can hang more details below it.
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
  // The kept text is parsed and written again rather than copied, so that its levels start at
  // `level` wherever it is placed.
  auto nodes = importers::gedcom::parse_gedcom(repair_utf8(*text));
  for (auto& written : importers::gedcom::serialize_nodes(nodes, level)) lines_.push_back(std::move(written));
}

std::string GedcomWriter::text() const {
  // Two bytes per line for CR LF, and two more for the single line break given when there are no
  // lines.
  std::size_t size = 2;
  for (const auto& written : lines_) size += written.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& written : lines_) {
    out += written;
    out += "\r\n";
  }
  if (lines_.empty()) out += "\r\n";
  return out;
}

// Two dates give "BET 1900 AND 1910" for BETWEEN and "INT 1900 (1900 ou 1901)" for OR. Without the
// qualifier the second date is dropped as well, and only the first plain date remains.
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
  // Both ends give "FROM 1914 TO 1918" and an end alone "TO 1918", each with plain dates, since a
  // qualifier has no place inside a period. Only a start without an end keeps its qualifier.
  if (!start && !end) return std::nullopt;
  if (!start) return "TO " + format_date(*end, false);
  if (!end) return format_date(*start);
  return "FROM " + format_date(*start, false) + " TO " + format_date(*end, false);
}

}  // namespace arborel::exporters::gedcom
