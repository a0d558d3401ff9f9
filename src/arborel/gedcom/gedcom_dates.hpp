// GEDCOM dates and periods read into the domain's partial dates, with one
// French warning for what was lost or approximated. Pure functions: no
// state, and no error for any text; safe from any number of threads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::gedcom {

// Month names of GEDCOM to their numbers.
inline constexpr std::array<std::pair<std::string_view, int>, 12> MONTHS{{{"JAN", 1},
                                                                          {"FEB", 2},
                                                                          {"MAR", 3},
                                                                          {"APR", 4},
                                                                          {"MAY", 5},
                                                                          {"JUN", 6},
                                                                          {"JUL", 7},
                                                                          {"AUG", 8},
                                                                          {"SEP", 9},
                                                                          {"OCT", 10},
                                                                          {"NOV", 11},
                                                                          {"DEC", 12}}};

// Prefixes of vague dates and of open ranges, to their qualifiers.
inline const std::array<std::pair<std::string_view, domain::DateQualifier>, 3> APPROXIMATE_PREFIXES{
    {{"ABT", domain::DateQualifier::ABOUT},
     {"EST", domain::DateQualifier::ESTIMATED},
     {"CAL", domain::DateQualifier::CALCULATED}}};
inline const std::array<std::pair<std::string_view, domain::DateQualifier>, 2> RANGE_PREFIXES{
    {{"BEF", domain::DateQualifier::BEFORE}, {"AFT", domain::DateQualifier::AFTER}}};

// The calendar escapes read (a Julian date is read as if it were Gregorian).
inline constexpr std::array<std::string_view, 2> SUPPORTED_CALENDARS{"@#DGREGORIAN@", "@#DJULIAN@"};

// A date read, or none, and the warning about it, or none.
struct DateReading {
  std::optional<domain::PartialDate> date;
  std::optional<std::string> warning;
};

// A period read: its start and, for "FROM a TO b", its end.
struct PeriodReading {
  std::optional<domain::PartialDate> start;
  std::optional<domain::PartialDate> end;
  std::optional<std::string> warning;
};

// The text of a value as the date readers see it: upper-cased by full
// Unicode mapping, white space collapsed.
std::string collapse_upper(std::string_view value);

// One GEDCOM date: exact, ABT/EST/CAL, BEF/AFT, BET a AND b, INT with an
// "(a OU b)" phrase, FROM/TO (first date, about), after an optional
// Gregorian or Julian escape; any other calendar, free text and unreadable
// values give no date and a warning. The warning quotes `value` trimmed.
DateReading parse_date(std::string_view value);

// A value that may be a period "FROM a [TO b]": its start and end, each read
// by parse_date; an end before the start is dropped with a warning. Any other
// value is read by parse_date as the start.
PeriodReading parse_period(std::string_view value);

}  // namespace arborel::gedcom
