// The lines of one exported GEDCOM file, and the GEDCOM forms of dates and
// periods.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/domain/life_event.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::gedcom {

// The most characters (code points) of a value on one line.
inline constexpr std::size_t MAXIMUM_VALUE_LENGTH = 200;

// The GEDCOM month codes, January first.
inline constexpr std::array<std::string_view, 12> MONTH_NAMES{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The text put before a date of `qualifier` ("ABT ", ...); empty for exact
// dates and for the two-date qualifiers, which have forms of their own.
std::string_view qualifier_prefix(domain::DateQualifier qualifier);

// A birth, death or union event as it is written: its date and texts seen
// where they are kept (a LifeEvent, a stored row), which must outlive it.
struct EventFacts {
  const domain::PartialDate* date = nullptr;  // null: no date
  std::optional<std::string_view> place{};
  std::optional<std::string_view> source{};

  // The facts of `event`.
  static EventFacts of(const domain::LifeEvent& event);
  // As LifeEvent::is_empty: no date, and place and source each absent or
  // empty.
  bool is_empty() const;
};

// Accumulates the lines of one export, in output order, without line ends.
// Lines are only appended. Belongs to one export on one thread.
// No line carries a C0 control character, whoever stored the text: a tab
// is written as a space and every other one (a line break that reached a
// kept line included) as U+FFFD.
class GedcomWriter {
 public:
  // Appends the line "level [xref] tag [value]" and the CONT and CONC lines
  // that continue its value: a CONT line at every line break that the GEDCOM
  // reader knows (LF, CR LF, CR, VT, FF, U+001C..U+001E, U+0085, U+2028,
  // U+2029), a CONC line every MAXIMUM_VALUE_LENGTH code points, moved back
  // so that no continued piece ends in white space (continuation lines are
  // stripped of it, and a reader would lose it); a continued piece of white
  // space alone keeps it when more of its line follows (a run of white space
  // longer than a piece). Invalid UTF-8 in the value is written as U+FFFD.
  // Refuses nothing.
  void line(int level, std::string_view tag, std::optional<std::string_view> value = std::nullopt,
            std::optional<std::string_view> xref = std::nullopt);

  // Writes a birth, death or union event: nothing (false) for an empty event
  // without kept lines, or "level tag Y" when `mark_if_empty` (true);
  // otherwise the bare event line, its facts and its kept lines one level
  // below (true).
  bool event(int level, std::string_view tag, const domain::LifeEvent& event, bool mark_if_empty = false,
             std::optional<std::string_view> kept = std::nullopt);
  bool event(int level, std::string_view tag, const EventFacts& event, bool mark_if_empty = false,
             std::optional<std::string_view> kept = std::nullopt);

  // The DATE, PLAC and SOUR lines of `event` at `level`, each when present.
  void facts(int level, const domain::LifeEvent& event);
  void facts(int level, const EventFacts& event);

  // Kept GEDCOM lines (top lines at level 0, joined by "\n") written again
  // with their top lines at `level`. Nothing for an absent or empty text.
  // Throws the reader's DomainError for an unreadable text, before writing
  // any of its lines.
  void kept(int level, std::optional<std::string_view> text);

  // The file content: the lines joined by CR LF, with a final CR LF.
  std::string text() const;

  // The lines written so far, without their line ends.
  std::vector<std::string> lines() const;

  // The lines written since the last take, each followed by CR LF.
  std::string_view written() const { return text_; }
  std::size_t size() const { return text_.size(); }

  // The lines written since the last take, each followed by CR LF, handed
  // over: the writer goes on empty, so that a long file is never held whole.
  std::string take() { return std::exchange(text_, {}); }

 private:
  // Appends `line` and its line end.
  void append(std::string_view line);
  // Ends the line begun at `start` of the text: its control characters
  // replaced, then CR LF.
  void end_line(std::size_t start);
  // Appends "level [xref] tag".
  void head(int level, std::string_view tag, std::optional<std::string_view> xref);
  // Writes a kept text whose lines are already as a reading and a writing
  // would give them, with their levels moved by `level`; false, writing
  // nothing, for any other text.
  bool kept_as_written(int level, std::string_view text);

  std::string text_;  // every line followed by CR LF
};

// The GEDCOM date of `date`: "05 MAR 1850", "ABT 1850", "BET 1850 AND 1855",
// "INT 1850 (1850 ou 1851)"; the bare date alone without `with_qualifier`.
std::string format_date(const domain::PartialDate& date, bool with_qualifier = true);

// The GEDCOM period of a start and an end: "FROM a TO b", "TO b", or the
// start's date; absent when both are absent.
std::optional<std::string> format_period(const std::optional<domain::PartialDate>& start,
                                         const std::optional<domain::PartialDate>& end);

// The pieces of `value` as they are written: each inner vector is one text
// line of the value, cut into pieces of at most `maximum` code points; no
// piece but the last of its line ends in white space unless it is white
// space throughout. Invalid UTF-8 becomes U+FFFD.
std::vector<std::vector<std::string>> value_pieces(std::string_view value, std::size_t maximum);

}  // namespace arborel::gedcom
