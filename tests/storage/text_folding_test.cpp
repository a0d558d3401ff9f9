#include "arborel/storage/text_folding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace arborel::storage {
namespace {

struct FoldCase {
  const char* fault;
  std::string input;
  std::string expected;
};

class FoldText : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldText, FoldsCaseLigaturesAndAccents) { EXPECT_EQ(fold_text(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldText,
    testing::Values(FoldCase{"AccentKeptAfterDecomposition", "Élève", "eleve"},
                    FoldCase{"CapitalLigatureNotFoldedBeforeExpansion", "ŒUVRE", "oeuvre"},
                    FoldCase{"LigatureNotExpanded", "cæcum", "caecum"},
                    FoldCase{"SharpSWithoutFullFolding", "Fußball", "fussball"},
                    FoldCase{"CapitalSharpSWithoutFullFolding", "\u1e9e", "ss"},
                    FoldCase{"CompatibilityLigatureKept", "\ufb01n", "fin"},
                    FoldCase{"FullWidthKept", "ＡＢＣ", "abc"},
                    FoldCase{"SuperscriptKept", "x²", "x2"},
                    FoldCase{"DotAboveLeftByCaseFolding", "\u0130", "i"},
                    FoldCase{"LigatureTableAfterDecomposition", "\u01fc", "\u00e6"},
                    FoldCase{"UndecomposableLetterChanged", "Øre", "øre"},
                    FoldCase{"TextTrimmed", "  Éloïse  ", "  eloise  "},
                    FoldCase{"PunctuationChanged", "l\u2019abbé", "l\u2019abbe"},
                    FoldCase{"LoneCombiningMarkKept", "\u0301", ""},
                    FoldCase{"EmptyTextChanged", "", ""},
                    FoldCase{"AsciiPathNotLowered", "Jean-Pierre DUPONT", "jean-pierre dupont"},
                    FoldCase{"FullWidthPercentNotFolded", "\uff05", "%"},
                    FoldCase{"InvalidUtf8Crashes", std::string("a\xff" "B"), "a\ufffdb"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.fault; });

TEST(FoldTextAbsent, NullStaysNull) {
  EXPECT_EQ(fold_text(std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(fold_text(std::optional<std::string>{"É"}), std::optional<std::string>{"e"});
}

TEST(EscapeLike, EscapesWildcardsAndBackslashOnce) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"50%", "50\\%"},
      {"a_b", "a\\_b"},
      {"C:\\dossier", "C:\\\\dossier"},
      {"\\%", "\\\\\\%"},
      {"Dupont", "Dupont"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escape_like(input), expected) << input;
  EXPECT_EQ(LIKE_ESCAPE_CHARACTER, '\\');
}

}  // namespace
}  // namespace arborel::storage
