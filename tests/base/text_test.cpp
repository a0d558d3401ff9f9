/*
 * Exercises the text helpers and Regex on short literals, most of them UTF-8 with characters
 * outside ASCII. The white space pattern and the white space predicate are compared code point by
 * code point, so changing one without the other fails here.
 */
#include "arborel/base/text.hpp"

#include <gtest/gtest.h>

#include "arborel/base/regex.hpp"

namespace arborel {
namespace {

TEST(Trim, RemovesTheSystemWhiteSpaceOnly) {
  EXPECT_EQ(trim("  Jean \t\n"), "Jean");
  EXPECT_EQ(trim("\u00a0\u3000Éloïse\u2028\u202f"), "Éloïse");
  // The literal is cut in pieces because a hex escape takes as many hex digits as follow: "\x1ca"
  // would be one escape, not U+001C and an a.
  EXPECT_EQ(trim("\x1c"
                 "a b"
                 "\x1f"),
            "a b");
  // U+200B (zero width space) and U+FEFF are not white space here.
  EXPECT_EQ(trim("\u200bx\ufeff"), "\u200bx\ufeff");
  EXPECT_EQ(trim(" \u0085 "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(WhiteSpaceClass, MatchesExactlyTheSystemWhiteSpace) {
  Regex one_space(WHITE_SPACE_CLASS);
  for (char32_t code_point = 0; code_point <= 0x3100; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    std::string text;
    append_utf8(text, code_point);
    EXPECT_EQ(one_space.full_match(text), is_white_space(code_point)) << std::hex << static_cast<unsigned>(code_point);
  }
}

TEST(SplitWords, CutsAtRunsAndYieldsNoEmptyWord) {
  auto words = split_words("  Marie\u00a0\u00a0Anne\tde  la Tour ");
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], "Marie");
  EXPECT_EQ(words[1], "Anne");
  EXPECT_EQ(words[4], "Tour");
  EXPECT_TRUE(split_words(" \u3000 ").empty());
}

TEST(CodePointCount, CountsCodePointsNotBytes) {
  // É and ï take two bytes each, so these 8 bytes are 6 code points.
  EXPECT_EQ(code_point_count("Éloïse"), 6u);
  EXPECT_EQ(code_point_count("😀a"), 2u);
  EXPECT_EQ(code_point_count(""), 0u);
}

TEST(Regex, FullMatchRefusesATrailingLineBreak) {
  Regex pattern("^(death|union:[0-9a-f]{32})$");
  EXPECT_TRUE(pattern.full_match("death"));
  // In many engines $ also matches before a final line break; full_match must not inherit that.
  EXPECT_FALSE(pattern.full_match("death\n"));
  EXPECT_FALSE(pattern.full_match("deaths"));
  EXPECT_TRUE(Regex("death").search("x death\n"));
}

TEST(Regex, NamedGroupsAndDotAll) {
  Regex pattern("(?<head>\\w+):(?<tail>.*)", {.dot_all = true});
  auto match = pattern.match_whole("note:a\nb");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->named["head"], "note");
  EXPECT_EQ(match->named["tail"], "a\nb");
  EXPECT_FALSE(Regex("(?<head>\\w+):(?<tail>.*)").full_match("note:a\nb"));
}

}  // namespace
}  // namespace arborel
