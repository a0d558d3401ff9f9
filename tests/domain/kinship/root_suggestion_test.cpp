/*
 * Checks whom suggest_root proposes as the root of a tree: the listed person with the most
 * distinct ancestors, then the latest birth year, then the first place in the list. Rows pair a
 * family graph with a list of candidates, and the loop compares the winner and the ancestor count.
 */
#include "arborel/domain/kinship/root_suggestion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/family_fixture.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_family::Family;
using testing_family::id;

// The identifier comes from the name, which ties the person to the graph node of that name.
// Without a year the birth event has no date.
Person born(const std::string& name, std::optional<int> year) {
  std::optional<PartialDate> date;
  if (year) date = PartialDate(*year, std::nullopt, std::nullopt, DateQualifier::ABOUT);
  return Person(
      {.first_name = name, .last_name = "Martin", .identifier = id(name), .birth = LifeEvent({.date = date})});
}

struct Case {
  const char* fault;
  std::function<Family()> family;
  // Candidates in list order. Ancestors found only in the graph still count: a and b have 2 though
  // m is never listed.
  std::vector<Person> persons;
  // Absent when nobody is to be suggested, as when no candidate has a filiation ancestor; the
  // count is then not compared.
  std::optional<std::string> winner;
  int ancestor_count;
};

TEST(SuggestRoot, MostAncestorsThenYoungestThenFirstListed) {
  // a and b have the same two ancestors, so only birth years and list order can decide.
  auto siblings = [] { return Family().child_of("a", {"f", "m"}).child_of("b", {"f", "m"}); };
  const std::vector<Case> cases{
      {"empty_tree_suggests_someone", [] { return Family(); }, {}, std::nullopt, 0},
      {"care_links_count_as_ancestors",
       [] { return Family().link("p", "a", ParentLinkKind::FOSTER).link("g", "a", ParentLinkKind::GUARDIAN); },
       {born("a", 1900), born("p", 1870), born("g", 1860)},
       std::nullopt,
       0},
      {"older_dates_beat_more_ancestors",
       [] { return Family().child_of("c", {"p"}); },
       {born("p", 1990), born("c", 1900)},
       "c",
       1},
      {"earlier_birth_wins", siblings, {born("a", 1900), born("b", 1905), born("f", std::nullopt)}, "b", 2},
      {"same_year_not_first_listed", siblings, {born("b", 1900), born("a", 1900)}, "b", 2},
      {"undated_ranks_above_year_one", siblings, {born("a", std::nullopt), born("b", 1)}, "b", 2},
      {"neither_dated_not_first_listed", siblings, {born("a", std::nullopt), born("b", std::nullopt)}, "a", 2},
      {"adoptive_parent_ignored",
       [] { return Family().child_of("a", {"f"}).link("p", "b", ParentLinkKind::ADOPTIVE).child_of("p", {"q"}); },
       {born("a", 1950), born("b", 1900)},
       "b",
       2},
      {"collapsed_ancestor_counted_twice",
       [] {
         // c and d are reached through both x and y but count once: x, y, c and d make 4.
         return Family().child_of("x", {"c", "d"}).child_of("y", {"c", "d"}).child_of("a", {"x", "y"});
       },
       {born("a", 1950)},
       "a",
       4},
      {"cycle_loops_forever",
       [] { return Family().link("x", "y").link("y", "x"); },
       {born("x", 1900), born("y", 1901)},
       "y",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.family().graph();
    auto suggestion = suggest_root(c.persons, graph);
    ASSERT_EQ(suggestion.has_value(), c.winner.has_value());
    if (!suggestion) continue;
    EXPECT_EQ(suggestion->person.identifier(), id(*c.winner));
    EXPECT_EQ(suggestion->ancestor_count, c.ancestor_count);
  }
}

}  // namespace
}  // namespace arborel::domain::kinship
