/*
 * Checks how a pair of persons is scored, from the separate terms to the total. years and place
 * each give a contribution with an optional reason, and detail::score adds them to the name terms,
 * the deaths and the relatives, then keeps the total between 0 and 1. An empty optional rules the
 * pair out altogether, which differs from a score of 0. Totals are compared as exact doubles, so
 * the order of the additions matters to the tests.
 */
#include "arborel/domain/matching/pair_score.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arborel/domain/matching/matching_constants.hpp"
#include "domain/matching/matching_fixture.hpp"

namespace arborel::domain::matching {
namespace {

using detail::PairScore;
using testing::exact;
using testing::Facts;
using testing::id;
using testing::qualified;
using testing::Tree;

TEST(Years, ContributionAndReasonByGap) {
  struct Case {
    const char* fault;
    std::optional<PartialDate> first;
    std::optional<PartialDate> second;
    std::optional<Evidence> expected;
  };
  const auto about = [](int year) { return qualified(DateQualifier::ABOUT, year); };
  // Exact dates earn the full weight in the same year, 0.6 of it one year apart, then lose points:
  // -0.1 at three years, -0.2 at five, and the pair is ruled out from six. One vague date is
  // enough to widen the scale: two or seven years still bring 0.05, twelve or fifteen cost 0.2,
  // and sixteen rules out. BETWEEN is not vague and counts from its first year, so 1850 to 1860
  // against 1857 is a gap of seven and fails, although 1857 lies inside the range.
  const std::vector<Case> cases{
      {"missing_date_counted", std::nullopt, exact(1850), Evidence{0.0, std::nullopt}},
      {"same_day_missed", exact(1850, 3, 4), exact(1850, 3, 4), Evidence{0.3, "nés le même jour"}},
      {"vague_same_day_taken_as_exact", about(1850), exact(1850), Evidence{0.25, "nés la même année (1850)"}},
      {"first_day_unknown_taken_as_same_day", exact(1850, 3), exact(1850, 3, 4),
       Evidence{0.25, "nés la même année (1850)"}},
      {"different_day_taken_as_same", exact(1850, 3, 4), exact(1850, 3, 5), Evidence{0.25, "nés la même année (1850)"}},
      {"one_year_weight_wrong", exact(1850), exact(1851), Evidence{0.25 * 0.6, "nés à un an près"}},
      {"exact_three_years_rewarded", exact(1850), exact(1853), Evidence{-0.1, std::nullopt}},
      {"exact_five_years_ruled_out", exact(1850), exact(1845), Evidence{-0.2, std::nullopt}},
      {"exact_six_years_kept", exact(1850), exact(1856), std::nullopt},
      {"exact_seven_years_kept", exact(1850), exact(1857), std::nullopt},
      {"vague_seven_years_ruled_out", about(1850), exact(1857),
       Evidence{0.05, "nés à 7 ans près (dates approximatives)"}},
      {"vague_two_years_penalised", exact(1850), qualified(DateQualifier::BEFORE, 1852),
       Evidence{0.05, "nés à 2 ans près (dates approximatives)"}},
      {"vague_twelve_years_ruled_out", about(1850), exact(1862), Evidence{-0.2, std::nullopt}},
      {"vague_fifteen_years_ruled_out", qualified(DateQualifier::AFTER, 1850), exact(1865),
       Evidence{-0.2, std::nullopt}},
      {"vague_sixteen_years_kept", about(1850), exact(1866), std::nullopt},
      {"between_taken_as_vague", PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, exact(1860)),
       exact(1857), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::years(c.first, c.second, "nés", 0.25), c.expected);
  }
  // The same rule serves deaths, with another word in the reason and a smaller weight.
  EXPECT_EQ(detail::years(exact(1900), exact(1901), "décédés", 0.15), (Evidence{0.15 * 0.6, "décédés à un an près"}));
  // Confirms that the product equals the literal to the last bit, which lets the totals in
  // RulesAndTotals write 0.09 directly.
  EXPECT_EQ(0.15 * 0.6, 0.09);
}

TEST(Years, VagueQualifiersAsListed) {
  for (std::size_t index = 0; index < DateQualifier::TEXTS.size(); ++index) {
    DateQualifier qualifier = DateQualifier::from_text(DateQualifier::TEXTS[index]);
    SCOPED_TRACE(qualifier.text());
    // The function and the set state the same rule twice; walking through all the known texts
    // catches a qualifier added to one and not the other.
    EXPECT_EQ(is_vague(qualifier), VAGUE_QUALIFIERS.contains(qualifier));
  }
  // The loop would still pass if both lost the same qualifier, so the number is fixed as well.
  EXPECT_EQ(VAGUE_QUALIFIERS.size(), 5u);
}

TEST(Place, SamePlaceBeforeTheComma) {
  struct Case {
    const char* fault;
    std::optional<std::string> first;
    std::optional<std::string> second;
    Evidence expected;
  };
  // The part before the comma is compared in normalised form, but the reason quotes the first
  // place as written, trimmed. A parenthesis is not cut off, so "Paris (75)" differs from "Paris".
  // A missing or empty place costs nothing, while one made of spaces counts as given and costs
  // 0.05. "?" and "!" both normalise to nothing, and two empty results are not taken as the same
  // place.
  const std::vector<Case> cases{
      {"department_compared", "Lyon, Rhône", "lyon", {0.1, "même lieu de naissance (Lyon)"}},
      {"reason_not_trimmed",
       "  Saint-Étienne , Loire",
       "saint etienne",
       {0.1, "même lieu de naissance (Saint-Étienne)"}},
      {"parenthesis_ignored", "Paris", "Paris (75)", {-0.05, std::nullopt}},
      {"missing_place_penalised", std::nullopt, "Paris", {0.0, std::nullopt}},
      {"empty_place_penalised", "", "Paris", {0.0, std::nullopt}},
      {"spaces_taken_as_missing", "   ", "Paris", {-0.05, std::nullopt}},
      {"empty_keys_taken_as_same", "?", "!", {-0.05, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::place(c.first, c.second), c.expected);
  }
}

TEST(RoundToHundredths, CorrectRoundingOfTheBinaryValue) {
  struct Case {
    const char* fault;
    double value;
    double expected;
  };
  // The stored double decides, not the decimal as written: 0.845 is held slightly below its half
  // and goes down to 0.84. 0.125 and 0.875 are held exactly, so they are true halves and go to the
  // even digit, 0.12 and 0.88.
  const std::vector<Case> cases{
      {"decimal_half_rounded_up", 0.845, 0.84},
      {"half_even_missed", 0.125, 0.12},
      {"half_even_up", 0.875, 0.88},
      {"one_changed", 1.0, 1.0},
      {"zero_changed", 0.0, 0.0},
      {"plain_value", 0.7549, 0.75},
      {"sum_just_under", 0.7499999999999999, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::round_to_hundredths(c.value), c.expected);
  }
}

// Two persons of one side, "one" first.
std::optional<PairScore> score_of(const Tree& tree, std::string_view one = "one", std::string_view other = "other") {
  FamilyGraph graph = tree.graph();
  detail::Side side(tree.persons, graph);
  // The same side serves as local and foreign, so one "wife" in the tree can be the partner of
  // both persons.
  return detail::score(side, side, id(one), id(other));
}

TEST(PairScore, RulesAndTotals) {
  struct Case {
    const char* fault;
    Tree tree;
    // Empty when the pair must be ruled out; a pair with a poor total is still returned, with a
    // score of 0.0.
    std::optional<PairScore> expected;
  };
  // Sums are spelled out in the order score adds them, with 0.0 standing for unknown dates,
  // because another order could change the last bit. The final flag needs support beyond names: a
  // death one year apart sets it, but births and deaths that cost points do not. In the silent
  // case the terms give 0.18 + 0.05 + 0.15 + 0.0 + 0.1 + 0.15 = 0.63, and the unknown first name
  // adds its 0.05 without a reason. The case above one already reaches 1.15 without the deaths, so
  // it is capped.
  const std::vector<Case> cases{
      {"names_alone_misscored", Tree().add("one", "Jean", "Martin").add("other", "Jean Pierre", "Martin"),
       PairScore{0.6, {"même nom", "même prénom"}, false}},
      {"man_and_woman_scored",
       Tree()
           .add("one", "Jean", "Martin", {.gender = Gender::MALE})
           .add("other", "Jean", "Martin", {.gender = Gender::FEMALE}),
       std::nullopt},
      {"unknown_gender_ruled_out",
       Tree().add("one", "Jean", "Martin", {.gender = Gender::MALE}).add("other", "Jean", "Martin"),
       PairScore{0.6, {"même nom", "même prénom"}, false}},
      {"births_far_apart_scored",
       Tree()
           .add("one", "Jean", "Martin", {.birth = exact(1850)})
           .add("other", "Jean", "Martin", {.birth = exact(1857)}),
       std::nullopt},
      {"deaths_far_apart_scored",
       Tree()
           .add("one", "Jean", "Martin", {.death = exact(1850)})
           .add("other", "Jean", "Martin", {.death = exact(1857)}),
       std::nullopt},
      {"deaths_a_year_apart_not_more_than_names",
       Tree()
           .add("one", "Jean", "Martin", {.death = exact(1900)})
           .add("other", "Jean", "Martin", {.death = exact(1901)}),
       PairScore{0.3 + 0.3 + 0.0 + 0.09, {"même nom", "même prénom", "décédés à un an près"}, true}},
      {"unknown_local_last_name_scored", Tree().add("one", "Jean", "?").add("other", "Jean", "Martin"), std::nullopt},
      {"unknown_foreign_last_name_scored", Tree().add("one", "Jean", "Martin").add("other", "Jean", "?"), std::nullopt},
      {"unrelated_last_names_scored", Tree().add("one", "Jean", "Martin").add("other", "Jean", "Morel"), std::nullopt},
      {"contradicting_first_names_scored", Tree().add("one", "Jean", "Martin").add("other", "Paul", "Martin"),
       std::nullopt},
      {"negative_total_not_clamped",
       Tree()
           .add("one", "J", "Dupont", {.birth = exact(1850), .death = exact(1900), .birth_place = "Lyon"})
           .add("other", "Jean", "Dupond", {.birth = exact(1854), .death = exact(1904), .birth_place = "Paris"}),
       PairScore{0.0, {"noms proches", "initiale du prénom"}, false}},
      {"total_above_one_not_clamped",
       Tree()
           .add("one", "Jean", "Martin",
                {.birth = exact(1850, 1, 2), .death = exact(1900, 3, 4), .birth_place = "Lyon"})
           .add("other", "Jean", "Martin",
                {.birth = exact(1850, 1, 2), .death = exact(1900, 3, 4), .birth_place = "Lyon"})
           .add("wife", "Anne", "Morel")
           .union_of("one", "wife")
           .union_of("other", "wife"),
       PairScore{1.0,
                 {"même nom", "même prénom", "nés le même jour", "décédés le même jour",
                  "même lieu de naissance (Lyon)", "même conjoint"},
                 true}},
      {"silent_terms_break_reason_order",
       Tree()
           .add("one", "?", "Dupont", {.birth = exact(1850), .birth_place = "Rouen"})
           .add("other", "Paul", "Dupond", {.birth = exact(1851), .birth_place = "Rouen"})
           .add("wife", "Anne", "Morel")
           .union_of("one", "wife")
           .union_of("wife", "other"),
       PairScore{0.3 * 0.6 + 0.05 + 0.25 * 0.6 + 0.0 + 0.1 + 0.15,
                 {"noms proches", "nés à un an près", "même lieu de naissance (Rouen)", "même conjoint"},
                 true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(score_of(c.tree), c.expected);
  }
}

TEST(PairScore, SumsLandOnTheThresholdAsWritten) {
  // 0.3 + 0.3 + 0.15 (births a year apart, 0.25 × 0.6) is stored as
  // 0.75 exactly only when added in order without fused operations.
  Tree tree;
  tree.add("one", "Jean", "Martin", {.birth = exact(1850)}).add("other", "Jean", "Martin", {.birth = exact(1851)});
  auto scored = score_of(tree);
  // Ends the test if the pair was ruled out, since the score is read through the optional below.
  ASSERT_TRUE(scored);
  // The factor 1.0 is that of identical last names; the births term is added last, as its own
  // rounded product.
  double expected = 0.3 * 1.0;
  expected += 0.3;
  expected += 0.25 * 0.6;
  EXPECT_EQ(scored->score, expected);
  // In the same order, 0.3 + 0.3 + 0.3 - 0.1 - 0.05 is just under 0.75.
  tree = Tree();
  tree.add("one", "Jean", "Martin", {.birth = exact(1850, 3, 4), .death = exact(1900), .birth_place = "Lyon"})
      .add("other", "Jean", "Martin", {.birth = exact(1850, 3, 4), .death = exact(1903), .birth_place = "Nice"});
  // score returns this value unrounded. round_to_hundredths would turn it into 0.75, so a
  // threshold of 0.75 gives a different answer before and after rounding.
  EXPECT_EQ(score_of(tree)->score, 0.7499999999999999);
  // The birth-place reason quotes the first person's place.
  tree = Tree();
  tree.add("one", "Jean", "Martin", {.birth_place = "Évreux, Eure"})
      .add("other", "Jean", "Martin", {.birth_place = "EVREUX"});
  // Both spellings normalise to "evreux" once the department is cut, so swapping the persons
  // changes the wording but not the agreement.
  EXPECT_EQ(score_of(tree, "one", "other")->reasons.back(), "même lieu de naissance (Évreux)");
  EXPECT_EQ(score_of(tree, "other", "one")->reasons.back(), "même lieu de naissance (EVREUX)");
}

}  // namespace
}  // namespace arborel::domain::matching
