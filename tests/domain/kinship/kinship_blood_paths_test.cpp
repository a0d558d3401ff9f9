/*
 * Checks which blood relations are found between two persons, and by which ancestors and branches.
 * Each path is turned into a short line of text by describe, so a whole answer can be compared as
 * a list of strings. A table of small families, each built afresh by a function, covers the kinds
 * of relation, and one test runs it row by row. Three more tests cover a line of 20,000
 * generations, the limit on lines followed through one child, and links that form a cycle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "arborel/domain/kinship/kinship.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_family::describe_all;
using testing_family::Family;
using testing_family::id;
using testing_family::name_of;

// "(u,v) ancestors first_child|second_child", with " half" for a half relation.
std::string describe(const BloodPath& path) {
  // For a nephew and his uncle this gives "(2,1) gm+gp x|u": two steps up from the first person,
  // one from the second, then the shared ancestors and the child of theirs on each side.
  std::string text = "(" + std::to_string(path.up_from_first) + "," + std::to_string(path.up_from_second) + ") ";
  for (std::size_t index = 0; index < path.common_ancestors.size(); ++index) {
    if (index > 0) text += "+";
    text += name_of(path.common_ancestors[index]);
  }
  // There is no branch child on the side of a person who is the common ancestor. A child and
  // father read "(1,0) f a|-", where the dash stands for the father's side.
  text += " " + (path.first_branch_child ? name_of(*path.first_branch_child) : std::string("-"));
  text += "|" + (path.second_branch_child ? name_of(*path.second_branch_child) : std::string("-"));
  if (path.half) text += " half";
  // Placed here so that every path described in any test also has its degree checked: (2,1) must
  // give 3. A failure is recorded, but the text is still returned.
  EXPECT_EQ(path.civil_degree(), path.up_from_first + path.up_from_second);
  return text;
}

using Case = testing_family::PairCase;

Family nuclear() {
  // Three generations: gf and gm above f, and f and m above a and b. Siblings a and b must meet at
  // f and m only, not again at the grandparents.
  return Family().man("f").woman("m").child_of("a", {"f", "m"}).child_of("b", {"f", "m"}).child_of("f", {"gf", "gm"});
}

const std::vector<Case>& cases() {
  // Built once, at the first call. Each row names the mistake it would catch, then gives the
  // family, the two persons, whether adoption counts, and the expected lines. An empty list means
  // no relation.
  static const std::vector<Case> all{
      {"same_person_related_to_themself", nuclear, "a", "a", true, {}},
      {"strangers_related", [] { return nuclear().person("x"); }, "a", "x", true, {}},
      {"unknown_identifier_related", nuclear, "a", "nobody", true, {}},
      {"father_ancestors_repeated", nuclear, "a", "f", true, {"(1,0) f a|-"}},
      {"child_direction_swapped", nuclear, "f", "a", true, {"(0,1) f -|a"}},
      {"grandmother_counted_for_grandfather", nuclear, "a", "gf", true, {"(2,0) gf f|-"}},
      {"siblings_split_or_grandparents_added", nuclear, "a", "b", true, {"(1,1) f+m a|b"}},
      {"half_siblings_taken_as_full",
       [] {
         // Both children have a second parent and these differ, m against n, so the relation is
         // marked half.
         return Family().child_of("a", {"f", "m"}).child_of("b", {"f", "n"});
       },
       "a",
       "b",
       true,
       {"(1,1) f a|b half"}},
      {"missing_mother_taken_as_half",
       [] {
         // The second parent of b is not recorded. That does not prove a different one, so half is
         // not set.
         return Family().child_of("a", {"f", "m"}).child_of("b", {"f"});
       },
       "a",
       "b",
       true,
       {"(1,1) f a|b"}},
      {"adoptive_mother_ignored_by_half_test",
       [] {
         // With adoption left out, m is no parent of b: only f is shared, and the result is the
         // same as when the mother is missing.
         return Family().child_of("a", {"f", "m"}).child_of("b", {"f"}).link("m", "b", ParentLinkKind::ADOPTIVE);
       },
       "a",
       "b",
       false,
       {"(1,1) f a|b"}},
      {"adoptive_mother_left_out",
       [] {
         return Family().child_of("a", {"f", "m"}).child_of("b", {"f"}).link("m", "b", ParentLinkKind::ADOPTIVE);
       },
       "a",
       "b",
       true,
       {"(1,1) f+m a|b"}},
      {"adoptive_parents_not_counted",
       [] {
         // The parents of a are both adoptive and those of b both biological. With adoption
         // included they count alike, and a and b are full siblings.
         return Family()
             .link("p", "a", ParentLinkKind::ADOPTIVE)
             .link("q", "a", ParentLinkKind::ADOPTIVE)
             .child_of("b", {"p", "q"});
       },
       "a",
       "b",
       true,
       {"(1,1) p+q a|b"}},
      {"adoptive_parents_counted_without_adoption",
       [] {
         return Family()
             .link("p", "a", ParentLinkKind::ADOPTIVE)
             .link("q", "a", ParentLinkKind::ADOPTIVE)
             .child_of("b", {"p", "q"});
       },
       "a",
       "b",
       false,
       {}},
      {"foster_and_guardian_links_make_kinship",
       [] {
         // a and g are joined only by guardianship, and the foster links to p do not help either:
         // care gives no path.
         return Family()
             .link("p", "a", ParentLinkKind::FOSTER)
             .link("p", "b", ParentLinkKind::FOSTER)
             .link("g", "a", ParentLinkKind::GUARDIAN);
       },
       "a",
       "g",
       true,
       {}},
      {"foster_siblings_related",
       [] { return Family().link("p", "a", ParentLinkKind::FOSTER).link("p", "b", ParentLinkKind::FOSTER); },
       "a",
       "b",
       true,
       {}},
      {"uncle_distances_swapped",
       [] {
         return Family().child_of("x", {"gp", "gm"}).child_of("u", {"gp", "gm"}).child_of("a", {"x", "y"});
       },
       "a",
       "u",
       true,
       {"(2,1) gm+gp x|u"}},
      {"first_cousins_not_through_grandparents",
       [] {
         return Family()
             .child_of("s", {"gp", "gm"})
             .child_of("t", {"gp", "gm"})
             .child_of("a", {"s", "w"})
             .child_of("b", {"t", "v"});
       },
       "a",
       "b",
       true,
       {"(2,2) gm+gp s|t"}},
      {"shortest_path_only_for_half_siblings_with_sister_mothers",
       [] {
         // The shared father gives the half relation at one step each. The mothers m and n are
         // sisters, which adds a separate path at two steps, so the search must not stop at the
         // nearest ancestor.
         return Family()
             .child_of("m", {"gp", "gm"})
             .child_of("n", {"gp", "gm"})
             .child_of("a", {"f", "m"})
             .child_of("b", {"f", "n"});
       },
       "a",
       "b",
       true,
       {"(1,1) f a|b half", "(2,2) gm+gp m|n"}},
      {"double_first_cousins_merged",
       [] {
         // Both paths have the same length, but they run through different couples and different
         // children, so they stay two entries.
         return Family()
             .child_of("s", {"hp", "hm"})
             .child_of("t", {"hp", "hm"})
             .child_of("v", {"kp", "km"})
             .child_of("w", {"kp", "km"})
             .child_of("a", {"s", "v"})
             .child_of("b", {"t", "w"});
       },
       "a",
       "b",
       true,
       {"(2,2) hm+hp s|t", "(2,2) km+kp v|w"}},
      {"pedigree_collapse_counted_once",
       [] {
         // The parents x and y are siblings, so a reaches c in two steps by two ways. Each child
         // of c on the way gives its own path.
         return Family().child_of("x", {"c", "d"}).child_of("y", {"c", "d"}).child_of("a", {"x", "y"});
       },
       "a",
       "c",
       true,
       {"(2,0) c x|-", "(2,0) c y|-"}},
      {"father_who_is_also_uncle_named_once",
       [] {
         // f is the father of a and also the brother of a's mother. The second path climbs through
         // m to the grandparents and comes down to f, without passing through f as a parent.
         return Family().child_of("f", {"gp", "gm"}).child_of("m", {"gp", "gm"}).child_of("a", {"f", "m"});
       },
       "a",
       "f",
       true,
       {"(1,0) f a|-", "(2,1) gm+gp m|f"}},
      {"cousins_married_offspring_lose_a_line",
       [] {
         // p and q are first cousins (through g1+g2) and the parents of a; b
         // is another grandchild of g1+g2 through r.
         return Family()
             .child_of("s", {"g1", "g2"})
             .child_of("t", {"g1", "g2"})
             .child_of("r", {"g1", "g2"})
             .child_of("p", {"s"})
             .child_of("q", {"t"})
             .child_of("a", {"p", "q"})
             .child_of("b", {"r"});
       },
       "b",
       "a",
       true,
       {"(2,3) g1+g2 r|s", "(2,3) g1+g2 r|t"}},
  };
  return all;
}

TEST(BloodPaths, EveryKindOfBloodRelation) {
  // One failing row does not stop the others, and the trace adds its name to the failure message.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.family().graph();
    EXPECT_EQ(describe_all(blood_paths(graph, id(c.first), id(c.second), c.include_adoptive), describe), c.expected);
  }
}

TEST(BloodPaths, VeryDeepLineNeedsNoDeepStackAndStaysLinear) {
  constexpr int DEPTH = 20000;
  Family family;
  // Each person is the parent of the next, so p0 is at the top and p20000 at the bottom. A search
  // that called itself once per generation would need as many stack frames.
  for (int generation = 1; generation <= DEPTH; ++generation) {
    family.link("p" + std::to_string(generation - 1), "p" + std::to_string(generation));
  }
  FamilyGraph graph = family.graph();
  auto down = blood_paths(graph, id("p0"), id("p" + std::to_string(DEPTH)));
  // The check has to be fatal, because the first element is read right after it.
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].up_from_first, 0);
  EXPECT_EQ(down[0].up_from_second, DEPTH);
  EXPECT_EQ(down[0].second_branch_child, id("p1"));
  // The same line asked from below, ending at p1 instead of p0, so the degree is 20000 - 1 =
  // 19999.
  auto up = blood_paths(graph, id("p" + std::to_string(DEPTH)), id("p1"));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].civil_degree(), DEPTH - 1);
}

TEST(BloodPaths, OnlyFourLinesOfOneLengthAreFollowedThroughOneChild) {
  // Each generation above a is one couple, parents of both members of the
  // couple below: p1+p2, q1+q2, r1+r2, s1+s2, t1+t2. b is a child of p1
  // alone. Eight lines of a reach s1; the first four found, all through p1,
  // go on to t1 and t2, the four through p2 are dropped. Every line of b
  // passes through p1, so t1 and t2 form no relation, while s1 and s2 do.
  Family family;
  family.child_of("a", {"p1", "p2"}).child_of("b", {"p1"});
  const std::vector<std::string> layers{"p", "q", "r", "s", "t"};
  // Stops one layer early, since each step names the layer above as parents; the couple t1 and t2
  // has none.
  for (std::size_t layer = 0; layer + 1 < layers.size(); ++layer) {
    for (const char* member : {"1", "2"}) {
      family.child_of(layers[layer] + member, {layers[layer + 1] + "1", layers[layer + 1] + "2"});
    }
  }
  auto paths = describe_all(blood_paths(family.graph(), id("a"), id("b")), describe);
  // Only this one line is required, as other relations may be found beside it. The distance is a,
  // p, q, r, s: four steps, and as many from b.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "(4,4) s1+s2 r2|r1"), paths.end());
  for (const std::string& path : paths) EXPECT_EQ(path.find("t1"), std::string::npos) << path;
}

TEST(BloodPaths, FiliationCycleWrittenByAnotherProgramStillEnds) {
  // Has no adoption flag, unlike the table above, so the call below uses the function's default.
  struct CycleCase {
    const char* fault;
    std::function<Family()> family;
    const char* first;
    const char* second;
    std::vector<std::string> expected;
  };
  // In the first family each person is the other's parent, so both directions are reported. In the
  // second, a climbs p, r and b climbs r, giving (2,1); b also climbs r, q, p while a needs one
  // step, giving (1,3). No path goes round the cycle a second time.
  const std::vector<CycleCase> cycle_cases{
      {"two_person_cycle_loops",
       [] { return Family().link("x", "y").link("y", "x"); },
       "x",
       "y",
       {"(0,1) x -|y", "(1,0) y x|-"}},
      {"cycle_above_both_persons_loops",
       [] { return Family().link("p", "q").link("q", "r").link("r", "p").child_of("a", {"p"}).child_of("b", {"r"}); },
       "a",
       "b",
       {"(2,1) r p|b", "(1,3) p a|q"}},
  };
  for (const CycleCase& c : cycle_cases) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.family().graph();
    EXPECT_EQ(describe_all(blood_paths(graph, id(c.first), id(c.second)), describe), c.expected);
    // The whole search answers too.
    relationships_between(graph, id(c.first), id(c.second));
  }
}

}  // namespace
}  // namespace arborel::domain::kinship
