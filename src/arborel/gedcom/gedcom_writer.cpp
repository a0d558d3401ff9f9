/*
 * Builds GEDCOM text in one growing buffer, `text_`, where each line goes through end_line, which
 * replaces control characters and adds CR LF. A value that fits is written on its head line; a
 * longer or broken one is cut by value_pieces into CONT and CONC lines one level deeper. Events
 * are written as a head line, then their facts, then the kept text. Kept text is copied line by
 * line when it already has the writer's form, and is otherwise parsed and serialized again. The
 * date functions produce the text of DATE lines and of periods.
 */
#include "arborel/gedcom/gedcom_writer.hpp"

#include <charconv>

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
  // `end` moves past each character that is not white space, so it stops after the last one: "a b
  // " gives 3, and white space alone gives 0.
  std::size_t end = 0;
  for (std::size_t position = 0; position < text.size();) {
    if (!is_white_space(next_code_point(text, position))) end = position;
  }
  return text.substr(0, end);
}

// True when `value` is written whole on its head line: valid UTF-8 of at most
// MAXIMUM_VALUE_LENGTH code points without any line break. Most values are.
bool is_single_piece(std::string_view value) {
  // UTF-8 spends at most four bytes on a code point, so a value above this size is surely too long
  // and need not be decoded.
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
    // The decoder gives U+FFFD for bytes it cannot read, but that character may also be truly
    // there as EF BF BD. Only the first case is refused, which sends the value to value_pieces for
    // repair.
    if (c == 0xFFFD && value.substr(start, position - start) != "\xEF\xBF\xBD") return false;  // invalid bytes
  }
  return count <= MAXIMUM_VALUE_LENGTH;
}

// True when no line of a kept text needs a reading to be written again:
// valid UTF-8 without any control character but the line feeds that part
// its lines, nor any other line break, and no empty line.
bool is_plain_kept_text(std::string_view text) {
  if (text.empty() || text.front() == '\n' || text.back() == '\n' || text.find("\n\n") != std::string_view::npos) {
    return false;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return false;
  }
  // The last three line breaks lie above ASCII, so they are searched by their bytes; in valid
  // UTF-8 such a match can only be the whole character.
  return is_valid_utf8(text) && text.find("\xC2\x85") == std::string_view::npos &&
         text.find("\xE2\x80\xA8") == std::string_view::npos && text.find("\xE2\x80\xA9") == std::string_view::npos;
}

bool is_upper_tag_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The views point into the kept text, and `xref` includes both "@" signs.
struct KeptLine {
  int level = 0;
  std::optional<std::string_view> xref;
  std::string_view tag;
  std::string_view value;
};

bool ends_in_white_space(std::string_view text) {
  // Steps back over continuation bytes to reach the first byte of the last character: for a
  // three-byte U+2003 at the end, two steps back, then one decoding forward.
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return false;
  std::size_t position = start - 1;
  return is_white_space(next_code_point(text, position));
}

// One line of a plain kept text when it is exactly what writing its node
// gives: "level [xref] TAG [value]" with an ASCII level without leading
// zero, single spaces, an upper-case tag other than CONC, a value short
// enough for one line, and no white space ending a CONT value; nothing
// otherwise.
std::optional<KeptLine> plain_kept_line(std::string_view line) {
  constexpr int DEEPEST = 9999;
  KeptLine parts;
  std::size_t position = 0;
  while (position < line.size() && line[position] >= '0' && line[position] <= '9') {
    // Refuses a second digit after 0, as in "01". The size is tested before the next digit is
    // added, so 99999 still passes and a sixth digit is refused, long before an int could
    // overflow.
    if ((position > 0 && parts.level == 0) || parts.level > DEEPEST) return std::nullopt;
    parts.level = parts.level * 10 + (line[position] - '0');
    ++position;
  }
  if (position == 0 || position >= line.size() || line[position] != ' ') return std::nullopt;
  ++position;
  if (position < line.size() && line[position] == '@') {
    // In "0 @I1@ INDI" the closing sign is at 5, so the cross reference is "@I1@" and the tag
    // starts at 7. An empty "@@" or a sign not followed by a space is refused.
    std::size_t close = line.find('@', position + 1);
    if (close == std::string_view::npos || close == position + 1 || close + 1 >= line.size() ||
        line[close + 1] != ' ') {
      return std::nullopt;
    }
    parts.xref = line.substr(position, close + 1 - position);
    position = close + 2;
  }
  std::size_t tag_begin = position;
  while (position < line.size() && is_upper_tag_byte(line[position])) ++position;
  parts.tag = line.substr(tag_begin, position - tag_begin);
  // CONC is left to the full reading because its text has to be merged into the value above and
  // cut again at the writer's own length.
  if (parts.tag.empty() || parts.tag == "CONC") return std::nullopt;
  if (position == line.size()) return parts;
  if (line[position] != ' ' || position + 1 == line.size()) return std::nullopt;
  parts.value = line.substr(position + 1);
  // Compares bytes with a limit in code points. That is strict but never too lax: 120 two-byte
  // letters are refused here and take the slower path, though they would fit on one line.
  if (parts.value.size() > MAXIMUM_SERIALIZED_VALUE) return std::nullopt;
  // A continuation line is written without the white space that ends it.
  if (parts.tag == "CONT" && ends_in_white_space(parts.value)) return std::nullopt;
  return parts;
}

std::string plain_date(const PartialDate& date) {
  std::string out;
  // A day without a month is left out, as it would mean nothing beside a bare year. Day 5 is
  // written "05".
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

// Each prefix ends in its own space, so format_date can join it directly to the date. Qualifiers
// without a case, BETWEEN and OR among them, give an empty prefix.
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

// One inner list per line of the value, holding its pieces: "a\r\nb" gives {"a"} and {"b"}, and a
// final break adds a line with one empty piece. Pieces are copied to strings because the repaired
// text they are cut from ends with this call.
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
    // Skips the LF of a CR LF, which would otherwise count as a second break and add an empty
    // line.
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
  std::size_t start = text_.size();
  text_.append(line);
  end_line(start);
}

// `start` is where the line begins in `text_`. A tab becomes a space and other bytes below 0x20
// become U+FFFD, so a CR LF in the buffer can only be a line's end, which lines() relies on.
void GedcomWriter::end_line(std::size_t start) {
  std::size_t position = start;
  while (position < text_.size() && static_cast<unsigned char>(text_[position]) >= 0x20) ++position;
  if (position < text_.size()) {
    // Rare: the line is written again from its first control character.
    std::string tail = text_.substr(position);
    text_.resize(position);
    for (char c : tail) {
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20) {
        text_ += c;
      } else {
        text_ += byte == '\t' ? std::string_view(" ") : std::string_view("\xEF\xBF\xBD");
      }
    }
  }
  text_ += "\r\n";
}

// Leaves the line open: the caller adds the value, if any, and must close it with end_line from
// the position where the head began.
void GedcomWriter::head(int level, std::string_view tag, std::optional<std::string_view> xref) {
  char digits[16];
  auto written = std::to_chars(digits, digits + sizeof digits, level);
  text_.append(digits, written.ptr);
  text_ += ' ';
  if (xref && !xref->empty()) {
    if (is_valid_utf8(*xref)) {
      text_ += *xref;
    } else {
      text_ += repair_utf8(*xref);
    }
    text_ += ' ';
  }
  text_ += tag;
}

void GedcomWriter::line(int level, std::string_view tag, std::optional<std::string_view> value,
                        std::optional<std::string_view> xref) {
  std::size_t start = text_.size();
  head(level, tag, xref);
  if (!value || value->empty()) {
    end_line(start);
    return;
  }
  if (is_single_piece(*value)) {
    text_ += ' ';
    text_ += *value;
    end_line(start);
    return;
  }
  // The head is already in the buffer, so the first piece completes it and the others become lines
  // of their own. At level 1, "ab\ncd" under NOTE gives "1 NOTE ab" and "2 CONT cd".
  auto text_lines = value_pieces(*value, MAXIMUM_VALUE_LENGTH);
  const std::string continuation = std::to_string(level + 1);
  for (std::size_t line_index = 0; line_index < text_lines.size(); ++line_index) {
    const auto& pieces = text_lines[line_index];
    for (std::size_t piece_index = 0; piece_index < pieces.size(); ++piece_index) {
      const std::string& piece = pieces[piece_index];
      if (line_index == 0 && piece_index == 0) {
        text_ += ' ';
        text_ += piece;
        end_line(start);
        continue;
      }
      std::string line = continuation;
      line += piece_index == 0 ? " CONT " : " CONC ";
      line += piece;
      // A piece of white space alone inside a line comes from a run longer
      // than a piece: stripping it would lose the whole piece.
      bool inner_white_piece =
          piece_index > 0 && piece_index + 1 < pieces.size() && !piece.empty() && without_trailing_space(piece).empty();
      // Stripping the whole line, not just the piece, also removes the space after the tag when
      // the piece is empty, so an empty line of the value is written as "2 CONT".
      append(inner_white_piece ? std::string_view(line) : without_trailing_space(line));
    }
  }
}

// The date is held by address, not copied, so the facts must not outlive the event's date.
EventFacts EventFacts::of(const domain::LifeEvent& event) {
  EventFacts facts{.date = event.date() ? &*event.date() : nullptr};
  if (event.place()) facts.place = *event.place();
  if (event.source()) facts.source = *event.source();
  return facts;
}

// An empty place or source counts as absent, in step with facts(), which writes no line for it.
bool EventFacts::is_empty() const { return !date && (!place || place->empty()) && (!source || source->empty()); }

bool GedcomWriter::event(int level, std::string_view tag, const domain::LifeEvent& event, bool mark_if_empty,
                         std::optional<std::string_view> kept_text) {
  // The parameter `event` hides the method of the same name, hence `this->`.
  return this->event(level, tag, EventFacts::of(event), mark_if_empty, kept_text);
}

bool GedcomWriter::event(int level, std::string_view tag, const EventFacts& event, bool mark_if_empty,
                         std::optional<std::string_view> kept_text) {
  // With nothing to tell, the event is either stated by "Y" alone, as in "1 DEAT Y", or not
  // written; the result says whether a line was added.
  if (event.is_empty() && (!kept_text || kept_text->empty())) {
    if (mark_if_empty) line(level, tag, "Y");
    return mark_if_empty;
  }
  line(level, tag);
  facts(level + 1, event);
  kept(level + 1, kept_text);
  return true;
}

void GedcomWriter::facts(int level, const domain::LifeEvent& event) { facts(level, EventFacts::of(event)); }

void GedcomWriter::facts(int level, const EventFacts& event) {
  if (event.date) line(level, "DATE", format_date(*event.date));
  if (event.place && !event.place->empty()) line(level, "PLAC", *event.place);
  if (event.source && !event.source->empty()) line(level, "SOUR", *event.source);
}

// All or nothing: at the first line that does not qualify, the buffer is cut back to its starting
// length, so that kept() can write the whole text the other way without doubling lines.
bool GedcomWriter::kept_as_written(int level, std::string_view text) {
  if (!is_plain_kept_text(text)) return false;
  const std::size_t start = text_.size();
  // Starting at -1 makes level 0 the only level accepted for the first line.
  int previous = -1;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = std::min(text.find('\n', begin), text.size());
    auto parts = plain_kept_line(text.substr(begin, end - begin));
    // A CONT line continues the value of the line above it only when that
    // line is the one it belongs to (one level up, no sub-line between).
    const bool continuation = parts && parts->tag == "CONT";
    // A level may rise by one at most. `previous` stays put across CONT lines, so "1 NOTE", "2
    // CONT", "2 CONT" passes, while a "2 CONT" after a "2 SOUR" is refused: it would have to be at
    // 3 to continue that line.
    if (!parts || parts->level > previous + 1 || (continuation && (parts->level != previous + 1 || parts->xref))) {
      text_.resize(start);
      return false;
    }
    if (!continuation) previous = parts->level;
    std::size_t line_start = text_.size();
    head(level + parts->level, parts->tag, parts->xref);
    if (!parts->value.empty()) {
      text_ += ' ';
      text_ += parts->value;
    }
    end_line(line_start);
    begin = end + 1;
  }
  return true;
}

void GedcomWriter::kept(int level, std::optional<std::string_view> text) {
  if (!text || text->empty()) return;
  if (kept_as_written(level, *text)) return;
  // Parsing throws DomainError on an unreadable line or level. It ends before the first append, so
  // no line of this text is written by then, though lines written earlier, such as the event's
  // head, remain.
  auto nodes = parse_gedcom(repair_utf8(*text));
  for (const auto& line : serialize_nodes(nodes, level)) append(line);
}

// A writer that has written nothing still gives one line break here, whereas lines() gives an
// empty list.
std::string GedcomWriter::text() const { return text_.empty() ? std::string("\r\n") : text_; }

std::vector<std::string> GedcomWriter::lines() const {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text_.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.emplace_back(text_, start, end - start);
  }
  return lines;
}

// Two-date forms read "BET 1850 AND 1855" and "INT 1850 (1850 ou 1851)". Without a second date
// both fall through to an empty prefix and give the bare first date, as does `with_qualifier`
// false.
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

// FROM and TO take bare dates, so the qualifiers are dropped there: "FROM 1900 TO 1910" or "TO
// 1910". A start alone is written as an ordinary date and keeps its qualifier, as in "ABT 1900".
std::optional<std::string> format_period(const std::optional<PartialDate>& start,
                                         const std::optional<PartialDate>& end) {
  if (!start && !end) return std::nullopt;
  if (!start) return "TO " + format_date(*end, false);
  if (!end) return format_date(*start);
  return "FROM " + format_date(*start, false) + " TO " + format_date(*end, false);
}

}  // namespace arborel::gedcom
