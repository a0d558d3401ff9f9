/*
 * Checks that folding brings together spellings that differ in case, accents, ligatures or
 * compatibility forms, and that LIKE wildcards are escaped. Named cases give results written by
 * hand, then a sweep over runs of code points compares fold_text with a reference that applies
 * ICU's passes to the whole text. The order of those passes is part of the result, so both must
 * keep to it.
 */
#include "arborel/storage/text_folding.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>

#include "arborel/base/text.hpp"

namespace arborel::storage {
namespace {

// The fault is the mistake the case would reveal. It also becomes the test's name, so it must be
// unique and made of letters and digits.
struct FoldCase {
  const char* fault;
  std::string input;
  std::string expected;
};

class FoldText : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldText, FoldsCaseLigaturesAndAccents) { EXPECT_EQ(fold_text(GetParam().input), GetParam().expected); }

// The order of the passes shows in U+01FC: case folding gives U+01FD, which the ligature table
// lacks, then decomposition gives U+00E6 and an accent. Only the accent is dropped, so the
// ligature stays and does not become "ae". The invalid byte is written in a literal of its own
// because a hexadecimal escape would take the following B as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldText,
    testing::Values(FoldCase{"AccentKeptAfterDecomposition", "Élève", "eleve"},
                    FoldCase{"CapitalLigatureNotFoldedBeforeExpansion", "ŒUVRE", "oeuvre"},
                    FoldCase{"LigatureNotExpanded", "cæcum", "caecum"},
                    FoldCase{"SharpSWithoutFullFolding", "Fußball", "fussball"},
                    FoldCase{"CapitalSharpSWithoutFullFolding", "\u1e9e", "ss"},
                    FoldCase{"CompatibilityLigatureKept", "\ufb01n", "fin"}, FoldCase{"FullWidthKept", "ＡＢＣ", "abc"},
                    FoldCase{"SuperscriptKept", "x²", "x2"}, FoldCase{"DotAboveLeftByCaseFolding", "\u0130", "i"},
                    FoldCase{"LigatureTableAfterDecomposition", "\u01fc", "\u00e6"},
                    FoldCase{"UndecomposableLetterChanged", "Øre", "øre"},
                    FoldCase{"TextTrimmed", "  Éloïse  ", "  eloise  "},
                    FoldCase{"PunctuationChanged", "l\u2019abbé", "l\u2019abbe"},
                    FoldCase{"LoneCombiningMarkKept", "\u0301", ""}, FoldCase{"EmptyTextChanged", "", ""},
                    FoldCase{"AsciiPathNotLowered", "Jean-Pierre DUPONT", "jean-pierre dupont"},
                    FoldCase{"FullWidthPercentNotFolded", "\uff05", "%"},
                    FoldCase{"InvalidUtf8Crashes",
                             std::string("a\xff"
                                         "B"),
                             "a\ufffdb"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.fault; });

// The folding passes applied to a whole text at once, straight from ICU's
// UTF-16 interface: the reference the fast per-code-point folding must agree
// with.
std::string fold_whole_text(const std::string& text) {
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT);
  // Case folding has already made the capital ligatures small, so two replacements are enough.
  folded.findAndReplace(u"\u0153", u"oe").findAndReplace(u"\u00e6", u"ae");
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = icu::Normalizer2::getNFKDInstance(status)->normalize(folded, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  icu::UnicodeString kept;
  // Moves by code point, as a character beyond U+FFFF takes two UTF-16 units.
  for (int32_t index = 0; index < decomposed.length(); index = decomposed.moveIndex32(index, 1)) {
    UChar32 code_point = decomposed.char32At(index);
    // An "é" is now "e", of class 0, and an accent of class 230: only the "e" is kept.
    if (u_getCombiningClass(code_point) == 0) kept.append(code_point);
  }
  std::string result;
  kept.toUTF8String(result);
  return result;
}

TEST(FoldText, AgreesWithTheWholeTextPassesOnEveryCodePoint) {
  // Every code point of the alphabetic planes, in runs mixing letters and
  // marks so that NFKD reorders marks across code point boundaries.
  std::string text;
  for (char32_t code_point = 1; code_point < 0x3100; ++code_point) {
    if (code_point >= 0xd800 && code_point <= 0xdfff) continue;
    arborel::append_utf8(text, code_point);
    // This dot below has class 220 and sorts before accents of class 230, even when it was written
    // after them.
    if (code_point % 7 == 0) arborel::append_utf8(text, U'\u0323');
    if (code_point % 64 == 0) {
      ASSERT_EQ(fold_text(text), fold_whole_text(text)) << "before U+" << std::hex << static_cast<unsigned>(code_point);
      // Starting afresh keeps a mismatch close to the code point reported.
      text.clear();
    }
  }
  // Adds marks out of order, both small sigmas, Hangul and a letter beyond U+FFFF, which the sweep
  // does not reach.
  for (const std::string sample : {"Ǽe\u0301\u0323ŒÅ\u0308ß\u1e9eİ\ufb01ＡΣς한국어\u0301x²Ø", "\U0001d400\u00e9"}) {
    EXPECT_EQ(fold_text(sample), fold_whole_text(sample));
  }
}

TEST(FoldTextAbsent, NullStaysNull) {
  // An absent text must stay distinct from an empty one.
  EXPECT_EQ(fold_text(std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(fold_text(std::optional<std::string>{"É"}), std::optional<std::string>{"e"});
}

TEST(EscapeLike, EscapesWildcardsAndBackslashOnce) {
  // Escaping must not touch its own backslashes: treating the percent sign first and backslashes
  // second would turn "50%" into "50\\\\%" as written here, with two backslashes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"50%", "50\\%"}, {"a_b", "a\\_b"}, {"C:\\dossier", "C:\\\\dossier"}, {"\\%", "\\\\\\%"}, {"Dupont", "Dupont"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escape_like(input), expected) << input;
  EXPECT_EQ(LIKE_ESCAPE_CHARACTER, '\\');
}

}  // namespace
}  // namespace arborel::storage
