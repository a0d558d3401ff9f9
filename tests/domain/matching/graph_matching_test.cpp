/*
 * Checks how two family trees are paired person by person, first through the assignment step
 * alone, then end to end. detail::assign receives hand-written candidates, while find_matches
 * receives the persons and graphs of two small trees. Sure matches come back ahead of doubtful
 * ones, then higher scores, then lower local identifiers, so the tests can read results by index.
 * The expected scores rest on a few terms: 0.3 for the same last name, 0.18 for a close one, 0.3
 * for the same first name and 0.3 for the same birth day.
 */
#include "arborel/domain/matching/graph_matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "domain/matching/matching_fixture.hpp"

namespace arborel::domain::matching {
namespace {

using detail::Candidate;
using testing::exact;
using testing::Facts;
using testing::id;
using testing::Tree;

TEST(Assign, OneToOneWithCloseRivals) {
  struct Case {
    // Names the fault that would make the case fail, not the behaviour wanted:
    // rival_at_margin_counted expects the rival at that distance to leave the match sure.
    const char* fault;
    std::vector<Candidate> candidates;
    std::vector<Match> expected;
  };
  // The last argument tells whether the pair rests on more than names. When it is false, even 0.9
  // stays doubtful.
  auto candidate = [](double score, std::string_view local, std::string_view foreign, bool more = true) {
    return Candidate{score, id(local), id(foreign), {"r"}, more};
  };
  auto match = [](std::string_view local, std::string_view foreign, double score, bool sure) {
    return Match{id(local), id(foreign), score, sure, {"r"}};
  };
  // Candidates are listed out of order on purpose: assign must take the best score first, and f1
  // before f2 on a tie. A rival sharing either person makes the winner doubtful when close: 0.86
  // against 0.8 is doubtful, 0.9 against 0.8 is sure. In the case with three candidates, l1 takes
  // f1 at 0.95, doubtful because l2 wanted f1 at 0.9. Then l2 falls back to f2 at 0.85 and is
  // sure, since its higher candidate is already lost and does not count as a rival.
  const std::vector<Case> cases{
      {"rival_within_margin_ignored",
       {candidate(0.8, "l1", "f2"), candidate(0.86, "l1", "f1")},
       {match("l1", "f1", 0.86, false)}},
      {"rival_at_margin_counted",
       {candidate(0.8, "l1", "f2"), candidate(0.9, "l1", "f1")},
       {match("l1", "f1", 0.9, true)}},
      {"equal_scores_higher_foreign_first",
       {candidate(0.85, "l1", "f2"), candidate(0.85, "l1", "f1")},
       {match("l1", "f1", 0.85, false)}},
      {"doubtful_threshold_excluded", {candidate(0.5, "l1", "f1")}, {match("l1", "f1", 0.5, false)}},
      {"below_doubtful_assigned", {candidate(0.49, "l1", "f1")}, {}},
      {"sure_threshold_excluded", {candidate(0.8, "l1", "f1")}, {match("l1", "f1", 0.8, true)}},
      {"names_alone_sure", {candidate(0.9, "l1", "f1", false)}, {match("l1", "f1", 0.9, false)}},
      {"rival_below_doubtful_ignored",
       {candidate(0.8, "l1", "f1"), candidate(0.75, "l2", "f1")},
       {match("l1", "f1", 0.8, false)}},
      {"higher_score_taken_as_rival",
       {candidate(0.95, "l1", "f1"), candidate(0.9, "l2", "f1"), candidate(0.85, "l2", "f2")},
       {match("l1", "f1", 0.95, false), match("l2", "f2", 0.85, true)}},
      {"score_not_rounded", {candidate(0.845, "l1", "f1")}, {match("l1", "f1", 0.84, true)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::assign(c.candidates), c.expected);
  }
}

std::vector<Match> matches_of(const Tree& local, const Tree& foreign) {
  return find_matches(local.persons, local.graph(), foreign.persons, foreign.graph());
}

// Shared by both sides, so two persons given it are born the same day: with equal names they reach
// 0.3 + 0.3 + 0.3 = 0.9.
const Facts BORN{.birth = PartialDate(1850, 3, 4)};

TEST(FindMatches, CandidatesAndCopiedRecords) {
  struct Case {
    const char* fault;
    Tree local;
    Tree foreign;
    std::vector<Match> expected;
  };
  // A shared identifier gives 1.0 even when first names contradict, as long as the last names are
  // equal or close; Martin against Morel breaks it, and the record is then scored like the others.
  // Martin and Martinez are two edits apart, hence 0.18 + 0.3 + 0.3 = 0.78, which is doubtful.
  // Dupont and Bupont would score the same, one edit apart, but differ in the first letter and are
  // not compared. In the last case names and births leave 0.3 + 0.3 - 0.1 = 0.5, and the four-year
  // gap between deaths drops the pair.
  const std::vector<Case> cases{
      {"empty_local_side", Tree(), Tree().add("a", "Jean", "Martin"), {}},
      {"empty_foreign_side", Tree().add("a", "Jean", "Martin"), Tree(), {}},
      {"copied_record_scored",
       Tree().add("a", "Jean", "Martin").add("b", "Jean", "Martin", BORN),
       Tree().add("a", "Jean", "Martin", BORN),
       {{id("a"), id("a"), 1.0, true, {"même fiche (arbre copié)"}}}},
      {"copied_record_variant_missed",
       Tree().add("a", "Jean", "Martin"),
       Tree().add("a", "Paul", "Martins"),
       {{id("a"), id("a"), 1.0, true, {"même fiche (arbre copié)"}}}},
      {"copied_record_without_names_missed",
       Tree().add("a", "?", "?"),
       Tree().add("a", "?", "?"),
       {{id("a"), id("a"), 1.0, true, {"même fiche (arbre copié)"}}}},
      {"same_identifier_unrelated_names_copied",
       Tree().add("a", "Jean", "Martin", BORN).add("b", "Jean", "Morel", BORN),
       Tree().add("a", "Jean", "Morel", BORN),
       {{id("b"), id("a"), 0.9, true, {"même nom", "même prénom", "nés le même jour"}}}},
      {"longer_name_of_block_missed",
       Tree().add("a", "Jean", "Martin", BORN),
       Tree().add("b", "Jean", "Martinez", BORN),
       {{id("a"), id("b"), 0.78, false, {"noms proches", "même prénom", "nés le même jour"}}}},
      {"short_prefix_compared", Tree().add("a", "Jean", "Li", BORN), Tree().add("b", "Jean", "Lin", BORN), {}},
      {"other_block_compared", Tree().add("a", "Jean", "Dupont", BORN), Tree().add("b", "Jean", "Bupont", BORN), {}},
      {"candidate_under_retention_kept",
       Tree().add("a", "Jean", "Martin", {.birth = exact(1850), .death = exact(1900)}),
       Tree().add("b", "Jean", "Martin", {.birth = exact(1853), .death = exact(1904)}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(matches_of(c.local, c.foreign), c.expected);
  }
}

// A father recorded under a variant of his name on each side, born and dead
// the same days (a sure pair), and his son Paul known by name alone.
Tree family(std::string_view father, std::string_view son, const char* last_name, Facts son_facts = {}) {
  Tree tree;
  tree.add(father, "Jean", last_name, {.gender = Gender::MALE, .birth = exact(1820, 1, 2), .death = exact(1880, 5, 6)});
  // The son is a Martin on both sides whatever last_name says, so the variant touches the father
  // alone.
  tree.add(son, "Paul", "Martin", son_facts).child_of(son, {father});
  return tree;
}

TEST(FindMatches, RelativesAlreadyRecognised) {
  auto local = family("fl", "sl", "Martin");
  auto foreign = family("ff", "sf", "Martins");
  auto found = matches_of(local, foreign);
  // Stops the test here if a match is missing, since the lines below index into the vector.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(
      found[0],
      (Match{id("fl"),
             id("ff"),
             1.0,
             true,
             {"noms proches", "même prénom", "nés le même jour", "décédés le même jour", "1 enfant de même prénom"}}));
  // 0.6 on names alone, lifted to 0.8 and made more than names.
  EXPECT_EQ(found[1],
            (Match{id("sl"), id("sf"), 0.8, true, {"même nom", "même prénom", "proches déjà reconnus identiques"}}));

  // A pair at 0.9 is lifted to exactly 1.0.
  found = matches_of(family("fl", "sl", "Martin", BORN), family("ff", "sf", "Martins", BORN));
  ASSERT_EQ(found.size(), 2u);
  // Father and son both stand at 1.0 and sure, so the local identifier decides the order: fl
  // before sl.
  EXPECT_EQ(found[1].local, id("sl"));
  EXPECT_EQ(found[1].score, 1.0);
  EXPECT_EQ(found[1].reasons.back(), "proches déjà reconnus identiques");
}

TEST(FindMatches, DoubtfulRelativesGiveNoBonus) {
  Tree local;
  local.add("fl", "Jean", "Martin", {.gender = Gender::MALE}).add("sl", "Paul", "Martin").child_of("sl", {"fl"});
  Tree foreign;
  foreign.add("ff", "Jean", "Martins", {.gender = Gender::MALE}).add("sf", "Paul", "Martin").child_of("sf", {"ff"});
  auto found = matches_of(local, foreign);
  // The fathers: 0.18 + 0.3 + 0.05 (a child's first name), doubtful.
  ASSERT_EQ(found.size(), 2u);
  // Neither pair is sure, so the sons at 0.6 come before their fathers at 0.53. With no recognised
  // father the sons keep their score on names alone.
  EXPECT_EQ(found[0], (Match{id("sl"), id("sf"), 0.6, false, {"même nom", "même prénom"}}));
  EXPECT_EQ(found[1],
            (Match{id("fl"), id("ff"), 0.53, false, {"noms proches", "même prénom", "1 enfant de même prénom"}}));
}

TEST(FindMatches, SureMatchesFirstThenScoreThenLocal) {
  Tree local;
  Tree foreign;
  // Two sure pairs at 0.85 (0.3 + 0.3 + 0.15 + 0.15 - 0.05).
  for (auto [mine, theirs, first_name] : {std::tuple{"c", "z", "Paul"}, std::tuple{"b", "y", "Luc"}}) {
    // c goes in before b, so finding b first proves the result is sorted and does not follow
    // insertion. The differing first names keep the two pairs from becoming rivals.
    local.add(mine, first_name, "Morel", {.birth = exact(1850), .death = exact(1900), .birth_place = "Lyon"});
    foreign.add(theirs, first_name, "Morel", {.birth = exact(1851), .death = exact(1900), .birth_place = "Nice"});
  }
  // A doubtful pair at 0.9: two local records of Anne compete for one.
  local.add("a2", "Anne", "Roux", BORN).add("a1", "Anne", "Roux", BORN);
  foreign.add("x", "Anne", "Roux", BORN);
  auto found = matches_of(local, foreign);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].local, id("b"));
  EXPECT_EQ(found[0].score, 0.85);
  EXPECT_TRUE(found[0].sure);
  EXPECT_EQ(found[1].local, id("c"));
  EXPECT_TRUE(found[1].sure);
  // a1 and a2 tie at 0.9 for x; the lower local identifier wins, but the tie makes the match
  // doubtful. It therefore comes after the sure pairs at 0.85 despite its higher score.
  EXPECT_EQ(found[2], (Match{id("a1"), id("x"), 0.9, false, {"même nom", "même prénom", "nés le même jour"}}));
}

TEST(FindMatches, ArgumentsUnchangedAndResultRepeatable) {
  Tree local = family("fl", "sl", "Martin");
  Tree foreign = family("ff", "sf", "Martins");
  // Copied before the calls, so that a change made to the persons in place would show in the
  // comparison below.
  const auto local_persons = local.persons;
  const FamilyGraph graph = local.graph();
  const FamilyGraph foreign_graph = foreign.graph();
  auto first = find_matches(local.persons, graph, foreign.persons, foreign_graph);
  EXPECT_EQ(find_matches(local.persons, graph, foreign.persons, foreign_graph), first);
  EXPECT_EQ(local.persons, local_persons);
  EXPECT_EQ(graph.parent_links.size(), local.graph().parent_links.size());
}

}  // namespace
}  // namespace arborel::domain::matching
