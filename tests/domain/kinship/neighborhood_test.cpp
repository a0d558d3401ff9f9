/*
 * Checks which persons build_neighborhood selects around a focus and the French label it gives
 * them. A table row builds a small family, names a focus and two depths, and lists the expected
 * members with their labels; one loop runs the call and compares both the labels and the member
 * set with that list. Both comparisons are for equality, so a person selected in excess fails a
 * row just as a missing one does. A separate test shows that a filiation cycle ends.
 */
#include "arborel/domain/kinship/neighborhood.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "domain/family_fixture.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_family::Family;
using testing_family::id;
using testing_family::name_of;

// A focus z with parents f and m, f's mother fm and f's other parent fp of
// no known gender, m's father mf and his father mff; z's sister s with her
// husband h and child sc; f's later wife fw; z's son c by his former wife e,
// c's wife cp and their daughter gc, whose father gf is in no union.
Family household() {
  // h, sc, fw and fosterer appear in no expected list: the sister's husband and child, a parent's
  // later wife and a foster parent stay out even at depths 3 and 2. gf does get in, with an empty
  // label, as the other parent of gc.
  return Family()
      .man("z")
      .man("f")
      .woman("m")
      .woman("fm")
      .person("fp")
      .man("mf")
      .man("mff")
      .woman("s")
      .man("h")
      .woman("fw")
      .woman("e")
      .man("c")
      .woman("cp")
      .woman("gc")
      .man("gf")
      .child_of("z", {"f", "m"})
      .child_of("s", {"f", "m"})
      .child_of("f", {"fm", "fp"})
      .child_of("m", {"mf"})
      .child_of("mf", {"mff"})
      .union_of("s", "h")
      .child_of("sc", {"s", "h"})
      .union_of("f", "fw")
      .union_of("z", "e", UnionKind::MARRIAGE, UnionEndReason::DIVORCE)
      .child_of("c", {"z", "e"})
      .union_of("c", "cp")
      .child_of("gc", {"c", "gf"})
      .link("fosterer", "z", ParentLinkKind::FOSTER);
}

// Chain in which p0 is the parent of p1, p1 of p2 and so on: line(30) holds p0 to p30, 31 persons.
// No gender is declared, so the expected labels are neutral, such as "parent" and "enfant".
Family line(int length) {
  Family family;
  for (int index = 1; index <= length; ++index)
    family.link("p" + std::to_string(index - 1), "p" + std::to_string(index));
  return family;
}

struct Case {
  const char* fault;
  // A function rather than a built Family, so a row's family is made only when the loop reaches
  // it.
  std::function<Family()> family;
  const char* focus;
  int ancestor_depth;
  int descendant_depth;
  // A person without a label still needs an entry, with an empty text, because the keys double as
  // the expected member set.
  std::map<std::string, std::string> expected;  // member name -> label
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Around p15 in line(30), depths of 20 and 20 must give p7 to p21, that is 8 generations up and 6
// down, while -3 and -3 must act as 0 and 0.
const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"wrong_members_or_sides",
       household,
       "z",
       3,
       2,
       {{"z", ""},
        {"f", "père"},
        {"m", "mère"},
        {"fm", "grand-mère paternelle"},
        {"fp", "grand-parent paternel"},
        {"mf", "grand-père maternel"},
        {"mff", "arrière-grand-père maternel"},
        {"s", "sœur"},
        {"e", "ex-épouse"},
        {"c", "fils"},
        {"cp", "belle-fille"},
        {"gc", "petite-fille"},
        {"gf", ""}}},
      {"parents_or_children_selected_at_depth_zero",
       household,
       "z",
       0,
       0,
       {{"z", ""}, {"s", "sœur"}, {"e", "ex-épouse"}}},
      {"grandchildren_selected_at_depth_one",
       household,
       "z",
       1,
       1,
       {{"z", ""},
        {"f", "père"},
        {"m", "mère"},
        {"s", "sœur"},
        {"e", "ex-épouse"},
        {"c", "fils"},
        {"cp", "belle-fille"}}},
      {"depths_not_clamped",
       [] { return line(30); },
       "p15",
       20,
       20,
       {{"p15", ""},
        {"p14", "parent"},
        {"p13", "grand-parent"},
        {"p12", "arrière-grand-parent"},
        {"p11", "arrière-arrière-grand-parent"},
        {"p10", "arrière-arrière-arrière-grand-parent"},
        {"p9", "ancêtre à la 6e génération"},
        {"p8", "ancêtre à la 7e génération"},
        {"p7", "ancêtre à la 8e génération"},
        {"p16", "enfant"},
        {"p17", "petit-enfant"},
        {"p18", "arrière-petit-enfant"},
        {"p19", "arrière-arrière-petit-enfant"},
        {"p20", "arrière-arrière-arrière-petit-enfant"},
        {"p21", "descendant(e) à la 6e génération"}}},
      {"negative_depths_refused", [] { return line(30); }, "p15", -3, -3, {{"p15", ""}}},
      {"shared_ancestor_named_twice_or_one_sided",
       [] {
         // f and m are first cousins through gg1 and gg2.
         return Family()
             .man("f")
             .woman("m")
             .man("a1")
             .woman("a2")
             .man("gg1")
             .woman("gg2")
             .child_of("a1", {"gg1", "gg2"})
             .child_of("a2", {"gg1", "gg2"})
             .child_of("f", {"a1"})
             .child_of("m", {"a2"})
             .child_of("z", {"f", "m"});
       },
       "z",
       3,
       0,
       {{"z", ""},
        {"f", "père, oncle à la mode de Bretagne"},
        {"m", "mère, tante à la mode de Bretagne"},
        {"a1", "grand-père paternel, grand-oncle"},
        {"a2", "grand-mère maternelle, grand-tante"},
        {"gg1", "arrière-grand-père (deux côtés)"},
        {"gg2", "arrière-grand-mère (deux côtés)"}}},
      {"longer_line_decides_selection",
       [] {
         // g is two steps up through f and three through m and n. With an ancestor depth of 2 the
         // shorter line gets g selected, yet the label names both lines. f and n are both children
         // of g, which makes n an uncle or aunt of z and f a great-uncle.
         return Family()
             .man("f")
             .woman("m")
             .man("g")
             .child_of("z", {"f", "m"})
             .child_of("f", {"g"})
             .child_of("m", {"n"})
             .child_of("n", {"g"});
       },
       "z",
       2,
       0,
       {{"z", ""},
        {"f", "père, grand-oncle"},
        {"m", "mère, cousine germaine"},
        {"n", "grand-parent maternel, oncle ou tante"},
        {"g", "grand-père (deux côtés), arrière-grand-père (deux côtés)"}}},
      {"partnership_not_first",
       [] {
         // s and t share the parents gp and gm, so w is z's first cousin as well as his wife, and
         // the label must name the union first. At depth 0 s and t are not selected, although the
         // cousinship runs through them.
         return Family()
             .man("z")
             .woman("w")
             .child_of("s", {"gp", "gm"})
             .child_of("t", {"gp", "gm"})
             .child_of("z", {"s"})
             .child_of("w", {"t"})
             .union_of("z", "w");
       },
       "z",
       0,
       0,
       {{"z", ""}, {"w", "épouse, cousine germaine"}}},
      {"more_than_two_texts_kept",
       [] {
         // Three texts apply to w: former wife, wife and first cousin. The expected label keeps
         // the first two and drops the cousinship.
         return Family()
             .woman("w")
             .child_of("s", {"gp", "gm"})
             .child_of("t", {"gp", "gm"})
             .child_of("z", {"s"})
             .child_of("w", {"t"})
             .union_of("z", "w", UnionKind::MARRIAGE, UnionEndReason::DIVORCE)
             .union_of("z", "w");
       },
       "z",
       0,
       0,
       {{"z", ""}, {"w", "ex-épouse, épouse"}}},
      {"unknown_focus_not_alone", household, "nobody", 8, 6, {{"nobody", ""}}},
  };
  return all;
}

TEST(Neighborhood, SelectionAndLabels) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.family().graph();
    Neighborhood neighborhood = build_neighborhood(graph, id(c.focus), c.ancestor_depth, c.descendant_depth);
    EXPECT_EQ(neighborhood.focus_identifier, id(c.focus));
    std::map<std::string, std::string> labels;
    for (const auto& [member, label] : neighborhood.labels) labels.emplace(name_of(member), label);
    EXPECT_EQ(labels, c.expected);
    // Checked apart from the labels: a person selected without a label entry, or labelled without
    // being selected, fails at least one of the two comparisons.
    std::set<std::string> members;
    for (const auto& member : neighborhood.members) members.insert(name_of(member));
    std::set<std::string> expected_members;
    for (const auto& [member, label] : c.expected) expected_members.insert(member);
    EXPECT_EQ(members, expected_members);
  }
}

// x and y are each other's parent, so going up from z gives x, y, x and so on. The walk must end
// with just the three persons, although a depth of 8 leaves room to go round again.
TEST(Neighborhood, FiliationCycleStillEnds) {
  FamilyGraph graph = Family().link("x", "y").link("y", "x").child_of("z", {"x"}).graph();
  Neighborhood neighborhood = build_neighborhood(graph, id("z"), 8, 6);
  EXPECT_EQ(neighborhood.members, (std::set<std::string>{id("x"), id("y"), id("z")}));
  EXPECT_EQ(label_relative_to(graph, id("z"), id("z")), "");
}

}  // namespace
}  // namespace arborel::domain::kinship
