/*
 * Checks the French words that name one person's relationship to another, given distances, a
 * union, a care link or a gender. Each test walks a table of inputs beside their expected wording,
 * leaves a trace that identifies the row, and compares the results. Where a table holds Forms, the
 * three strings read masculine, feminine and neutral, and expect_forms compares them with a
 * finished word or with a callable that takes the gender. The blood tests come first because the
 * affinity labels take the same pair of distances and largely reuse the same vocabulary.
 */
#include "arborel/domain/kinship/kinship_labels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "gendered_forms.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_words::expect_forms;
using testing_words::Forms;

// The pair of distances alone picks the word, and swapping the two numbers turns the relationship
// round: (1, 2) is "neveu" and (2, 1) is "oncle".
TEST(BloodWord, NamesEveryPairOfDistances) {
  struct Case {
    // Generations from the first person up to the shared ancestor. Zero means that the first
    // person is that ancestor, so the word is one for a descendant.
    int a;
    // Generations from the second person up to the same ancestor. The word names this second
    // person as seen by the first, so (1, 0) gives "père" and (0, 1) gives "fils".
    int b;
    // Expected wording. The neutral form is listed as well because it can't be derived from the
    // other two: "enfant" stands beside "fils" and "fille", but "neveu ou nièce" joins both.
    Forms forms;
  };
  // The rows sit on both sides of each change of wording. Direct lines stack "arrière-" up to five
  // generations and are numbered from six, while nephews go on stacking: (1, 8) has 8 - 3 = 5 of
  // them. Cousins take their degree from the smaller distance less one, so (5, 6) is degree 4, and
  // the gap of one adds "de la génération suivante". From (2, 2) on, a wider gap is counted out:
  // (9, 2) gives 9 - 2 = 7 "générations plus haut". The pairs (2, 3) and (3, 2) have words of
  // their own.
  const std::vector<Case> cases{
      {0, 1, {"fils", "fille", "enfant"}},
      {0, 2, {"petit-fils", "petite-fille", "petit-enfant"}},
      {0, 3, {"arrière-petit-fils", "arrière-petite-fille", "arrière-petit-enfant"}},
      {0,
       5,
       {"arrière-arrière-arrière-petit-fils", "arrière-arrière-arrière-petite-fille",
        "arrière-arrière-arrière-petit-enfant"}},
      {0, 6, {"descendant à la 6e génération", "descendante à la 6e génération", "descendant(e) à la 6e génération"}},
      {0, 8, {"descendant à la 8e génération", "descendante à la 8e génération", "descendant(e) à la 8e génération"}},
      {1, 0, {"père", "mère", "parent"}},
      {2, 0, {"grand-père", "grand-mère", "grand-parent"}},
      {3, 0, {"arrière-grand-père", "arrière-grand-mère", "arrière-grand-parent"}},
      {6, 0, {"ancêtre à la 6e génération", "ancêtre à la 6e génération", "ancêtre à la 6e génération"}},
      {1, 1, {"frère", "sœur", "frère ou sœur"}},
      {1, 2, {"neveu", "nièce", "neveu ou nièce"}},
      {1, 3, {"petit-neveu", "petite-nièce", "petit-neveu ou petite-nièce"}},
      {1, 4, {"arrière-petit-neveu", "arrière-petite-nièce", "arrière-petit-neveu ou arrière-petite-nièce"}},
      {1,
       8,
       {"arrière-arrière-arrière-arrière-arrière-petit-neveu", "arrière-arrière-arrière-arrière-arrière-petite-nièce",
        "arrière-arrière-arrière-arrière-arrière-petit-neveu ou "
        "arrière-arrière-arrière-arrière-arrière-petite-nièce"}},
      {2, 1, {"oncle", "tante", "oncle ou tante"}},
      {3, 1, {"grand-oncle", "grand-tante", "grand-oncle ou grand-tante"}},
      {4, 1, {"arrière-grand-oncle", "arrière-grand-tante", "arrière-grand-oncle ou arrière-grand-tante"}},
      {2, 2, {"cousin germain", "cousine germaine", "cousin ou cousine germain(e)"}},
      {2,
       3,
       {"neveu à la mode de Bretagne", "nièce à la mode de Bretagne",
        "neveu à la mode de Bretagne ou nièce à la mode de Bretagne"}},
      {3,
       2,
       {"oncle à la mode de Bretagne", "tante à la mode de Bretagne",
        "oncle à la mode de Bretagne ou tante à la mode de Bretagne"}},
      {2,
       4,
       {"cousin germain, 2 générations plus bas", "cousine germaine, 2 générations plus bas",
        "cousin, 2 générations plus bas ou cousine germain(e), 2 générations plus bas"}},
      {4,
       2,
       {"cousin germain, 2 générations plus haut", "cousine germaine, 2 générations plus haut",
        "cousin, 2 générations plus haut ou cousine germain(e), 2 générations plus haut"}},
      {2,
       5,
       {"cousin germain, 3 générations plus bas", "cousine germaine, 3 générations plus bas",
        "cousin, 3 générations plus bas ou cousine germain(e), 3 générations plus bas"}},
      {2,
       9,
       {"cousin germain, 7 générations plus bas", "cousine germaine, 7 générations plus bas",
        "cousin, 7 générations plus bas ou cousine germain(e), 7 générations plus bas"}},
      {9,
       2,
       {"cousin germain, 7 générations plus haut", "cousine germaine, 7 générations plus haut",
        "cousin, 7 générations plus haut ou cousine germain(e), 7 générations plus haut"}},
      {3, 3, {"cousin issu de germain", "cousine issue de germain", "cousin ou cousine issu(e) de germain"}},
      {3,
       4,
       {"cousin issu de germain de la génération suivante", "cousine issue de germain de la génération suivante",
        "cousin de la génération suivante ou cousine issu(e) de germain de la génération suivante"}},
      {4,
       3,
       {"cousin issu de germain de la génération précédente", "cousine issue de germain de la génération précédente",
        "cousin de la génération précédente ou cousine issu(e) de germain de la génération précédente"}},
      {4,
       4,
       {"cousin issu d'issu de germain", "cousine issue d'issu de germain",
        "cousin ou cousine issu(e) d'issu de germain"}},
      {5, 5, {"cousin au 4e degré", "cousine au 4e degré", "cousin au 4e degré ou cousine au 4e degré"}},
      {5,
       6,
       {"cousin au 4e degré de la génération suivante", "cousine au 4e degré de la génération suivante",
        "cousin au 4e degré de la génération suivante ou cousine au 4e degré de la génération suivante"}},
      {6,
       5,
       {"cousin au 4e degré de la génération précédente", "cousine au 4e degré de la génération précédente",
        "cousin au 4e degré de la génération précédente ou cousine au 4e degré de la génération précédente"}},
      {7, 7, {"cousin au 6e degré", "cousine au 6e degré", "cousin au 6e degré ou cousine au 6e degré"}},
  };
  for (const auto& c : cases) {
    // Many rows share part of their wording, so the trace gives the two distances to identify the
    // failing one.
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    expect_forms(blood_word(c.a, c.b), c.forms);
  }
}

// Equal zeros would mean that both persons are the same one. That is a mistake of the calling
// code, so it has to surface as std::invalid_argument and not as a DomainError.
TEST(BloodWord, RefusesThePersonThemselfAndNegativeDistances) {
  // A plain EXPECT_THROW would also accept a derived type, so the type is sorted out by hand.
  // Handlers are tried in order: with DomainError first, an exception that is both types lands
  // there and fails the test.
  try {
    blood_word(0, 0);
    // Reached when nothing was thrown. FAIL() also returns from the test body, so the checks after
    // the try block are then skipped.
    FAIL();
  } catch (const DomainError&) {
    FAIL() << "a user-facing error for a caller's fault";
  } catch (const std::invalid_argument& error) {
    // The message is compared character for character, so rewording it in the library breaks this
    // line.
    EXPECT_STREQ(error.what(), "A person has no kinship with themself.");
  }
  // The label functions must refuse the same pair, whatever gender or half flag comes with it.
  EXPECT_THROW(blood_label(0, 0, Gender::MALE, true), std::invalid_argument);
  // One negative distance is enough for a refusal, even though the other is valid.
  EXPECT_THROW(blood_word(-1, 2), std::invalid_argument);
  EXPECT_THROW(affinity_label_through_partner(0, 0, Gender::MALE), std::invalid_argument);
  EXPECT_THROW(affinity_label_through_relative(0, 0, Gender::FEMALE), std::invalid_argument);
}

// Unlike blood_word, blood_label returns one finished string, so the gender has to select the form
// and the half flag has to be worked in before that string is returned.
TEST(BloodLabel, HalfPutsDemiFirstAndTheGenderPicksTheForm) {
  struct Case {
    int a;
    int b;
    // UNKNOWN selects the neutral form, as in "demi-frère ou demi-sœur".
    Gender gender;
    // Set when the two persons are related by the half blood, which adds "demi-" to the word.
    bool half;
    std::string label;
  };
  // "demi-" goes in front of the whole word, before any "arrière-": (1, 4) gives
  // "arrière-petit-neveu" and then "demi-arrière-petit-neveu". In a neutral form made of two words
  // it goes before both, as in "demi-cousin ou demi-cousine germain(e)".
  const std::vector<Case> cases{
      {1, 1, Gender::FEMALE, true, "demi-sœur"},
      {1, 1, Gender::UNKNOWN, true, "demi-frère ou demi-sœur"},
      {1, 1, Gender::MALE, false, "frère"},
      {2, 1, Gender::FEMALE, true, "demi-tante"},
      {1, 3, Gender::UNKNOWN, true, "demi-petit-neveu ou demi-petite-nièce"},
      {1, 4, Gender::MALE, true, "demi-arrière-petit-neveu"},
      {2, 2, Gender::MALE, true, "demi-cousin germain"},
      {2, 2, Gender::UNKNOWN, true, "demi-cousin ou demi-cousine germain(e)"},
      {2, 3, Gender::MALE, true, "demi-neveu à la mode de Bretagne"},
      {3, 4, Gender::MALE, true, "demi-cousin issu de germain de la génération suivante"},
      {2, 4, Gender::FEMALE, false, "cousine germaine, 2 générations plus bas"},
      {9, 2, Gender::FEMALE, false, "cousine germaine, 7 générations plus haut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(blood_label(c.a, c.b, c.gender, c.half), c.label);
  }
}

// The kind of union picks the word and an ended union puts "ex-" before it, on both halves of a
// neutral form such as "ex-époux ou ex-épouse".
TEST(PartnerLabel, KindEndAndGender) {
  struct Case {
    UnionKind kind;
    bool ended;
    Forms forms;
  };
  // UNKNOWN expects the same words as COHABITATION, so a union of unrecorded kind still gets a
  // label. The PACS wording is the same in its three forms.
  const std::vector<Case> cases{
      {UnionKind::MARRIAGE, false, {"époux", "épouse", "époux ou épouse"}},
      {UnionKind::MARRIAGE, true, {"ex-époux", "ex-épouse", "ex-époux ou ex-épouse"}},
      {UnionKind::CIVIL_PARTNERSHIP, false, {"partenaire de PACS", "partenaire de PACS", "partenaire de PACS"}},
      {UnionKind::CIVIL_PARTNERSHIP, true, {"ex-partenaire de PACS", "ex-partenaire de PACS", "ex-partenaire de PACS"}},
      {UnionKind::COHABITATION, false, {"compagnon", "compagne", "compagnon ou compagne"}},
      {UnionKind::COHABITATION, true, {"ex-compagnon", "ex-compagne", "ex-compagnon ou ex-compagne"}},
      {UnionKind::UNKNOWN, false, {"compagnon", "compagne", "compagnon ou compagne"}},
      {UnionKind::UNKNOWN, true, {"ex-compagnon", "ex-compagne", "ex-compagnon ou ex-compagne"}},
  };
  for (const auto& c : cases) {
    // COHABITATION and UNKNOWN rows expect identical text, so the trace must carry the kind to
    // tell them apart.
    SCOPED_TRACE(testing::Message() << c.kind << (c.ended ? " ended" : ""));
    // The lambda fixes the kind and the ended flag and leaves the gender open, so that one call
    // can check the three forms.
    expect_forms([&](Gender gender) { return partner_label(c.kind, c.ended, gender); }, c.forms);
  }
}

// One link has two ends: the flag says whether the adult or the child is being named.
TEST(CareLabel, CaregiverOrChildByKind) {
  struct Case {
    ParentLinkKind kind;
    bool caregiver;
    Forms forms;
  };
  // The BIOLOGICAL row pins what a caregiver is called when the kind is neither foster care nor
  // guardianship: the guardian words are used.
  const std::vector<Case> cases{
      {ParentLinkKind::FOSTER, true, {"père d'accueil", "mère d'accueil", "parent d'accueil"}},
      {ParentLinkKind::FOSTER, false, {"enfant accueilli", "enfant accueillie", "enfant accueilli(e)"}},
      {ParentLinkKind::GUARDIAN, true, {"tuteur", "tutrice", "tuteur ou tutrice"}},
      {ParentLinkKind::GUARDIAN, false, {"pupille", "pupille", "pupille"}},
      {ParentLinkKind::BIOLOGICAL, true, {"tuteur", "tutrice", "tuteur ou tutrice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << (c.caregiver ? " caregiver" : " child"));
    expect_forms([&](Gender gender) { return care_label(c.kind, c.caregiver, gender); }, c.forms);
  }
}

TEST(StepSiblingLabel, ThreeForms) {
  // The gender is the sole argument here, so the function is passed directly, without a lambda.
  expect_forms(step_sibling_label, {"quasi-frère", "quasi-sœur", "quasi-frère ou quasi-sœur"});
}

// The same distances can be reached in two ways: a blood relative of one's partner, or the partner
// of one's blood relative. The wording may depend on which.
TEST(AffinityLabels, ThroughAPartnerAndThroughARelative) {
  struct Case {
    int first;
    int second;
    // Expected when the distances run from one's partner to that partner's relative.
    Forms through_partner;
    // Expected when the distances run from oneself to the relative whose partner is being named.
    Forms through_relative;
  };
  // The two columns differ at (0, 1) alone: a partner's son is "beau-fils", while a child's
  // husband is "gendre". The feminine is "belle-fille" in both. Where no special word exists, "par
  // alliance" follows the blood word and closes the neutral form once, as in "oncle ou tante par
  // alliance".
  const std::vector<Case> cases{
      {1, 0, {"beau-père", "belle-mère", "beau-parent"}, {"beau-père", "belle-mère", "beau-parent"}},
      {0, 1, {"beau-fils", "belle-fille", "bel-enfant"}, {"gendre", "belle-fille", "gendre ou belle-fille"}},
      {1,
       1,
       {"beau-frère", "belle-sœur", "beau-frère ou belle-sœur"},
       {"beau-frère", "belle-sœur", "beau-frère ou belle-sœur"}},
      {2,
       0,
       {"grand-père par alliance", "grand-mère par alliance", "grand-parent par alliance"},
       {"grand-père par alliance", "grand-mère par alliance", "grand-parent par alliance"}},
      {0,
       2,
       {"petit-fils par alliance", "petite-fille par alliance", "petit-enfant par alliance"},
       {"petit-fils par alliance", "petite-fille par alliance", "petit-enfant par alliance"}},
      {2,
       1,
       {"oncle par alliance", "tante par alliance", "oncle ou tante par alliance"},
       {"oncle par alliance", "tante par alliance", "oncle ou tante par alliance"}},
      {1,
       2,
       {"neveu par alliance", "nièce par alliance", "neveu ou nièce par alliance"},
       {"neveu par alliance", "nièce par alliance", "neveu ou nièce par alliance"}},
      {2,
       2,
       {"cousin germain par alliance", "cousine germaine par alliance", "cousin ou cousine germain(e) par alliance"},
       {"cousin germain par alliance", "cousine germaine par alliance", "cousin ou cousine germain(e) par alliance"}},
      {2,
       3,
       {"neveu à la mode de Bretagne par alliance", "nièce à la mode de Bretagne par alliance",
        "neveu à la mode de Bretagne ou nièce à la mode de Bretagne par alliance"},
       {"neveu à la mode de Bretagne par alliance", "nièce à la mode de Bretagne par alliance",
        "neveu à la mode de Bretagne ou nièce à la mode de Bretagne par alliance"}},
      {2,
       4,
       {"cousin germain, 2 générations plus bas par alliance", "cousine germaine, 2 générations plus bas par alliance",
        "cousin, 2 générations plus bas ou cousine germain(e), 2 générations plus bas par alliance"},
       {"cousin germain, 2 générations plus bas par alliance", "cousine germaine, 2 générations plus bas par alliance",
        "cousin, 2 générations plus bas ou cousine germain(e), 2 générations plus bas par alliance"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
    // Both functions run on each row, so a change meant for one of them that leaks into the other
    // shows up here.
    expect_forms([&](Gender gender) { return affinity_label_through_partner(c.first, c.second, gender); },
                 c.through_partner);
    expect_forms([&](Gender gender) { return affinity_label_through_relative(c.first, c.second, gender); },
                 c.through_relative);
  }
}

}  // namespace
}  // namespace arborel::domain::kinship
