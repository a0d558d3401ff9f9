/*
 * Checks the text layer of GEDCOM: bytes are decoded to UTF-8, the text is parsed into trees of
 * nodes, and the trees are written back as lines. Most results are flattened into one string, so
 * that a single comparison covers order, nesting and values together. Further tests cover texts
 * large enough to be read in pieces, trees a million levels deep, the small text type the nodes
 * hold, and the hash of a file's content. Refusals are compared by their full French message,
 * including the line number.
 */
#include "arborel/gedcom/gedcom_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_messages.hpp"

namespace arborel::gedcom {
namespace {

// The bar after each line makes an empty value or a stray space at a line's end show up in a
// comparison.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "|";
  return text;
}

// A node tree written as "TAG[xref]=value{children}" for comparisons.
std::string shape(const std::vector<GedcomNode>& nodes) {
  // Recursive, so fit for shallow trees only; the deep-tree test below compares and counts nodes
  // instead. Each node ends with ";", so a B under an A reads "A={B=;};".
  std::string text;
  for (const auto& node : nodes) {
    text += node.tag.str();
    if (!node.xref.empty()) text += "[" + node.xref.str() + "]";
    text += "=" + node.value.str();
    if (!node.children.empty()) text += "{" + shape(node.children) + "}";
    text += ";";
  }
  return text;
}

struct DecodeCase {
  const char* fault;
  std::string content;
  std::string text;
  bool warned;
};

// The choice is made for the whole content: one invalid byte and all of it is read as Latin-1,
// each byte from 0x80 up becoming two. Even the byte order mark is then kept as three characters,
// as the row with a mark followed by 0xE9 shows. Overlong forms, encoded surrogates and code
// points above 10FFFF count as invalid.
TEST(DecodeGedcom, ReadsStrictUtf8ElseLatin1WithOneWarning) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x85b"
  // would be read as one escape, not as a byte and a letter.
  const std::vector<DecodeCase> cases{
      {"empty_content", "", "", false},
      {"byte_order_mark_skipped",
       "\xEF\xBB\xBF"
       "0 HEAD",
       "0 HEAD", false},
      {"second_byte_order_mark_kept",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "0",
       "\xEF\xBB\xBF"
       "0",
       false},
      {"latin1_e_acute", "caf\xE9", "caf\xC3\xA9", true},
      {"latin1_0x85_is_next_line_not_ellipsis",
       "a\x85"
       "b",
       "a\xC2\x85"
       "b",
       true},
      {"overlong_slash", "\xC0\xAF", "\xC3\x80\xC2\xAF", true},
      {"encoded_surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", true},
      {"above_10ffff", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", true},
      {"cut_short_tail", "ab\xC3", "ab\xC3\x83", true},
      {"bom_then_invalid_reads_bom_as_latin1", "\xEF\xBB\xBF\xE9", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xA9", true},
      {"valid_four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
  };
  for (const auto& [fault, content, text, warned] : cases) {
    auto [decoded, warnings] = decode_gedcom(content);
    EXPECT_EQ(decoded, text) << fault;
    if (warned) {
      // Comparing the whole list also checks that the warning comes once, not once per bad byte.
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(LATIN1_WARNING)}) << fault;
    } else {
      EXPECT_TRUE(warnings.empty()) << fault;
    }
  }
}

// A level may fall by any amount but rise by one at most. One separator after the tag belongs to
// the syntax and further spaces to the value, so "1 NAME  x " holds " x ".
TEST(ParseGedcom, ReadsLevelsTagsXrefsAndValues) {
  struct Case {
    const char* fault;
    std::string text;
    std::string shape;
  };
  // CONT adds a line break and its text, CONC its text alone; neither leaves a node. They join the
  // node one level above their own, not the latest one: in "1 NOTE x", "2 DATE y", "2 CONC z" the
  // note becomes "xz" and the date stays "y". At level 0 there is nothing to join, so CONC is a
  // record like any other.
  const std::vector<Case> cases{
      {"head_alone", "0 HEAD", "HEAD=;"},
      {"tag_upper_cased_xref_kept", "0 @I1@ indi", "INDI[@I1@]=;"},
      {"value_with_slashes", "0 A\n1 NAME Prénom /Nom/", "A={NAME=Prénom /Nom/;};"},
      {"pointer_after_tag_is_value", "0 A\n1 FAMC @F1@", "A={FAMC=@F1@;};"},
      {"spaces_inside_value_kept", "0 A\n1 NAME  x ", "A={NAME= x ;};"},
      {"no_value_and_single_space", "0 A\n1 NAME\n1 NAME ", "A={NAME=;NAME=;};"},
      {"tab_separators_and_leading_spaces", "  0\tHEAD\tx", "HEAD=x;"},
      {"xref_with_space", "0 @I 1@ INDI", "INDI[@I 1@]=;"},
      {"leading_zero_level", "0 A\n01 B", "A={B=;};"},
      {"arabic_indic_level", "0 A\n\xD9\xA1 B", "A={B=;};"},
      {"ideographic_space_separator", "0\xE3\x80\x80HEAD", "HEAD=;"},
      {"shallower_after_deep", "0 A\n1 B\n2 C\n3 D\n1 E", "A={B={C={D=;};};E=;};"},
      {"cont_and_conc_merged", "0 @N1@ NOTE Première\n1 CONT seconde\n1 CONC  suite",
       "NOTE[@N1@]=Première\nseconde suite;"},
      {"empty_cont_and_conc", "0 NOTE a\n1 CONT\n1 CONC", "NOTE=a\n;"},
      {"conc_continues_node_above_its_level", "0 A\n1 NOTE x\n2 DATE y\n2 CONC z", "A={NOTE=xz{DATE=y;};};"},
      {"lower_case_conc_merged", "0 NOTE a\n1 conc b", "NOTE=ab;"},
      {"conc_at_level_zero_is_a_record", "0 CONC x", "CONC=x;"},
      {"blank_lines_skipped", "\n  \n0 A\n\t\n", "A=;"},
      {"crlf_cr_lf_breaks", "0 A\r\n0 B\r0 C\n", "A=;B=;C=;"},
      {"line_separator_ends_line",
       "0 A\xE2\x80\xA8"
       "0 B",
       "A=;B=;"},
      {"next_line_ends_line",
       "0 A\xC2\x85"
       "0 B",
       "A=;B=;"},
      {"vertical_tab_form_feed_and_separators",
       "0 A\v0 B\f0 C\x1C"
       "0 D\x1D"
       "0 E\x1E"
       "0 F",
       "A=;B=;C=;D=;E=;F=;"},
      {"no_lines", "", ""},
  };
  // The third field is bound as `expected`, since the name shape would hide the function called
  // below.
  for (const auto& [fault, text, expected] : cases) {
    EXPECT_EQ(shape(parse_gedcom(text)), expected) << fault;
  }
}

// Two kinds of refusal: a line that does not have the form level, optional xref, tag, value, and a
// level with no parent to hang under. Blank lines count in the number given. After "1 CONC b" a
// level 2 is refused, since the continuation left no node at level 1.
TEST(ParseGedcom, RefusesBadLinesAndLevelsNamingTheLine) {
  const std::vector<test::RefusalCase> cases{
      {"no_space_after_level", [] { parse_gedcom("1NAME x"); }, "Ligne GEDCOM 1 illisible."},
      {"colon_after_tag", [] { parse_gedcom("0 NAME:x"); }, "Ligne GEDCOM 1 illisible."},
      {"no_level", [] { parse_gedcom("@I1@ INDI"); }, "Ligne GEDCOM 1 illisible."},
      {"xref_without_tag", [] { parse_gedcom("0 @I1@"); }, "Ligne GEDCOM 1 illisible."},
      {"letters_alone", [] { parse_gedcom("HEAD"); }, "Ligne GEDCOM 1 illisible."},
      {"second_byte_order_mark",
       [] {
         // Only decode_gedcom skips a byte order mark; one that reaches the parser makes the first
         // line unreadable.
         parse_gedcom(
             "\xEF\xBB\xBF"
             "0 HEAD");
       },
       "Ligne GEDCOM 1 illisible."},
      {"blank_lines_counted", [] { parse_gedcom("0 HEAD\n\n2 SOUR x"); }, "Ligne GEDCOM 3 : niveau 2 inattendu."},
      {"first_line_at_level_one", [] { parse_gedcom("1 A"); }, "Ligne GEDCOM 1 : niveau 1 inattendu."},
      {"level_below_continuation", [] { parse_gedcom("0 NOTE a\n1 CONC b\n2 X c"); },
       "Ligne GEDCOM 3 : niveau 2 inattendu."},
      {"huge_level_written_without_leading_zeros", [] { parse_gedcom("0 A\n000123456789012345678901234567890 B"); },
       "Ligne GEDCOM 2 : niveau 123456789012345678901234567890 inattendu."},
      {"utf16_text",
       [] {
         // The length is given because the text holds null bytes: without it the string would end
         // after three bytes instead of eight.
         parse_gedcom(
             std::string("\xFF\xFE"
                         "0\0 \0H\0",
                         8));
       },
       "Ligne GEDCOM 1 illisible."},
  };
  test::expect_refusals(cases);
}

// One INDI record of nine lines, with blank lines, CR LF and CR breaks and
// a level-0 line after white space.
std::string record_text(std::size_t index) {
  // The indented "0 NOTE" starts a record of its own, so BIRT and DATE hang under it and not under
  // INDI. The closing CR is followed by the next record's "0", so it stays a break by itself.
  const auto number = std::to_string(index);
  std::string text = "0 @I";
  text += number;
  text += "@ INDI\n1 NAME Jean /Roux";
  text += number;
  text += "/\n\n1 NOTE a\r\n2 CONT b\n2 CONC ";
  text += number;
  text += "\n 0 NOTE indented\n1 BIRT\n2 DATE 1 JAN 1900\r";
  return text;
}

// A text past a few megabytes is read in pieces on several threads.
std::string large_text(std::size_t records) {
  std::string text = "0 HEAD\r\n1 SOUR x\r\n";
  for (std::size_t index = 0; index < records; ++index) text += record_text(index);
  return text + "0 TRLR\n";
}

// The expected shape is built from records parsed one at a time, each far too small to be split. A
// cut made in the wrong place, such as inside a CR LF or between a note and its continuation,
// would make the two differ.
TEST(ParseGedcom, LargeTextReadsAsItsRecordsReadOneByOne) {
  const std::size_t records = 120000;
  const auto text = large_text(records);
  // About 12.6 million bytes. Should the records get shorter, this fails instead of letting the
  // test pass on a text read in one piece.
  ASSERT_GT(text.size(), std::size_t{12} << 20);
  std::string expected = shape(parse_gedcom("0 HEAD\r\n1 SOUR x\r\n"));
  for (std::size_t index = 0; index < records; ++index) expected += shape(parse_gedcom(record_text(index)));
  expected += "TRLR=;";
  EXPECT_EQ(shape(parse_gedcom(text)), expected);
}

TEST(ParseGedcom, LargeTextNamesItsFaultyLineByItsNumberInTheFile) {
  const auto text = large_text(120000);
  // Must match the number of breaks in record_text, blank line included.
  const std::size_t lines_per_record = 9;
  struct Case {
    std::size_t record;
    std::string line;
    std::string message;
  };
  // Line 3 + 9n is the record's first; the fault replaces its BIRT line.
  for (const auto& [record, line, message] : std::vector<Case>{
           {100000, "1BIRT", "Ligne GEDCOM " + std::to_string(3 + 100000 * lines_per_record + 7) + " illisible."},
           {60000, "3 BIRT",
            "Ligne GEDCOM " + std::to_string(3 + 60000 * lines_per_record + 7) + " : niveau 3 inattendu."},
           {10, "1BIRT", "Ligne GEDCOM " + std::to_string(3 + 10 * lines_per_record + 7) + " illisible."},
       }) {
    auto faulty = text;
    // The closing "@" keeps record 10 from matching record 100.
    const std::string birth = "@I" + std::to_string(record) + "@ INDI";
    const auto at = faulty.find("1 BIRT", faulty.find(birth));
    // Replaces the six characters of "1 BIRT" and leaves the line break, so the line numbers stay
    // as computed.
    faulty.replace(at, 6, line);
    EXPECT_EQ(test::refusal_of([&] { parse_gedcom(faulty); }), message) << record;
  }
}

// A node's continuation lines come before its children, both one level below it. An empty line is
// written as a bare tag with no space after it: "\n" gives "0 NOTE" and "1 CONT".
TEST(SerializeNodes, WritesHeadsContinuationsAndChildrenDepthFirst) {
  GedcomNode note("NOTE", "a\nb");
  GedcomNode one_break("NOTE", "\n");
  GedcomNode blank_line("NOTE", "a\n\nb");
  GedcomNode indi("INDI", "", "@I1@");
  GedcomNode spaces("NOTE", "ab \ncd ");
  EXPECT_EQ(joined(serialize_nodes(std::vector<GedcomNode>{})), "");
  EXPECT_EQ(joined(serialize_nodes({indi})), "0 @I1@ INDI|");
  EXPECT_EQ(joined(serialize_nodes({GedcomNode("INDI")})), "0 INDI|");
  EXPECT_EQ(joined(serialize_nodes({note})), "0 NOTE a|1 CONT b|");
  EXPECT_EQ(joined(serialize_nodes({one_break})), "0 NOTE|1 CONT|");
  EXPECT_EQ(joined(serialize_nodes({blank_line})), "0 NOTE a|1 CONT|1 CONT b|");
  EXPECT_EQ(joined(serialize_nodes({spaces})), "0 NOTE ab |1 CONT cd|");

  GedcomNode parent("EVEN", "x\ny");
  parent.children.emplace_back("DATE", "1850");
  parent.children.back().children.emplace_back("TIME", "10:00");
  parent.children.emplace_back("PLAC", "Lyon");
  // The second argument is the level of the top nodes: from 2, the continuation and children are
  // at 3 and TIME at 4.
  EXPECT_EQ(joined(serialize_nodes({parent}, 2)), "2 EVEN x|3 CONT y|3 DATE 1850|4 TIME 10:00|3 PLAC Lyon|");
}

// A line holds 200 code points of value at most, and each line of a value is cut separately. After
// "x", 450 letters give a CONT of 200, then a CONC of 200 and one of 50.
TEST(SerializeNodes, CutsLongValuesInCodePoints) {
  std::string two_hundred(200, 'a');
  EXPECT_EQ(serialize_nodes({GedcomNode("NOTE", two_hundred)}).size(), 1u);
  auto lines = serialize_nodes({GedcomNode("NOTE", two_hundred + "b")});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "1 CONC b");
  lines = serialize_nodes({GedcomNode("NOTE", "x\n" + std::string(450, 'c'))});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "1 CONT " + std::string(200, 'c'));
  EXPECT_EQ(lines[2], "1 CONC " + std::string(200, 'c'));
  EXPECT_EQ(lines[3], "1 CONC " + std::string(50, 'c'));
  std::string accents;
  // Two bytes each in UTF-8: 400 bytes still fit on one line, since code points are what is
  // counted.
  for (int index = 0; index < 200; ++index) accents += "é";
  EXPECT_EQ(serialize_nodes({GedcomNode("NOTE", accents)}).size(), 1u);
  lines = serialize_nodes({GedcomNode("NOTE", two_hundred + "   x")});
  // One separator, then the three spaces of the value: a cut just before spaces must not lose
  // them.
  EXPECT_EQ(lines[1], "1 CONC    x");
}

// Compares trees, not texts: the note of 450 letters comes back cut into CONC lines the first text
// did not have.
TEST(SerializeNodes, ReadsBackWhatItWrote) {
  std::string text = "0 @I1@ INDI\n1 NAME Jean /Dupont/\n2 GIVN Jean\n1 NOTE " + std::string(450, 'n') +
                     "\n2 CONT second line\n1 BIRT\n2 DATE 1850\n2 PLAC Lyon\n0 TRLR";
  auto nodes = parse_gedcom(text);
  std::string written;
  for (const auto& line : serialize_nodes(nodes)) written += line + "\n";
  EXPECT_EQ(parse_gedcom(written), nodes);
}

// Tags match by case, which suits parsed nodes, as the parser puts tags in upper case. With two
// NAME children the first one counts, and its empty value is distinct from the absent value given
// for SEX.
TEST(GedcomNode, FindsChildrenByExactTag) {
  GedcomNode record("INDI");
  record.children.emplace_back("NAME", "");
  record.children.emplace_back("NAME", "Jean /Dupont/");
  EXPECT_EQ(record.value_of("NAME"), std::optional<std::string_view>(""));
  EXPECT_EQ(record.all("NAME").size(), 2u);
  // The entries point at the record's own children, not at copies.
  EXPECT_EQ(record.all("NAME")[1], &record.children[1]);
  EXPECT_EQ(record.first("SEX"), nullptr);
  EXPECT_EQ(record.value_of("SEX"), std::nullopt);
  EXPECT_EQ(record.first("name"), nullptr);
}

TEST(GedcomNode, TextsGrowPastTheirInlineRoomAndCompare) {
  NodeText text("short");
  text.append(" and now much longer than fifteen bytes");
  EXPECT_EQ(text.view(), "short and now much longer than fifteen bytes");
  NodeText copy = text;
  // The appended view lies in the text's own buffer, so growing must not free that buffer before
  // the bytes are copied out of it.
  text.append(text.view());
  EXPECT_EQ(copy, std::string_view("short and now much longer than fifteen bytes"));
  EXPECT_EQ(text.size(), 2 * copy.size());
  NodeText moved = std::move(text);
  EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is what is checked
  EXPECT_EQ(moved.size(), 2 * copy.size());
}

// A chain nested deeper than any call stack could recurse.
TEST(GedcomNode, DeepTreesAreReadCopiedComparedWrittenAndDestroyedWithoutRecursion) {
  constexpr int DEPTH = 1000000;
  std::string text;
  // A level has six digits at most, so a line takes no more than nine bytes and the text grows
  // without reallocating.
  text.reserve(std::size_t{DEPTH} * 10);
  for (int level = 0; level < DEPTH; ++level) text += std::to_string(level) + " A\n";
  auto nodes = parse_gedcom(text);
  ASSERT_EQ(nodes.size(), 1u);
  auto copy = nodes;
  EXPECT_EQ(copy, nodes);
  EXPECT_EQ(serialize_nodes(nodes).size(), static_cast<std::size_t>(DEPTH));
  GedcomNode* deepest = &copy[0];
  while (!deepest->children.empty()) deepest = &deepest->children[0];
  // Only the last node differs, so the comparison has to go down the whole chain to notice it.
  deepest->value = "changed";
  EXPECT_FALSE(copy == nodes);
  // Moving a descendant over its own ancestor keeps it whole.
  copy[0] = std::move(copy[0].children[0]);
  EXPECT_EQ(copy[0].tag, std::string_view("A"));
}

// Line breaks are made alike and a final one is dropped before hashing, so a file saved with other
// breaks keeps its hash. Other white space counts, as the trailing space shows. The 64 characters
// are the 32 bytes of SHA-256 in hexadecimal.
TEST(GedcomContentHash, IgnoresLineBreakKindsAndFinalBreak) {
  std::string lf = gedcom_content_hash("0 HEAD\n0 TRLR");
  EXPECT_EQ(lf.size(), 64u);
  EXPECT_EQ(gedcom_content_hash("0 HEAD\r\n0 TRLR\r\n"), lf);
  EXPECT_EQ(gedcom_content_hash("0 HEAD\r0 TRLR\n"), lf);
  EXPECT_NE(gedcom_content_hash("0 HEAD\n0 TRLR "), lf);
  // SHA-256 of "abc".
  EXPECT_EQ(gedcom_content_hash("abc\n"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace arborel::gedcom
