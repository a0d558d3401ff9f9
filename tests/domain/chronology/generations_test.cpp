/*
 * Lays out small hand-built families by generation and checks the row given to each person. One
 * table of cases feeds three tests, which read the layout by identifier, the count of its rows,
 * and the layout asked for by graph number. A case goes from names to identifiers through the
 * family fixture, then to rows, and back to names for the comparison. Row 0 is the top, and a
 * child stands lower than its parents. A last test builds one long line of descent without the
 * table.
 */
#include "arborel/domain/chronology/generations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "domain/family_fixture.hpp"

namespace arborel::domain::chronology {
namespace {

using testing_family::Family;
using testing_family::id;
using testing_family::name_of;

// One family and the rows expected of it. `fault` names the mistake the case catches, so it often
// states the opposite of the expected rows: "EmptySetGivesRows" expects none. `members` may repeat
// a name, name someone the family lacks, or leave out someone it has.
struct LayeringCase {
  const char* fault;
  std::function<Family()> family;
  std::vector<std::string> members;  // names of the persons to place
  std::map<std::string, int> rows;   // expected, by name
};

// GoogleTest finds this overload through the namespace of the type and prints the fault in a
// failure message, where it would otherwise show raw bytes.
void PrintTo(const LayeringCase& c, std::ostream* out) { *out << c.fault; }

class Layering : public ::testing::TestWithParam<LayeringCase> {};

// Partners share a row and the higher one moves down. In the remarriage chain, e to d to c puts c
// on row 2; b joins c, and a, on row 1 as a child of e, is brought down to 2 with b. Filiation
// outranks a union: a parent in union with their own child stays on row 0 and the child on row 1.
// Foster links move nobody.
TEST_P(Layering, RowsFollowTheLinks) {
  const auto& c = GetParam();
  std::vector<std::string> identifiers;
  for (const auto& name : c.members) identifiers.push_back(id(name));
  // The family and its graph are temporaries that end with this statement, while the rows are read
  // afterwards.
  auto rows = compute_generations(c.family().graph(), identifiers);
  std::map<std::string, int> named;
  for (const auto& [identifier, row] : rows) named[name_of(identifier)] = row;
  // Comparing whole maps also catches a person left out or one added from outside the members.
  EXPECT_EQ(named, c.rows);
}

// Single letters sort alphabetically, so the ties of the anchor and the
// order of couples follow the names.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layering,
    ::testing::Values(
        LayeringCase{"EmptySetGivesRows", [] { return Family(); }, {}, {}},
        LayeringCase{"LonePersonOrUnknownToTheGraphIsNotAtTop",
                     [] { return Family().person("a"); },
                     {"a", "z"},
                     {{"a", 0}, {"z", 0}}},
        LayeringCase{"PartnersWithoutKinSplitAcrossRows",
                     [] { return Family().union_of("a", "b"); },
                     {"a", "b"},
                     {{"a", 0}, {"b", 0}}},
        LayeringCase{"SeparateFamiliesShareOneTop",
                     [] { return Family().child_of("b", {"a"}).child_of("d", {"c"}).child_of("e", {"d"}); },
                     {"a", "b", "c", "d", "e"},
                     {{"a", 0}, {"b", 1}, {"c", 0}, {"d", 1}, {"e", 2}}},
        LayeringCase{
            "AnchorTieOrShortLineMisplaced",
            [] { return Family().link("a", "b").link("b", "d").link("c", "d").link("e", "c").union_of("b", "c"); },
            {"a", "b", "c", "d", "e"},
            {{"a", 0}, {"e", 0}, {"b", 1}, {"c", 1}, {"d", 2}}},
        LayeringCase{"UncleMarryingHisNieceLeftAboveHer",
                     [] { return Family().link("p", "x").link("p", "q").link("q", "y").union_of("x", "y"); },
                     {"p", "q", "x", "y"},
                     {{"p", 0}, {"q", 1}, {"x", 2}, {"y", 2}}},
        LayeringCase{
            "RemarriageChainNotPulledToItsLowestMember",
            [] { return Family().link("e", "a").link("e", "d").link("d", "c").union_of("a", "b").union_of("b", "c"); },
            {"a", "b", "c", "d", "e"},
            {{"e", 0}, {"d", 1}, {"a", 2}, {"b", 2}, {"c", 2}}},
        LayeringCase{"RingOfUnionsNeverSettles",
                     [] { return Family().union_of("a", "b").union_of("b", "c").union_of("c", "a"); },
                     {"a", "b", "c"},
                     {{"a", 0}, {"b", 0}, {"c", 0}}},
        LayeringCase{"UnionWithOwnChildLoopsForever",
                     [] { return Family().link("p", "c").union_of("p", "c"); },
                     {"c", "p"},
                     {{"p", 0}, {"c", 1}}},
        LayeringCase{"LinkOutsideTheSetFollowed",
                     [] { return Family().link("a", "b").union_of("b", "c"); },
                     {"a", "b"},
                     {{"a", 0}, {"b", 1}}},
        LayeringCase{"CareLinkTreatedAsFiliation",
                     [] { return Family().link("f", "k", ParentLinkKind::FOSTER); },
                     {"f", "k"},
                     {{"f", 0}, {"k", 0}}},
        LayeringCase{"AdoptiveParentIgnored",
                     [] { return Family().link("a", "b", ParentLinkKind::ADOPTIVE); },
                     {"a", "b"},
                     {{"a", 0}, {"b", 1}}},
        LayeringCase{"FiliationCycleInTheDataNeverEnds",
                     [] { return Family().link("a", "b").link("b", "a"); },
                     {"a", "b"},
                     {{"b", 0}, {"a", 1}}},
        LayeringCase{"RepeatedIdentifierPlacedTwice",
                     [] { return Family().link("a", "b"); },
                     {"b", "a", "b"},
                     {{"a", 0}, {"b", 1}}}),
    [](const auto& info) { return std::string(info.param.fault); });

// The rows are counted alike whether they are laid out by identifier or not.
TEST_P(Layering, CountsTheDistinctRowsLaidOut) {
  const auto& c = GetParam();
  std::vector<std::string> identifiers;
  for (const auto& name : c.members) identifiers.push_back(id(name));
  // Persons on one row count once: rows 0, 0, 1, 1 and 2 give 3, and an empty case gives 0.
  std::set<int> expected;
  for (const auto& [name, row] : c.rows) expected.insert(row);
  const auto graph = c.family().graph();
  // Two overloads must agree: one starts from the graph and the members, the other from a finished
  // layout.
  EXPECT_EQ(count_generation_rows(graph, identifiers), expected.size());
  EXPECT_EQ(count_generation_rows(compute_generations(graph, identifiers)), expected.size());
}

// Persons given by their numbers in the graph are laid out and counted as
// their identifiers are: the same rows, ties included, for the members the
// graph knows (repeats kept), whatever order they are given in.
TEST_P(Layering, GraphNumbersGiveTheRowsOfTheirIdentifiers) {
  const auto& c = GetParam();
  const auto graph = c.family().graph();
  std::vector<std::string> identifiers;
  std::vector<PersonIndex> numbers;
  // Walking the names backwards gives the numbers in another order than the table does.
  for (auto name = c.members.rbegin(); name != c.members.rend(); ++name) {
    // A name foreign to the family, such as "z" beside the lone "a", has no number. It is dropped
    // from both lists, which is why the expected rows are computed again below and not taken from
    // the case.
    if (const PersonIndex number = graph.index_of(id(*name)); number != NO_PERSON) {
      identifiers.push_back(id(*name));
      numbers.push_back(number);
    }
  }
  const auto expected = compute_generations(graph, identifiers);
  EXPECT_EQ(compute_generations(graph, numbers), expected);
  EXPECT_EQ(count_generation_rows(graph, numbers), count_generation_rows(expected));
}

// A long line of generations is laid out without any round limit biting.
TEST(Layering, LongLineKeepsOneRowPerGeneration) {
  Family family;
  std::vector<std::string> identifiers;
  for (int generation = 0; generation < 40; ++generation) {
    // Identifiers do not sort by generation here, since "g10" comes before "g2", so the rows have
    // to come from the links.
    identifiers.push_back(id("g" + std::to_string(generation)));
    if (generation > 0) family.link("g" + std::to_string(generation - 1), "g" + std::to_string(generation));
  }
  auto rows = compute_generations(family.graph(), identifiers);
  for (int generation = 0; generation < 40; ++generation) {
    EXPECT_EQ(rows.at(id("g" + std::to_string(generation))), generation);
  }
}

}  // namespace
}  // namespace arborel::domain::chronology
