/*
 * Checks how the relatives of two records of one tree add to or take from the evidence that both
 * describe the same person. Each case builds a small tree around the records "one" and "other",
 * turns it into a family graph, wraps persons and graph in a Side and compares the result of
 * detail::relatives with an expected bonus and list of reasons. Shared parents, partners and
 * children's first names raise the bonus, and clashing parents lower it. The reasons are French
 * texts, and their wording and order are part of what is checked.
 */
#include "arborel/domain/matching/relatives_evidence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/matching/matching_fixture.hpp"

namespace arborel::domain::matching {
namespace {

using detail::RelativesEvidence;
using testing::Facts;
using testing::id;
using testing::Tree;

using testing::MAN;
using testing::WOMAN;

// Two records "one" and "other" of a person, with their relatives named by
// the callback.
Tree records(void (*relatives)(Tree&)) {
  // The two records share name and gender, so a difference between two cases can come only from
  // the relatives that the callback adds.
  Tree tree;
  tree.add("one", "Louis", "Martin", MAN).add("other", "Louis", "Martin", MAN);
  // The callback is a plain function pointer, so the lambdas passed to it cannot capture anything;
  // they name the two records by the texts "one" and "other".
  relatives(tree);
  return tree;
}

TEST(RelativesEvidence, BonusAndReasons) {
  struct Case {
    const char* fault;
    Tree tree;
    RelativesEvidence expected;
  };
  const std::vector<Case> cases{
      {"nothing_counted_without_relatives", records([](Tree&) {}), {0.0, {}}},
      {"common_father_missed",
       records([](Tree& t) {
         // Jean Baptiste and Jean count as one common father, worth 0.12. The mothers Anne and
         // Rose differ, yet nothing is deducted once a parent is shared.
         t.add("fa", "Jean Baptiste", "Martin", MAN).add("fb", "Jean", "Martin", MAN);
         t.add("ma", "Anne", "Morel", WOMAN).add("mb", "Rose", "Morel", WOMAN);
         t.child_of("one", {"fa", "ma"}).child_of("other", {"fb", "mb"});
       }),
       {0.12, {"même parent (Jean Baptiste)"}}},
      {"both_parents_not_named_in_local_order",
       records([](Tree& t) {
         // The mother is added and linked first, and by adoption for "one", but the reason still
         // names Jean before Marie and both parents count: 2 x 0.12 = 0.24.
         t.add("ma", "Marie", "Morel", WOMAN).add("fa", "Jean", "Martin", MAN);
         t.add("mb", "Marie", "Morel", WOMAN).add("fb", "Jean", "Martin", MAN);
         t.link("ma", "one", ParentLinkKind::ADOPTIVE).link("fa", "one");
         t.child_of("other", {"fb", "mb"});
       }),
       {0.24, {"mêmes parents (Jean et Marie)"}}},
      {"three_common_parents_above_cap",
       records([](Tree& t) {
         // Three shared parents would give 3 x 0.12 = 0.36; the bonus stays at 0.24 while the
         // reason still names the three of them.
         t.add("fa", "Jean", "Martin", MAN).add("ma", "Marie", "Morel", WOMAN).add("aa", "Paul", "Roux", MAN);
         t.add("fb", "Jean", "Martin", MAN).add("mb", "Marie", "Morel", WOMAN).add("ab", "Paul", "Roux", MAN);
         t.child_of("one", {"fa", "ma"}).link("aa", "one", ParentLinkKind::ADOPTIVE);
         t.child_of("other", {"fb", "mb"}).link("ab", "other", ParentLinkKind::ADOPTIVE);
       }),
       {0.24, {"mêmes parents (Jean et Marie et Paul)"}}},
      {"fathers_clash_missed",
       records([](Tree& t) {
         // Both the fathers and the mothers differ, but the deduction is a single -0.15, and a
         // deduction adds no reason text.
         t.add("fa", "Pierre", "Martin", MAN).add("fb", "Louis", "Durand", MAN);
         t.add("ma", "Anne", "Morel", WOMAN).add("mb", "Rose", "Morel", WOMAN);
         t.child_of("one", {"fa", "ma"}).child_of("other", {"fb", "mb"});
       }),
       {-0.15, {}}},
      {"same_first_name_fathers_clash",
       records([](Tree& t) {
         // An equal first name with different last names is neither a shared parent nor a clash,
         // so the bonus stays at zero.
         t.add("fa", "Pierre", "Martin", MAN).add("fb", "Pierre", "Durand", MAN);
         t.child_of("one", {"fa"}).child_of("other", {"fb"});
       }),
       {0.0, {}}},
      {"initial_taken_as_clash_then_mothers_missed",
       records([](Tree& t) {
         // Jean against J earns no 0.12, and the mothers Anne and Rose differ, so the result is
         // -0.15 without a reason.
         t.add("fa", "Jean", "Martin", MAN).add("fb", "J", "Martin", MAN);
         t.add("ma", "Anne", "Morel", WOMAN).add("mb", "Rose", "Morel", WOMAN);
         t.child_of("one", {"fa", "ma"}).child_of("other", {"fb", "mb"});
       }),
       {-0.15, {}}},
      {"unknown_parent_name_counted",
       records([](Tree& t) {
         // Two fathers with the first name "?" share no known name, so the equal texts bring no
         // bonus.
         t.add("fa", "?", "Martin", MAN).add("fb", "?", "Martin", MAN);
         t.child_of("one", {"fa"}).child_of("other", {"fb"});
       }),
       {0.0, {}}},
      {"common_partners_counted_twice",
       records([](Tree& t) {
         // Two pairs of partners match, but the bonus is 0.15 once and the reason stays singular.
         // The records stand first in some unions and second in another, which must not matter.
         t.add("wa", "Anne", "Morel", WOMAN).add("wb", "Rose", "Roux", WOMAN);
         t.add("wc", "Anne", "Morel", WOMAN).add("wd", "Rose", "Roux", WOMAN);
         t.union_of("one", "wa").union_of("wb", "one").union_of("other", "wc").union_of("other", "wd");
       }),
       {0.15, {"même conjoint"}}},
      {"children_first_names_above_cap",
       records([](Tree& t) {
         // Marie and Paul occur on both sides, giving 2 x 0.05 = 0.1. Marie Anne does not become a
         // third match, and the different last names do not count.
         t.add("c1", "Marie", "Martin").add("c2", "Pierre", "Martin").add("c3", "Paul", "Martin");
         t.add("c4", "Marie", "Roux").add("c5", "Paul", "Roux").add("c6", "Marie Anne", "Roux");
         t.child_of("c1", {"one"}).child_of("c2", {"one"}).child_of("c3", {"one"});
         t.child_of("c4", {"other"}).child_of("c5", {"other"}).child_of("c6", {"other"});
       }),
       {0.1, {"2 enfants de même prénom"}}},
      {"one_child_plural",
       records([](Tree& t) {
         // A single match gives 0.05, and the French text must drop the plural: "1 enfant".
         t.add("c1", "Marie", "Martin").add("c4", "Marie", "Roux");
         t.child_of("c1", {"one"}).child_of("c4", {"other"});
       }),
       {0.05, {"1 enfant de même prénom"}}},
      {"clash_and_partner_cancel",
       records([](Tree& t) {
         // The clash of Pierre and Louis (-0.15) and the shared partner (0.15) add up to zero, but
         // the partner's reason is kept.
         t.add("fa", "Pierre", "Martin", MAN).add("fb", "Louis", "Martin", MAN);
         t.add("wa", "Anne", "Morel", WOMAN).add("wb", "Anne", "Morel", WOMAN);
         t.child_of("one", {"fa"}).child_of("other", {"fb"}).union_of("one", "wa").union_of("other", "wb");
       }),
       {0.0, {"même conjoint"}}},
      {"largest_bonus_order_wrong",
       records([](Tree& t) {
         // Here both records point to the very same relatives instead of look-alikes. The three
         // bonuses add up to 0.49, and the reasons come as parents, partner, children.
         t.add("fa", "Jean", "Martin", MAN).add("ma", "Marie", "Morel", WOMAN);
         t.add("wa", "Anne", "Roux", WOMAN).add("c1", "Paul", "Martin").add("c2", "Rose", "Martin");
         t.child_of("one", {"fa", "ma"}).child_of("other", {"fa", "ma"});
         t.union_of("one", "wa").union_of("other", "wa");
         t.child_of("c1", {"one", "other"}).child_of("c2", {"one", "other"});
       }),
       {0.24 + 0.15 + 0.1, {"mêmes parents (Jean et Marie)", "même conjoint", "2 enfants de même prénom"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.tree.graph();
    detail::Side side(c.tree.persons, graph);
    // Both records live in one tree, so the same side is passed twice. The results of find are
    // dereferenced unchecked, which holds because records() adds both identifiers to each tree.
    EXPECT_EQ(detail::relatives(side, side, *side.find(id("one")), *side.find(id("other"))), c.expected);
  }
}

}  // namespace
}  // namespace arborel::domain::matching
