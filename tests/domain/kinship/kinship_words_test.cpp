/*
 * Checks the vocabulary itself and the operations that build longer words from it. The constants
 * are pinned first, then the way prefixed and suffixed treat the three forms, then equality and
 * hashing. The later tests cover the functions that pick or assemble a word from a number: direct
 * lines, cousins, counted generations and repeated "arrière-". Forms lists masculine, feminine and
 * neutral in that order, and expect_forms compares the three.
 */
#include "arborel/domain/kinship/kinship_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/domain/kinship/gendered_word.hpp"
#include "gendered_forms.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_words::expect_forms;
using testing_words::Forms;

// The constants are the raw material of the composed labels, so a slip in one of them would show
// up in many longer words. Here it is caught at its source.
TEST(GenderedWord, EveryWordHasItsThreeFormsExactly) {
  struct Case {
    const char* name;
    // Points at the library's constant, so the object compared is the one other code uses and not
    // a copy made for the table.
    const GenderedWord* word;
    Forms forms;
  };
  // The neutral form is spelled out for each word because it follows no single pattern: "parent"
  // is a word of its own, "neveu ou nièce" joins two, "descendant(e)" uses a bracket, and "cousin
  // ou cousine germain(e)" mixes the last two. The affix rules tested below depend on where " ou "
  // stands in it.
  const std::vector<Case> cases{
      {"CHILD", &words::CHILD, {"fils", "fille", "enfant"}},
      {"GRANDCHILD", &words::GRANDCHILD, {"petit-fils", "petite-fille", "petit-enfant"}},
      {"PARENT", &words::PARENT, {"père", "mère", "parent"}},
      {"GRANDPARENT", &words::GRANDPARENT, {"grand-père", "grand-mère", "grand-parent"}},
      {"SIBLING", &words::SIBLING, {"frère", "s\u0153ur", "frère ou s\u0153ur"}},
      {"NEPHEW", &words::NEPHEW, {"neveu", "nièce", "neveu ou nièce"}},
      {"GRANDNEPHEW", &words::GRANDNEPHEW, {"petit-neveu", "petite-nièce", "petit-neveu ou petite-nièce"}},
      {"UNCLE", &words::UNCLE, {"oncle", "tante", "oncle ou tante"}},
      {"GRANDUNCLE", &words::GRANDUNCLE, {"grand-oncle", "grand-tante", "grand-oncle ou grand-tante"}},
      {"FIRST_COUSIN", &words::FIRST_COUSIN, {"cousin germain", "cousine germaine", "cousin ou cousine germain(e)"}},
      {"SECOND_COUSIN",
       &words::SECOND_COUSIN,
       {"cousin issu de germain", "cousine issue de germain", "cousin ou cousine issu(e) de germain"}},
      {"THIRD_COUSIN",
       &words::THIRD_COUSIN,
       {"cousin issu d'issu de germain", "cousine issue d'issu de germain",
        "cousin ou cousine issu(e) d'issu de germain"}},
      {"COUSIN", &words::COUSIN, {"cousin", "cousine", "cousin ou cousine"}},
      {"DESCENDANT", &words::DESCENDANT, {"descendant", "descendante", "descendant(e)"}},
      {"ANCESTOR", &words::ANCESTOR, {"ancêtre", "ancêtre", "ancêtre"}},
      {"STEP_PARENT", &words::STEP_PARENT, {"beau-père", "belle-mère", "beau-parent"}},
      {"STEP_CHILD", &words::STEP_CHILD, {"beau-fils", "belle-fille", "bel-enfant"}},
      {"CHILD_IN_LAW", &words::CHILD_IN_LAW, {"gendre", "belle-fille", "gendre ou belle-fille"}},
      {"SIBLING_IN_LAW", &words::SIBLING_IN_LAW, {"beau-frère", "belle-s\u0153ur", "beau-frère ou belle-s\u0153ur"}},
      {"STEP_SIBLING", &words::STEP_SIBLING, {"quasi-frère", "quasi-s\u0153ur", "quasi-frère ou quasi-s\u0153ur"}},
      {"SPOUSE", &words::SPOUSE, {"époux", "épouse", "époux ou épouse"}},
      {"PARTNER", &words::PARTNER, {"partenaire", "partenaire", "partenaire"}},
      {"COMPANION", &words::COMPANION, {"compagnon", "compagne", "compagnon ou compagne"}},
      {"FOSTER_PARENT", &words::FOSTER_PARENT, {"père d'accueil", "mère d'accueil", "parent d'accueil"}},
      {"FOSTER_CHILD", &words::FOSTER_CHILD, {"enfant accueilli", "enfant accueillie", "enfant accueilli(e)"}},
      {"GUARDIAN", &words::GUARDIAN, {"tuteur", "tutrice", "tuteur ou tutrice"}},
      {"WARD", &words::WARD, {"pupille", "pupille", "pupille"}},
      {"BRETON_NEPHEW",
       &words::BRETON_NEPHEW,
       {"neveu à la mode de Bretagne", "nièce à la mode de Bretagne",
        "neveu à la mode de Bretagne ou nièce à la mode de Bretagne"}},
      {"BRETON_UNCLE",
       &words::BRETON_UNCLE,
       {"oncle à la mode de Bretagne", "tante à la mode de Bretagne",
        "oncle à la mode de Bretagne ou tante à la mode de Bretagne"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_forms(*c.word, c.forms);
  }
}

TEST(GenderedWord, LigatureIsOnePrecomposedCharacterAndApostropheIsPlain) {
  // "sœur" is s, U+0153 (two bytes in UTF-8), u, r.
  EXPECT_EQ(words::SIBLING.feminine, "s\xc5\x93ur");
  // Looks for the plain ASCII apostrophe. A typographic one would make find return npos.
  EXPECT_NE(words::FOSTER_PARENT.masculine.find("d'accueil"), std::string::npos);
}

// Neutral forms are cut at " ou ". A prefix goes on each piece. With exactly two pieces, the
// masculine suffix goes on the first and the feminine on the second; with any other number, the
// masculine suffix is added once at the end.
TEST(GenderedWord, PrefixAndSuffixFollowTheNeutralPieces) {
  struct Case {
    // Describes the mistake the row guards against, so it reads as the opposite of the expected
    // result.
    const char* fault;
    // Holds the word after the affixes were applied, so the operation under test runs while the
    // table is being built.
    GenderedWord word;
    Forms forms;
  };
  // The suffixes "M" and "F" are visible markers showing which one went where: "cousin ou cousine
  // germain(e)" becomes "cousinM ou cousine germain(e)F", while the single piece "descendant(e)"
  // takes "M". In " ou " both pieces are empty and still count, so the prefix "p" gives "p ou p".
  const std::vector<Case> cases{
      {"prefix_missing_on_second_neutral_piece",
       words::SIBLING.prefixed("demi-"),
       {"demi-frère", "demi-s\u0153ur", "demi-frère ou demi-s\u0153ur"}},
      {"prefix_on_single_piece_neutral",
       words::GRANDPARENT.prefixed("arrière-"),
       {"arrière-grand-père", "arrière-grand-mère", "arrière-grand-parent"}},
      {"prefixes_do_not_stack",
       words::GRANDNEPHEW.prefixed("arrière-").prefixed("arrière-"),
       {"arrière-arrière-petit-neveu", "arrière-arrière-petite-nièce",
        "arrière-arrière-petit-neveu ou arrière-arrière-petite-nièce"}},
      {"mixed_neutral_cut_at_separator",
       words::FIRST_COUSIN.prefixed("demi-"),
       {"demi-cousin germain", "demi-cousine germaine", "demi-cousin ou demi-cousine germain(e)"}},
      {"feminine_suffix_not_after_bracketed_ending",
       words::FIRST_COUSIN.suffixed("M", "F"),
       {"cousin germainM", "cousine germaineF", "cousinM ou cousine germain(e)F"}},
      {"one_piece_neutral_takes_feminine_suffix",
       words::DESCENDANT.suffixed("M", "F"),
       {"descendantM", "descendanteF", "descendant(e)M"}},
      {"bel_enfant_takes_feminine_suffix",
       words::STEP_CHILD.suffixed("M", "F"),
       {"beau-filsM", "belle-filleF", "bel-enfantM"}},
      {"suffix_on_uniform_word", words::ANCESTOR.suffixed(" X", " X"), {"ancêtre X", "ancêtre X", "ancêtre X"}},
      {"three_pieces_prefix_each",
       GenderedWord{"a", "b", "x ou y ou z"}.prefixed("p-"),
       {"p-a", "p-b", "p-x ou p-y ou p-z"}},
      {"three_pieces_suffix_once",
       GenderedWord{"a", "b", "x ou y ou z"}.suffixed("M", "F"),
       {"aM", "bF", "x ou y ou zM"}},
      {"empty_pieces_count", GenderedWord{"a", "b", " ou "}.prefixed("p"), {"pa", "pb", "p ou p"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    expect_forms(c.word, c.forms);
  }
}

// Empty affixes still pass through the neutral form, so they must give back exactly the word they
// started from.
TEST(GenderedWord, EmptyAffixesGiveAnEqualWordAndEqualWordsHashAlike) {
  // The four words cover a mixed neutral, a bracketed one, a word with three equal forms and a
  // plain pair.
  for (const GenderedWord* word : {&words::FIRST_COUSIN, &words::DESCENDANT, &words::WARD, &words::SIBLING}) {
    EXPECT_EQ(word->prefixed(""), *word);
    EXPECT_EQ(word->suffixed("", ""), *word);
  }
  // The second element is built from separate strings. The set keeps one entry only if the two
  // words are equal and also hash alike.
  std::unordered_set<GenderedWord> set{words::NEPHEW, GenderedWord{"neveu", "nièce", "neveu ou nièce"}};
  EXPECT_EQ(set.size(), 1u);
  // These two share the feminine "belle-fille", so equality must look at the other forms as well.
  EXPECT_NE(words::CHILD_IN_LAW, words::STEP_CHILD);
}

// One depth is checked in both directions, since the flag is all that separates ancestors from
// descendants.
TEST(DirectLineWord, NamesEveryDepthUpAndDown) {
  struct Case {
    // Steps along the direct line, with 1 for a parent or a child.
    int generations;
    Forms ancestor;
    Forms descendant;
  };
  // Depths 1 and 2 have words of their own. Depths 3 to 5 add one "arrière-" for each step beyond
  // two, so 5 gives 5 - 2 = 3 of them. From 6 on the depth is written as a number, and 112 shows
  // that the ending stays "e" for larger values.
  const std::vector<Case> cases{
      {1, {"père", "mère", "parent"}, {"fils", "fille", "enfant"}},
      {2, {"grand-père", "grand-mère", "grand-parent"}, {"petit-fils", "petite-fille", "petit-enfant"}},
      {3,
       {"arrière-grand-père", "arrière-grand-mère", "arrière-grand-parent"},
       {"arrière-petit-fils", "arrière-petite-fille", "arrière-petit-enfant"}},
      {4,
       {"arrière-arrière-grand-père", "arrière-arrière-grand-mère", "arrière-arrière-grand-parent"},
       {"arrière-arrière-petit-fils", "arrière-arrière-petite-fille", "arrière-arrière-petit-enfant"}},
      {5,
       {"arrière-arrière-arrière-grand-père", "arrière-arrière-arrière-grand-mère",
        "arrière-arrière-arrière-grand-parent"},
       {"arrière-arrière-arrière-petit-fils", "arrière-arrière-arrière-petite-fille",
        "arrière-arrière-arrière-petit-enfant"}},
      {6,
       {"ancêtre à la 6e génération", "ancêtre à la 6e génération", "ancêtre à la 6e génération"},
       {"descendant à la 6e génération", "descendante à la 6e génération", "descendant(e) à la 6e génération"}},
      {7,
       {"ancêtre à la 7e génération", "ancêtre à la 7e génération", "ancêtre à la 7e génération"},
       {"descendant à la 7e génération", "descendante à la 7e génération", "descendant(e) à la 7e génération"}},
      {8,
       {"ancêtre à la 8e génération", "ancêtre à la 8e génération", "ancêtre à la 8e génération"},
       {"descendant à la 8e génération", "descendante à la 8e génération", "descendant(e) à la 8e génération"}},
      {112,
       {"ancêtre à la 112e génération", "ancêtre à la 112e génération", "ancêtre à la 112e génération"},
       {"descendant à la 112e génération", "descendante à la 112e génération", "descendant(e) à la 112e génération"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.generations);
    // The flag is true for the way down, so false names the ancestor.
    expect_forms(direct_line_word(c.generations, false), c.ancestor);
    expect_forms(direct_line_word(c.generations, true), c.descendant);
  }
}

// Zero steps would be the person themself. Both directions are tried, so the refusal can't depend
// on the flag.
TEST(DirectLineWord, RefusesLessThanOneGeneration) {
  EXPECT_THROW(direct_line_word(0, true), InvalidValue);
  EXPECT_THROW(direct_line_word(-2, false), InvalidValue);
}

// The degree is one less than the number of generations up to the shared ancestor: degree 1 is the
// cousin that blood_word names for (2, 2).
TEST(CousinWord, NamesThreeDegreesThenNumbersThem) {
  struct Case {
    int degree;
    Forms forms;
  };
  // Degrees 1 to 3 are the fixed words; from 4 on the number is added to the plain cousin word.
  // Its neutral form has two pieces, so "au 4e degré" appears on both sides of " ou ".
  const std::vector<Case> cases{
      {1, {"cousin germain", "cousine germaine", "cousin ou cousine germain(e)"}},
      {2, {"cousin issu de germain", "cousine issue de germain", "cousin ou cousine issu(e) de germain"}},
      {3,
       {"cousin issu d'issu de germain", "cousine issue d'issu de germain",
        "cousin ou cousine issu(e) d'issu de germain"}},
      {4, {"cousin au 4e degré", "cousine au 4e degré", "cousin au 4e degré ou cousine au 4e degré"}},
      {5, {"cousin au 5e degré", "cousine au 5e degré", "cousin au 5e degré ou cousine au 5e degré"}},
      {12, {"cousin au 12e degré", "cousine au 12e degré", "cousin au 12e degré ou cousine au 12e degré"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    expect_forms(detail::cousin_word(c.degree), c.forms);
  }
}

// The noun takes its plural from 2 on, and the count is always written, even for one.
TEST(GenerationWord, SingularOnlyForOne) {
  EXPECT_EQ(detail::generation_word(1), "1 génération");
  EXPECT_EQ(detail::generation_word(2), "2 générations");
  EXPECT_EQ(detail::generation_word(10), "10 générations");
}

// A count of zero must give back an equal word, so callers need no special case for it.
TEST(WithGreats, ZeroLeavesTheWordAndEachCountAddsOne) {
  EXPECT_EQ(detail::with_greats(words::UNCLE, 0), words::UNCLE);
  // Two rounds put "arrière-" twice before each piece of the neutral form, the same stacking that
  // prefixed gives when it is called twice.
  expect_forms(detail::with_greats(words::UNCLE, 2),
               {"arrière-arrière-oncle", "arrière-arrière-tante", "arrière-arrière-oncle ou arrière-arrière-tante"});
}

}  // namespace
}  // namespace arborel::domain::kinship
