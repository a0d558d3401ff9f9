/*
 * Checks the search for persons recorded twice in a tree. The first test takes the namesakes rule
 * alone: signs that two persons with like names are really different people. The others run
 * find_duplicates on whole trees and check the score, the reasons, the threshold of 0.75 and the
 * order of the pairs. A pair must both reach the threshold and not be namesakes to be reported.
 * The last test checks that the search leaves the graph as it was.
 */
#include "arborel/domain/matching/duplicates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/domain/matching/matching_side.hpp"
#include "domain/matching/matching_fixture.hpp"

namespace arborel::domain::matching {
namespace {

using testing::exact;
using testing::Facts;
using testing::id;
using testing::qualified;
using testing::Tree;

using testing::MAN;
using testing::WOMAN;

Facts man_born(PartialDate birth) { return {.gender = Gender::MALE, .birth = birth}; }

// The two persons compared are named "one" and "other" in the rows, since the loop looks them up
// by those names; further persons only supply kinship.
TEST(Namesakes, SignsOfTwoPersons) {
  struct Case {
    const char* fault;
    Tree tree;
    // True when some sign shows two different people, false when nothing tells them apart.
    bool expected;
  };
  // Births two years apart are a sign, one year apart are not: 1850 and 1852 give true, 1850 and
  // 1851 false. A shared parent turns this round, as siblings born in 1850 and 1851, or without
  // dates, are different people, while the same year for both gives false. Parents contradict each
  // other only when both sides have one of the same known gender and the first words of their
  // first names differ, so Jean and Jean Baptiste do not.
  const std::vector<Case> cases{
      {"nothing_tells_apart", Tree().add("one", "Jean", "Martin", MAN).add("other", "Jean", "Martin", MAN), false},
      {"further_first_names_ignored", Tree().add("one", "Jean Pierre", "Martin").add("other", "Jean Marie", "Martin"),
       true},
      {"extra_first_name_ignored",
       Tree().add("one", "Jean Pierre Louis", "Martin").add("other", "Jean Pierre", "Martin"), true},
      {"single_first_name_told_apart", Tree().add("one", "Jean", "Martin").add("other", "Jean Pierre", "Martin"),
       false},
      {"father_and_son_missed",
       Tree().add("one", "Jean", "Martin").add("other", "Jean", "Martin").child_of("other", {"one"}), true},
      {"son_and_father_missed",
       Tree().add("one", "Jean", "Martin").add("other", "Jean", "Martin").child_of("one", {"other"}), true},
      {"adoptive_grandfather_missed",
       Tree()
           .add("one", "Jean", "Martin")
           .add("mid", "Paul", "Martin")
           .add("other", "Jean", "Martin")
           .link("one", "mid", ParentLinkKind::ADOPTIVE)
           .child_of("other", {"mid"}),
       true},
      {"ancestor_outside_persons_missed", Tree(), true},  // filled below
      {"partners_missed",
       Tree().add("one", "Claude", "Martin").add("other", "Claude", "Martin").union_of("other", "one"), true},
      {"births_two_years_apart_missed",
       Tree()
           .add("one", "Jean", "Martin", {.birth = qualified(DateQualifier::ABOUT, 1850)})
           .add("other", "Jean", "Martin", {.birth = exact(1852)}),
       true},
      {"births_a_year_apart_told_apart",
       Tree()
           .add("one", "Jean", "Martin", {.birth = exact(1850)})
           .add("other", "Jean", "Martin", {.birth = exact(1851)}),
       false},
      {"siblings_without_dates_missed",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("p", "Paul", "Martin", MAN)
           .child_of("one", {"p"})
           .child_of("other", {"p"}),
       true},
      {"siblings_a_year_apart_missed",
       Tree()
           .add("one", "Jean", "Martin", {.birth = exact(1850)})
           .add("other", "Jean", "Martin", {.birth = exact(1851)})
           .add("p", "Paul", "Martin", MAN)
           .child_of("one", {"p"})
           .child_of("other", {"p"}),
       true},
      {"same_parent_same_year_told_apart",
       Tree()
           .add("one", "Jean", "Martin", {.birth = exact(1850)})
           .add("other", "Jean", "Martin", {.birth = exact(1850)})
           .add("p", "Paul", "Martin", MAN)
           .child_of("one", {"p"})
           .child_of("other", {"p"}),
       false},
      {"fathers_contradicting_missed",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("fa", "Pierre", "Martin", MAN)
           .add("fb", "Jacques", "Martin", MAN)
           .child_of("one", {"fa"})
           .child_of("other", {"fb"}),
       true},
      {"mothers_contradicting_missed",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("ma", "Anne", "Roux", WOMAN)
           .add("mb", "Rose", "Roux", WOMAN)
           .child_of("one", {"ma"})
           .child_of("other", {"mb"}),
       true},
      {"fathers_same_first_word_told_apart",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("fa", "Jean", "Martin", MAN)
           .add("fb", "Jean Baptiste", "Martin", MAN)
           .child_of("one", {"fa"})
           .child_of("other", {"fb"}),
       false},
      {"father_on_one_side_told_apart",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("fa", "Pierre", "Martin", MAN)
           .child_of("one", {"fa"}),
       false},
      {"parents_of_unknown_gender_compared",
       Tree()
           .add("one", "Jean", "Martin")
           .add("other", "Jean", "Martin")
           .add("fa", "Pierre", "Martin")
           .add("fb", "Jacques", "Martin")
           .child_of("one", {"fa"})
           .child_of("other", {"fb"}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A copy, because the cases are const and one row is filled in below.
    Tree tree = c.tree;
    std::vector<Person> persons = tree.persons;
    // Compared as a std::string, since == on two const char* would compare addresses and not text.
    if (std::string(c.fault) == "ancestor_outside_persons_missed") {
      tree.add("one", "Jean", "Martin").add("mid", "Paul", "Martin").add("other", "Jean", "Martin");
      tree.child_of("mid", {"one"}).child_of("other", {"mid"});
      // mid stays in the graph but is left out of the persons, so the line from one to other can
      // be found only through the graph. The indexes rely on the order of the add calls just
      // above.
      persons = {tree.persons[0], tree.persons[2]};
    }
    // Must come after the filling above, or that row would be checked against an empty graph.
    FamilyGraph graph = tree.graph();
    detail::Side side(persons, graph);
    // The results of find are dereferenced unchecked, so both persons must be among those given to
    // the side.
    EXPECT_EQ(detail::namesakes(side, *side.find(id("one")), *side.find(id("other"))), c.expected);
    // The rule must not depend on the order of the two, so the swapped call has to give the same
    // answer.
    EXPECT_EQ(detail::namesakes(side, *side.find(id("other")), *side.find(id("one"))), c.expected);
  }
}

std::vector<Duplicate> duplicates_of(const Tree& tree) { return find_duplicates(tree.persons, tree.graph()); }

TEST(FindDuplicates, OneRecordTwice) {
  Tree tree;
  // zed is added before abe, yet the pair must come out with abe first: the order inside a pair
  // follows the identifiers. The score is 0.3 for the last name, 0.3 for the first name and 0.3
  // for the same day of birth.
  tree.add("zed", "Jean", "Martin", man_born(exact(1850, 3, 4)))
      .add("abe", "Jean", "Martin", man_born(exact(1850, 3, 4)));
  auto found = duplicates_of(tree);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Duplicate{id("abe"), id("zed"), 0.9, {"même nom", "même prénom", "nés le même jour"}}));
}

TEST(FindDuplicates, WhatIsNeverReported) {
  struct Case {
    const char* fault;
    Tree tree;
  };
  // In the sums below, births a year apart bring 0.25 × 0.6 = 0.15 instead of the 0.3 of a same
  // day, different birth places take off 0.05, and deaths three years apart take off 0.1. The sum
  // that falls just short shows that the score may not be rounded up to 0.75 before it meets the
  // threshold. The pair with "?" as last name agrees on first name and day of birth and must still
  // stay out.
  const std::vector<Case> cases{
      {"empty_last_names_paired",
       Tree().add("a", "Jean", "?", man_born(exact(1850, 3, 4))).add("b", "Jean", "?", man_born(exact(1850, 3, 4)))},
      {"names_and_place_alone_reported",
       Tree().add("a", "Jean", "Martin", {.birth_place = "Lyon"}).add("b", "Jean", "Martin", {.birth_place = "Lyon"})},
      {"namesakes_reported", Tree()
                                 .add("a", "Jean Pierre", "Martin", man_born(exact(1850)))
                                 .add("b", "Jean Marie", "Martin", man_born(exact(1850)))},
      {"score_under_threshold_reported",
       // 0.3 + 0.3 + 0.25 × 0.6 - 0.05 = 0.7: below 0.75.
       Tree()
           .add("a", "Jean", "Martin", {.birth = exact(1850), .birth_place = "Lyon"})
           .add("b", "Jean", "Martin", {.birth = exact(1851), .birth_place = "Nice"})},
      {"sum_just_under_threshold_reported",
       // 0.3 + 0.3 + 0.3 - 0.1 - 0.05 adds up to 0.7499999999999999.
       Tree()
           .add("a", "Jean", "Martin", {.birth = exact(1850, 3, 4), .death = exact(1900), .birth_place = "Lyon"})
           .add("b", "Jean", "Martin", {.birth = exact(1850, 3, 4), .death = exact(1903), .birth_place = "Nice"})},
      {"other_block_compared",
       Tree().add("a", "Jean", "Martin", man_born(exact(1850))).add("b", "Jean", "Mrtin", man_born(exact(1850)))},
      {"single_person_paired_with_itself", Tree().add("a", "Jean", "Martin", man_born(exact(1850)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_TRUE(duplicates_of(c.tree).empty());
  }
}

// Pairs go by falling score, then by identifier. The three families have different last names, so
// only the two persons within a family can pair up.
TEST(FindDuplicates, ExactThresholdAndOrder) {
  Tree tree;
  // 0.3 + 0.3 + 0.15 = 0.75 exactly: reported.
  tree.add("d1", "Jean", "Martin", {.birth = exact(1850)}).add("d2", "Jean", "Martin", {.birth = exact(1851)});
  // Two pairs at 0.85 (0.3 + 0.3 + 0.15 + 0.15 - 0.05), ordered by `first`.
  tree.add("b2", "Paul", "Roux", {.birth = exact(1850), .death = exact(1900), .birth_place = "Lyon"})
      .add("b1", "Paul", "Roux", {.birth = exact(1851), .death = exact(1900), .birth_place = "Nice"});
  // Added after the Roux pair and with a2 before a1, so neither the order of the pairs nor the
  // order inside them can come from the order of insertion.
  tree.add("a2", "Luc", "Morel", {.birth = exact(1850), .death = exact(1900), .birth_place = "Lyon"})
      .add("a1", "Luc", "Morel", {.birth = exact(1851), .death = exact(1900), .birth_place = "Nice"});
  auto found = duplicates_of(tree);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first, id("a1"));
  EXPECT_EQ(found[0].second, id("a2"));
  // EXPECT_EQ compares doubles exactly, so the score must be the very value written here; a sum
  // that is off in its last digit would fail.
  EXPECT_EQ(found[0].score, 0.85);
  EXPECT_EQ(found[1].first, id("b1"));
  EXPECT_EQ(found[1].score, 0.85);
  EXPECT_EQ(found[2].first, id("d1"));
  EXPECT_EQ(found[2].score, 0.75);
  // The reasons are those of the pair taken in the order of the persons:
  // "a2" comes first and its year is quoted.
  EXPECT_EQ(found[0].reasons,
            (std::vector<std::string>{"même nom", "même prénom", "nés à un an près", "décédés la même année (1900)"}));
}

TEST(FindDuplicates, ThreeRecordsGiveThreePairs) {
  Tree tree;
  // Three records that agree give 3 × 2 / 2 = 3 pairs with equal scores, ordered by first and then
  // second: a with b, a with c, b with c. The keys are added in another order on purpose, to make
  // the sort matter.
  for (const char* key : {"c", "a", "b"})
    tree.add(key, "Anne", "Roux", {.gender = Gender::FEMALE, .birth = exact(1900, 5, 6)});
  auto found = duplicates_of(tree);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first, id("a"));
  EXPECT_EQ(found[0].second, id("b"));
  EXPECT_EQ(found[1].second, id("c"));
  EXPECT_EQ(found[2].first, id("b"));
}

TEST(FindDuplicates, GraphIsReadWithoutInsertion) {
  Tree tree;
  tree.add("a", "Jean", "Martin", man_born(exact(1850))).add("b", "Jean", "Martin", man_born(exact(1850)));
  // Neither person has a link or a union, so lookups for them find nothing. That is the case in
  // which operator[] of a standard map would add an empty entry and change the sizes compared
  // below.
  const FamilyGraph graph = tree.graph();
  // Copied before the call, as the sizes afterwards need something to be measured against.
  FamilyGraph before = graph;
  find_duplicates(tree.persons, graph);
  EXPECT_EQ(graph.parent_links.size(), before.parent_links.size());
  EXPECT_EQ(graph.child_links.size(), before.child_links.size());
  EXPECT_EQ(graph.unions.size(), before.unions.size());
}

}  // namespace
}  // namespace arborel::domain::matching
