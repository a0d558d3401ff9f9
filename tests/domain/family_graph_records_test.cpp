// What a person's chain gives against what each table's map files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain {
namespace {

using K = ParentLinkKind;

std::string id(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", number);
  return text;
}

Union union_of(int first, int second) {
  return Union({.first_partner_identifier = id(first), .second_partner_identifier = id(second)});
}

TEST(FamilyGraph, RecordsOfAPersonAreWhatEachTableFilesUnderIt) {
  // Filiation and care links mixed, a person with two of each, links added
  // after a union, and a person known only from a union.
  FamilyGraph graph = FamilyGraph::build(
      {},
      {ParentLink(id(1), id(3)), ParentLink(id(2), id(3), K::ADOPTIVE), ParentLink(id(4), id(3), K::FOSTER),
       ParentLink(id(1), id(5)), ParentLink(id(4), id(5), K::GUARDIAN)},
      {union_of(1, 2), union_of(6, 1)});
  graph.add_link(ParentLink(id(6), id(5)));
  graph.add_union(union_of(3, 7));
  const std::vector<const LinkTable*> tables{&graph.parent_links, &graph.child_links, &graph.care_links,
                                             &graph.caregiver_links};
  for (int person = 1; person <= 9; ++person) {
    for (const auto* table : tables) {
      const auto* filed = table->find(id(person));
      EXPECT_EQ(table->records_of(id(person)), filed ? *filed : std::vector<ParentLink>{}) << person;
    }
    const auto* unions = graph.unions.find(id(person));
    EXPECT_EQ(graph.unions.records_of(id(person)), unions ? *unions : std::vector<Union>{}) << person;
  }
}

}  // namespace
}  // namespace arborel::domain
