/*
 * Checks how GEDCOM date values are read, both as a single date and as a period with a start and
 * an end. Each table row goes through the parser, the resulting dates are turned into short texts
 * by the import fixture's describe, and these are compared with the row together with the warning.
 * Rows share no state and use non-stopping expectations labelled with the row's name, so one run
 * shows all the rows that fail. The warnings are compared in full, so a change to their French
 * wording must be made here too.
 */
#include "arborel/gedcom/gedcom_dates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importers/import_fixture.hpp"

namespace arborel::gedcom {
namespace {

using importers::gedcom::describe;

// Rows are filled by position and three of the fields are strings, so two swapped columns still
// compile. The date is written as describe gives it: a qualifier, then year-month-day without
// padding, then "second" and the other date where there are two, or "none".
struct DateCase {
  const char* fault;
  std::string value;
  std::string date;
  std::string warning;  // "" for none
};

// The reading keeps as much of a date as it can. An impossible day is dropped with a warning while
// month and year stay ("31 FEB 1850" gives 1850-2), a day without a month is dropped silently ("12
// 1850" gives 1850), and a value that fits no form gives no date, with a warning that quotes it.
TEST(ParseDate, ReadsEveryFormWithItsWarning) {
  // An interval needs a second date later than its first. "BET 1860 AND 1850" and "BET 1850 AND
  // 1850" both become about 1850, the earlier year. An INT phrase with "ou" replaces the
  // interpreted date when its years ascend: "INT 1849 (1850 OU 1851)" gives 1850 or 1851, while
  // "INT 1851 (1851 OU 1850)" falls back to 1851. A reading holds one warning at most: the Julian
  // 29 FEB 1700 loses its day by the Gregorian leap-year rule, yet only the calendar is reported.
  const std::vector<DateCase> cases{
      {"empty", "", "none", ""},
      {"spaces_only", "   ", "none", ""},
      {"lower_case_full_date", "12 mar 1850", "exact 1850-3-12", ""},
      {"dual_year", "1750/51", "exact 1750", ""},
      {"day_without_month_dropped", "12 1850", "exact 1850", ""},
      {"calculated", "CAL 12 MAR 1850", "calculated 1850-3-12", ""},
      {"estimated", "EST 1850", "estimated 1850", ""},
      {"about", "ABT 1850", "about 1850", ""},
      {"before", "BEF 1850", "before 1850", ""},
      {"after_month", "AFT MAR 1850", "after 1850-3", ""},
      {"february_31", "31 FEB 1850", "exact 1850-2", "jour impossible ignoré (31 FEB 1850)"},
      {"january_32", "32 JAN 1850", "exact 1850-1", "jour impossible ignoré (32 JAN 1850)"},
      {"day_zero", "00 JAN 1850", "exact 1850-1", "jour impossible ignoré (00 JAN 1850)"},
      {"about_impossible_day", "ABT 31 FEB 1850", "about 1850-2", "jour impossible ignoré (ABT 31 FEB 1850)"},
      {"year_zero", "0", "none", "date illisible ignorée (0)"},
      {"year_four_zeros", "0000", "none", "date illisible ignorée (0000)"},
      {"five_digit_year", "12345", "none", "date illisible ignorée (12345)"},
      {"dual_year_too_long", "1850/1851", "none", "date illisible ignorée (1850/1851)"},
      {"four_letter_month", "SEPT 1850", "none", "date illisible ignorée (SEPT 1850)"},
      {"unknown_month", "31 XYZ 1850", "none", "date illisible ignorée (31 XYZ 1850)"},
      {"prefix_alone", "ABT", "none", "date illisible ignorée (ABT)"},
      {"between_without_and", "BET 1850", "none", "date illisible ignorée (BET 1850)"},
      {"phrase_not_at_end", "1850 (a) b", "none", "date illisible ignorée (1850 (a) b)"},
      {"between", "BET 1850 AND 1860", "between 1850 second exact 1860", ""},
      {"between_reversed", "BET 1860 AND 1850", "about 1850",
       "intervalle inversé ou vide ramené à une année approximative (BET 1860 AND 1850)"},
      {"between_empty", "BET 1850 AND 1850", "about 1850",
       "intervalle inversé ou vide ramené à une année approximative (BET 1850 AND 1850)"},
      {"between_month_and_same_year", "BET MAR 1850 AND 1850", "about 1850",
       "intervalle inversé ou vide ramené à une année approximative (BET MAR 1850 AND 1850)"},
      {"between_and_first", "BET AND 1850", "none", "date illisible ignorée (BET AND 1850)"},
      {"between_impossible_day_not_warned", "BET 31 FEB 1850 AND 1851", "between 1850-2 second exact 1851", ""},
      {"from_to", "FROM 1914 TO 1918", "about 1914", "période ramenée à sa première date (FROM 1914 TO 1918)"},
      {"to_alone", "TO 1918", "about 1918", "période ramenée à sa première date (TO 1918)"},
      {"or_phrase_lower_case", "INT 1850 (1850 ou 1851)", "or 1850 second exact 1851", ""},
      {"or_phrase_ignores_interpreted", "INT 1849 (1850 OU 1851)", "or 1850 second exact 1851", ""},
      {"or_phrase_reversed", "INT 1851 (1851 OU 1850)", "exact 1851", ""},
      {"interpreted_with_phrase", "INT 1850 (vers 1850)", "exact 1850", ""},
      {"interpreted_phrase_alone", "INT (vers 1850)", "none", "date illisible ignorée (INT (vers 1850))"},
      {"trailing_phrase", "12 MAR 1850 (baptême)", "exact 1850-3-12", ""},
      {"phrase_alone", "  (né pendant la guerre) ", "none", "date en texte libre ignorée ((né pendant la guerre))"},
      {"julian_alone", "@#DJULIAN@", "none", "date en texte libre ignorée (@#DJULIAN@)"},
      {"julian", "@#DJULIAN@ 12 MAR 1700", "exact 1700-3-12",
       "date du calendrier julien gardée telle quelle (@#DJULIAN@ 12 MAR 1700)"},
      {"julian_february_29_gregorian_rule", "@#DJULIAN@ 29 FEB 1700", "exact 1700-2",
       "date du calendrier julien gardée telle quelle (@#DJULIAN@ 29 FEB 1700)"},
      {"gregorian", "@#DGREGORIAN@ 1850", "exact 1850", ""},
      {"lower_case_escape", "@#dgregorian@ 1850", "exact 1850", ""},
      {"french_republican", "@#DFRENCH R@ 1 VEND 1", "none",
       "date dans un calendrier non pris en charge ignorée (@#DFRENCH R@ 1 VEND 1)"},
      {"hebrew", "@#DHEBREW@ 5600", "none", "date dans un calendrier non pris en charge ignorée (@#DHEBREW@ 5600)"},
      {"escape_not_at_start", "ABT @#DJULIAN@ 1700", "none", "date illisible ignorée (ABT @#DJULIAN@ 1700)"},
      {"arabic_indic_year", "\xD9\xA1\xD9\xA8\xD9\xA5\xD9\xA0", "exact 1850", ""},
      {"eszett_upper_cased_to_ss", "abt 1850 (straße)", "about 1850", ""},
      {"inner_white_space_collapsed", "ABT\t12\xC2\xA0MAR   1850", "about 1850-3-12", ""},
  };
  for (const auto& [fault, value, date, warning] : cases) {
    auto reading = parse_date(value);
    EXPECT_EQ(describe(reading.date), date) << fault;
    // A reading without a warning compares as "", which is how the rows write it.
    EXPECT_EQ(reading.warning.value_or(""), warning) << fault;
  }
}

// Start and end use the same notation as DateCase. An end of "none" stands for an open period, a
// value that is no period, and an end that was refused.
struct PeriodCase {
  const char* fault;
  std::string value;
  std::string start;
  std::string end;
  std::string warning;
};

// The value is split at its first TO that has something after it: "FROM 1914 TO 1918 TO 1920"
// keeps 1914 and refuses "1918 TO 1920" as the end, while in "FROM 1914 TO" the start itself
// becomes the unreadable "1914 TO". A value without FROM gives the result parse_date gives, with
// no end, so an interval such as BET 1850 AND 1860 stays whole in the start.
TEST(ParsePeriod, ReadsStartAndEnd) {
  // An end before the start is dropped and the start kept. Equal years pass, but "FROM MAR 1914 TO
  // 1914" loses its end, because a bare year ranks before any of its months. A warning about one
  // side quotes that side alone, in upper case ("31 FEB 1914"); one about the order quotes the
  // whole value.
  const std::vector<PeriodCase> cases{
      {"from_to", "FROM 1914 TO 1918", "exact 1914", "exact 1918", ""},
      {"lower_case", "from 1914 to 1918", "exact 1914", "exact 1918", ""},
      {"open_period", "FROM 1914", "exact 1914", "none", ""},
      {"same_year", "FROM 1914 TO 1914", "exact 1914", "exact 1914", ""},
      {"reversed", "FROM 1920 TO 1910", "exact 1920", "none",
       "fin de période antérieure au début ignorée (FROM 1920 TO 1910)"},
      {"month_after_year", "FROM MAR 1914 TO 1914", "exact 1914-3", "none",
       "fin de période antérieure au début ignorée (FROM MAR 1914 TO 1914)"},
      {"plain_date", "1914", "exact 1914", "none", ""},
      {"to_alone", "TO 1918", "about 1918", "none", "période ramenée à sa première date (TO 1918)"},
      {"impossible_start_day_quoted_upper", "from 31 feb 1914 to 1918", "exact 1914-2", "exact 1918",
       "jour impossible ignoré (31 FEB 1914)"},
      {"two_to", "FROM 1914 TO 1918 TO 1920", "exact 1914", "none", "date illisible ignorée (1918 TO 1920)"},
      {"to_without_end", "FROM 1914 TO", "none", "none", "date illisible ignorée (1914 TO)"},
      {"between_not_a_period", "BET 1850 AND 1860", "between 1850 second exact 1860", "none", ""},
      {"empty", "", "none", "none", ""},
  };
  for (const auto& [fault, value, start, end, warning] : cases) {
    auto reading = parse_period(value);
    EXPECT_EQ(describe(reading.start), start) << fault;
    EXPECT_EQ(describe(reading.end), end) << fault;
    EXPECT_EQ(reading.warning.value_or(""), warning) << fault;
  }
}

}  // namespace
}  // namespace arborel::gedcom
