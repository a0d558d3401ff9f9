/*
 * Checks the text that dates, periods, single lines, events and kept blocks become when a GEDCOM
 * file is written. A GedcomWriter gathers lines in the order of the calls: line, event and kept
 * add to it, lines() shows what has been gathered and text() joins it with CRLF. Short inputs are
 * compared with lines spelled out in full; long values with spaces at the cuts are also read again
 * with parse_gedcom, so that the value itself must survive the trip. The tables give each case a
 * writer of its own, because lines left by one case would show up in the next.
 */
#include "arborel/gedcom/gedcom_writer.hpp"

#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"

namespace arborel::gedcom {
namespace {

using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;
using Lines = std::vector<std::string>;

// One date with its two expected forms: full is the default output, bare the one asked for with
// false as second argument.
struct DateCase {
  std::string name;
  PartialDate date;
  std::string full;
  std::string bare;
};

TEST(FormatDate, QualifiersSecondDatesAndBareForms) {
  // The bare form drops the qualifier and the second date but keeps the precision of the first:
  // ABT 12 MAR 1850 becomes 12 MAR 1850, and BET 1850 AND 1855 becomes 1850. An OR date is written
  // as INT, an interpreted date, followed by a phrase in parentheses that names both dates; that
  // phrase repeats the first date in full, so that 05 MAR 1850 stands in the line twice. Days take
  // two digits, years are not padded.
  const std::vector<DateCase> cases{
      {"year", PartialDate(1850), "1850", "1850"},
      {"month", PartialDate(1850, 3), "MAR 1850", "MAR 1850"},
      {"day_on_two_digits", PartialDate(1850, 3, 5), "05 MAR 1850", "05 MAR 1850"},
      {"about", PartialDate(1850, 3, 12, DateQualifier::ABOUT), "ABT 12 MAR 1850", "12 MAR 1850"},
      {"before", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BEFORE), "BEF 1850", "1850"},
      {"after", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::AFTER), "AFT 1850", "1850"},
      {"estimated", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::ESTIMATED), "EST 1850", "1850"},
      {"calculated", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::CALCULATED), "CAL 1850", "1850"},
      {"between", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1855)),
       "BET 1850 AND 1855", "1850"},
      {"or", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::OR, PartialDate(1851)),
       "INT 1850 (1850 ou 1851)", "1850"},
      {"or_repeats_the_full_first_date", PartialDate(1850, 3, 5, DateQualifier::OR, PartialDate(1851, 1)),
       "INT 05 MAR 1850 (05 MAR 1850 ou JAN 1851)", "05 MAR 1850"},
      {"first_of_january", PartialDate(1900, 1, 1), "01 JAN 1900", "01 JAN 1900"},
      {"year_without_leading_zeros", PartialDate(850), "850", "850"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(format_date(test.date), test.full) << test.name;
    EXPECT_EQ(format_date(test.date, false), test.bare) << test.name;
  }
}

// A start alone is written as an ordinary date, qualifier and second date included. As soon as
// there is an end, both dates take their bare form behind FROM and TO, which leaves no room for
// ABT or BET inside the period.
TEST(FormatPeriod, EndDropsQualifiers) {
  auto about = [](int year, std::optional<int> month = std::nullopt) {
    return PartialDate(year, month, std::nullopt, DateQualifier::ABOUT);
  };
  EXPECT_EQ(format_period(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(format_period(std::nullopt, about(1918)), "TO 1918");
  EXPECT_EQ(format_period(about(1914), std::nullopt), "ABT 1914");
  EXPECT_EQ(format_period(PartialDate(1914, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1915)),
                          std::nullopt),
            "BET 1914 AND 1915");
  // The qualifiers ABOUT and BEFORE both vanish here, while the month of the start and the day of
  // the end stay.
  EXPECT_EQ(format_period(about(1914, 8), PartialDate(1918, 11, 11, DateQualifier::BEFORE)),
            "FROM AUG 1914 TO 11 NOV 1918");
  // The second date of the range, 1915, is lost once an end is given: the period starts at 1914.
  // Without the end, the same start gives BET 1914 AND 1915.
  EXPECT_EQ(format_period(PartialDate(1914, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1915)),
                          PartialDate(1920)),
            "FROM 1914 TO 1920");
}

// Makes a single call on a new writer and returns a copy of its lines, so the result holds the one
// value with its continuations.
Lines written(int level, std::string_view tag, std::optional<std::string_view> value,
              std::optional<std::string_view> xref = std::nullopt) {
  GedcomWriter writer;
  writer.line(level, tag, value, xref);
  return writer.lines();
}

std::string letters(std::size_t count, char letter = 'a') { return std::string(count, letter); }

// Arguments of one line call and the lines expected from it. A value without content (nullopt) and
// an empty one are separate inputs, though both give a line that ends with its tag.
struct LineCase {
  std::string name;
  int level;
  std::string tag;
  std::optional<std::string> value;
  std::optional<std::string> xref;
  Lines lines;
};

TEST(GedcomWriterLine, ContinuesLongAndMultiLineValues) {
  // 199 letters and the space fill the 200 code points of a piece exactly, so a plain cut would
  // fall just after the space. The expected first piece stops at 199 letters instead.
  std::string with_space_200 = letters(199) + " " + letters(100, 'b');
  // The first cut falls cleanly after 200 letters. The second piece would then be 199 letters and
  // the space, which puts the same edge case in a CONC line rather than in the first one.
  std::string with_space_400 = letters(200) + letters(199, 'b') + " " + letters(50, 'c');
  const std::vector<LineCase> cases{
      {"head_alone", 0, "HEAD", std::nullopt, std::nullopt, {"0 HEAD"}},
      {"cross_reference", 0, "INDI", std::nullopt, "@I1@", {"0 @I1@ INDI"}},
      {"empty_value_no_trailing_space", 1, "NOTE", "", std::nullopt, {"1 NOTE"}},
      {"white_space_value_is_written", 1, "NOTE", "  ", std::nullopt, {"1 NOTE   "}},
      {"crlf_and_lf_breaks", 1, "NOTE", "a\r\nb\n\nc", std::nullopt, {"1 NOTE a", "2 CONT b", "2 CONT", "2 CONT c"}},
      {"exactly_200_on_one_line", 1, "NOTE", letters(200), std::nullopt, {"1 NOTE " + letters(200)}},
      {"201_gives_one_conc_character", 1, "NOTE", letters(201), std::nullopt, {"1 NOTE " + letters(200), "2 CONC a"}},
      {"450_letters",
       1,
       "NOTE",
       letters(450),
       std::nullopt,
       {"1 NOTE " + letters(200), "2 CONC " + letters(200), "2 CONC " + letters(50)}},
      // A cut never leaves white space at the end of a piece: the space
      // starts the next piece, where a reader keeps it.
      {"cut_after_a_space_moves_back",
       1,
       "NOTE",
       with_space_200,
       std::nullopt,
       {"1 NOTE " + letters(199), "2 CONC  " + letters(100, 'b')}},
      {"continued_cut_after_a_space_moves_back",
       1,
       "NOTE",
       with_space_400,
       std::nullopt,
       {"1 NOTE " + letters(200), "2 CONC " + letters(199, 'b'), "2 CONC  " + letters(50, 'c')}},
      {"value_ending_with_break", 1, "NOTE", "a\n", std::nullopt, {"1 NOTE a", "2 CONT"}},
      {"value_beginning_with_break", 2, "PLAC", "\nx", std::nullopt, {"2 PLAC ", "3 CONT x"}},
      {"continuation_never_carries_the_reference", 0, "NOTE", "a\nb", "@N1@", {"0 @N1@ NOTE a", "1 CONT b"}},
      // Every break the reader knows becomes a CONT: a raw one would end the
      // line early and break the file.
      {"other_breaks_become_cont",
       1,
       "NOTE",
       "a\rb\xE2\x80\xA8"
       "c\x0B"
       "d\xC2\x85"
       "e",
       std::nullopt,
       {"1 NOTE a", "2 CONT b", "2 CONT c", "2 CONT d", "2 CONT e"}},
      {"invalid_utf8_is_repaired", 1, "NOTE", "caf\xE9", std::nullopt, {"1 NOTE caf\xEF\xBF\xBD"}},
      {"counts_code_points",
       1,
       "NOTE",
       [] {
         std::string text;
         // Each of these characters takes two bytes, so the value is 402 bytes long but 201 code
         // points. One character is therefore expected to pass to CONC; a limit counted in bytes
         // would cut after 100 characters.
         for (int i = 0; i < 201; ++i) text += "\xC3\xA9";
         return text;
       }(),
       std::nullopt,
       {"1 NOTE " +
            [] {
              std::string text;
              for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
              return text;
            }(),
        "2 CONC \xC3\xA9"}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(written(test.level, test.tag, test.value, test.xref), test.lines) << test.name;
  }
}

// The three spaces after the break are dropped and the CONT line ends with its tag. This differs
// from a value made of spaces on its first line, which is written with them.
TEST(GedcomWriterLine, ContinuedPieceOfSpacesIsABareLine) {
  EXPECT_EQ(written(1, "NOTE", "a\n   "), (Lines{"1 NOTE a", "2 CONT"}));
}

// The returned bool tells whether the event wrote anything. An empty event writes nothing unless
// the fourth argument asks for it; then it gets Y as its value, or no value when kept lines follow
// below it. The kept text counts its levels from 0 and comes after DATE, PLAC and SOUR, one level
// below the event.
TEST(GedcomWriterEvent, EmptyMarkedAndKept) {
  GedcomWriter writer;
  EXPECT_FALSE(writer.event(1, "DEAT", LifeEvent()));
  EXPECT_TRUE(writer.lines().empty());
  EXPECT_TRUE(writer.event(1, "DEAT", LifeEvent(), true));
  EXPECT_TRUE(writer.event(1, "BIRT", LifeEvent(), true, "0 _FOO bar"));
  EXPECT_TRUE(writer.event(1, "BURI", LifeEvent({.source = "Registre"})));
  EXPECT_TRUE(writer.event(1, "BIRT", LifeEvent({.date = PartialDate(1850), .place = "Lyon", .source = "Acte"}), false,
                           "0 NOTE n\n1 CONT m"));
  EXPECT_EQ(writer.lines(), (Lines{"1 DEAT Y", "1 BIRT", "2 _FOO bar", "1 BURI", "2 SOUR Registre", "1 BIRT",
                                   "2 DATE 1850", "2 PLAC Lyon", "2 SOUR Acte", "2 NOTE n", "3 CONT m"}));
}

TEST(GedcomWriterKept, RelevelsAndRefusesBrokenText) {
  GedcomWriter writer;
  writer.kept(2, std::nullopt);
  writer.kept(2, "");
  writer.kept(2, "\n\n");
  // Levels in kept text are relative: 0, 1, 0 written at level 2 become 2, 3, 2.
  writer.kept(2, "0 _UID 1\n1 _X y\n0 NOTE z");
  EXPECT_EQ(writer.lines(), (Lines{"2 _UID 1", "3 _X y", "2 NOTE z"}));
  // Text whose first line is not at level 0 is refused as a whole, and the three lines gathered
  // before must still be there unchanged.
  EXPECT_THROW(writer.kept(1, "1 NOTE x"), DomainError);
  EXPECT_EQ(writer.lines().size(), 3u);
}

// Kept lines come out as a reading of them and a writing of its nodes give
// them, whether they are stored in written form already or not.
TEST(GedcomWriterKept, LinesAreWhatTheirReadingWritesBack) {
  const std::vector<std::string> texts{
      "0 AGE 42y",
      "0 NOTE Une note libre\n1 CONT sur deux lignes",
      "0 @S1@ SOUR Registre\n1 TITL Été 1850\n2 _X\n0 _UID 12",
      "0 note lower case",
      "0  NOTE two spaces",
      "00 NOTE leading zero",
      "0 NOTE ends in spaces  ",
      "0 NOTE ",
      "0 NOTE  leading space",
      "0 NOTE " + letters(200),
      "0 NOTE " + letters(201),
      std::string("0 NOTE a\xE2\x80\xA8") + "b",
      std::string("0 NOTE a\xC2\x85") + "b",
      "0 NOTE \xFF",
      "0 NOTE a\r\n1 CONC b",
      "0 NOTE a\n1 CONT b\n1 CONT\n1 CONT  c\n0 NOTE\n1 CONT d",
      "0 NOTE a\n1 CONT b ",
      "0 NOTE a\n1 CONT b\xC2\xA0",
      "0 A\n1 B\n1 CONT x",
      "0 A\n1 CONT x\n1 B\n2 CONT y\n2 CONT z",
      "0 A\n1 @X@ CONT y",
      "0 CONT x",
      "0 NOTE a\n1 CONC b",
      "0 CONC a",
      "0 X\n\n1 Y",
      "0 X\n",
      "\n0 X",
      " 0 X",
      "0 @@ X",
      "0 @A@X",
      "0 @A B@ X y",
      "0 X\n1 Y\n2 Z\n1 W\n0 V",
      "\xD9\xA1 X",
      "0 X\n2 Y",
      "1 X",
      "0 X\nY",
  };
  // Level 0 leaves the stored levels as they are, level 2 shifts them, so both the unchanged and
  // the rewritten output are compared.
  for (int level : {0, 2}) {
    for (const auto& text : texts) {
      GedcomWriter writer;
      std::optional<Lines> expected;
      try {
        // The expected lines come from the long way round: repair, parse, then serialize at the
        // wanted level. kept receives the raw text below, so it has to arrive at the same repair
        // by itself.
        expected = serialize_nodes(parse_gedcom(repair_utf8(text)), level);
      } catch (const DomainError&) {
        // Whatever the parser refuses, kept must refuse too, before it has added a single line.
        EXPECT_THROW(writer.kept(level, text), DomainError) << text;
        EXPECT_TRUE(writer.lines().empty()) << text;
        continue;
      }
      writer.kept(level, text);
      EXPECT_EQ(writer.lines(), *expected) << level << " " << text;
    }
  }
}

// Written lines read back with the same value, spaces at the cuts included,
// for values the writer cuts and for kept lines written again.
TEST(GedcomWriterKept, SpaceAtACutSurvivesAReading) {
  // The first cut would follow the space at position 200 and moves back before it. The second
  // piece is then that space and 199 letters, exactly 200, and the third starts with two spaces: a
  // reader that trimmed the start of CONC values would lose them.
  std::string value = letters(199) + " " + letters(199, 'b') + "  " + letters(10, 'c');
  GedcomWriter writer;
  writer.line(0, "NOTE", value);
  writer.kept(0, "0 NOTE " + value);
  std::string text;
  for (const auto& line : writer.lines()) text += line + "\n";
  auto nodes = parse_gedcom(text);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].value.view(), value);
  EXPECT_EQ(nodes[1].value.view(), value);
}

// A run of white space longer than a piece is cut into pieces of white space
// alone; each is written whole, or the run would come back shorter.
TEST(GedcomWriterLine, LongRunOfSpacesSurvivesAReading) {
  for (std::size_t run : {200u, 201u, 302u, 650u}) {
    std::string value = "x" + std::string(run, ' ') + "y";
    GedcomWriter writer;
    writer.line(1, "NOTE", value);
    std::string text;
    for (const auto& line : writer.lines()) text += line + "\n";
    // The written line is at level 1 and needs a parent, hence the INDI record in front. One child
    // is expected, since the CONC lines are joined into the value of their NOTE.
    auto nodes = parse_gedcom("0 INDI\n" + text);
    ASSERT_EQ(nodes.at(0).children.size(), 1u) << run;
    EXPECT_EQ(nodes[0].children[0].value.view(), value) << run;
  }
}

// The final CRLF is there even when no line was written, and text() can be called again with the
// same result, so it does not use up the lines.
TEST(GedcomWriterText, CrLfWithAFinalOne) {
  GedcomWriter writer;
  EXPECT_EQ(writer.text(), "\r\n");
  writer.line(0, "HEAD");
  writer.line(0, "TRLR");
  EXPECT_EQ(writer.text(), "0 HEAD\r\n0 TRLR\r\n");
  EXPECT_EQ(writer.text(), writer.text());
}

}  // namespace
}  // namespace arborel::gedcom
