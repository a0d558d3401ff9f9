/*
 * Checks the view that matching takes of one tree: persons in numbered places, with their
 * normalised names, and their relatives looked up by identifier. Each test builds a detail::Side
 * from a list of persons and a FamilyGraph, then queries it. The list may be smaller than the
 * graph, and relatives absent from the list are left out of the answers.
 */
#include "arborel/domain/matching/matching_side.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/matching/matching_fixture.hpp"

namespace arborel::domain::matching {
namespace {

using testing::Facts;
using testing::id;
using testing::Tree;

TEST(MatchingSide, NormalisedNames) {
  struct Case {
    const char* fault;
    std::string first_name;
    std::string last_name;
    std::vector<std::string> first;
    std::string last;
  };
  // First names are split into words at spaces and hyphens, while a last name is joined into one:
  // "Du Pont" gives "dupont". A lone "?" leaves nothing.
  const std::vector<Case> cases{
      {"unknown_names_kept", "?", "?", {}, ""},
      {"particle_spaces_kept", "Jean Marie", "Du Pont", {"jean", "marie"}, "dupont"},
      {"apostrophe_kept", "Jean-Pierre", "d'Artagnan", {"jean", "pierre"}, "dartagnan"},
      {"spaced_particles_differ", "Marie  Anne", "De La Fontaine", {"marie", "anne"}, "delafontaine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Tree tree;
    tree.add("p", c.first_name, c.last_name);
    FamilyGraph graph = tree.graph();
    detail::Side side(tree.persons, graph);
    EXPECT_EQ(side.first(0), c.first);
    EXPECT_EQ(side.last(0), c.last);
    // The key pairs the first word of the first name with the whole last name; the empty check
    // avoids reading a word that does not exist.
    EXPECT_EQ(side.name_key(0), (detail::NameKey{c.first.empty() ? "" : c.first[0], c.last}));
  }
  Tree tree;
  tree.add("a", "Yann", "Le Goff").add("b", "Yann", "Legoff");
  FamilyGraph graph = tree.graph();
  detail::Side side(tree.persons, graph);
  EXPECT_EQ(side.last(0), side.last(1));
  EXPECT_EQ(side.last_number(0), side.last_number(1));
}

TEST(MatchingSide, RelativesWithinTheSide) {
  Tree tree;
  tree.add("kid", "Paul", "Martin")
      .add("mum", "Anne", "Roux", {.gender = Gender::FEMALE})
      .add("dad", "Jean", "Martin", {.gender = Gender::MALE})
      .add("wife", "Rose", "Morel");
  tree.add("out", "Luc", "Martin");  // known to the graph, not to the side
  tree.link("dad", "kid", ParentLinkKind::ADOPTIVE).link("mum", "kid").link("out", "kid", ParentLinkKind::ADOPTIVE);
  tree.link("dad", "kid", ParentLinkKind::FOSTER);
  tree.union_of("kid", "wife").union_of("wife", "kid").union_of("kid", "out");
  FamilyGraph graph = tree.graph();
  // Drops the last person added, so "out" must stay the final add above.
  std::vector<Person> persons(tree.persons.begin(), tree.persons.end() - 1);
  detail::Side side(persons, graph);
  // dad is linked twice but appears once, after mum although he was linked before her.
  EXPECT_EQ(side.parents_of(id("kid")), (std::vector<std::string>{id("mum"), id("dad")}));
  // Unlike parents, partners are not reduced to distinct ones: two unions with wife give two
  // entries.
  EXPECT_EQ(side.partners_of(id("kid")), (std::vector<std::string>{id("wife"), id("wife")}));
  EXPECT_EQ(side.children_of(id("mum")), (std::vector<std::string>{id("kid")}));
  // The person asked about may be outside the list; it is the returned relatives that must be in
  // it.
  EXPECT_EQ(side.children_of(id("out")), (std::vector<std::string>{id("kid")}));
  EXPECT_TRUE(side.parents_of(id("nobody")).empty());
  EXPECT_TRUE(side.partners_of(id("nobody")).empty());
  EXPECT_TRUE(side.children_of(id("kid")).empty());
}

TEST(MatchingSide, LaterPersonWithTheSameIdentifierKeepsThePlace) {
  Tree tree;
  tree.add("a", "Jean", "Martin").add("b", "Paul", "Roux").add("a", "Luc", "Morel");
  FamilyGraph graph = tree.graph();
  detail::Side side(tree.persons, graph);
  ASSERT_EQ(side.size(), 2u);
  EXPECT_EQ(side.identifier(0), id("a"));
  // Luc replaces Jean at place 0, names included, and b keeps place 1.
  EXPECT_EQ(side.person(0).first_name(), "Luc");
  EXPECT_EQ(side.last(0), "morel");
  EXPECT_EQ(side.find(id("a")), 0u);
  EXPECT_EQ(side.find(id("b")), 1u);
}

}  // namespace
}  // namespace arborel::domain::matching
