// What a person's chain gives against what each table's map files, and
// what changes made in place leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/domain/family_graph.hpp"

namespace arborel::domain {
namespace {

using K = ParentLinkKind;

// Pads the number on the left to 32 hexadecimal digits, so identifiers sort as the numbers do: 10
// ends in "0a". The buffer has one more place for the terminating zero.
std::string id(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", number);
  return text;
}

Union union_of(int first, int second) {
  return Union({.first_partner_identifier = id(first), .second_partner_identifier = id(second)});
}

// Each table can be read in two ways, by `records_of` and by `find`, and both must give the same
// records in the same order.
TEST(FamilyGraph, RecordsOfAPersonAreWhatEachTableFilesUnderIt) {
  // Filiation and care links mixed, a person with two of each, links added
  // after a union, and a person known only from a union.
  FamilyGraph graph = FamilyGraph::build(
      {},
      {ParentLink(id(1), id(3)), ParentLink(id(2), id(3), K::ADOPTIVE), ParentLink(id(4), id(3), K::FOSTER),
       ParentLink(id(1), id(5)), ParentLink(id(4), id(5), K::GUARDIAN)},
      {union_of(1, 2), union_of(6, 1)});
  // Added after the build, so that records filed one at a time are compared along with those filed
  // together.
  graph.add_link(ParentLink(id(6), id(5)));
  graph.add_union(union_of(3, 7));
  const std::vector<const LinkTable*> tables{&graph.parent_links, &graph.child_links, &graph.care_links,
                                             &graph.caregiver_links};
  // Persons 8 and 9 are in no record at all: `find` gives null for them and `records_of` must be
  // empty.
  for (int person = 1; person <= 9; ++person) {
    for (const auto* table : tables) {
      const auto* filed = table->find(id(person));
      EXPECT_EQ(table->records_of(id(person)), filed ? *filed : std::vector<ParentLink>{}) << person;
    }
    // Unions are compared apart from the four tables above because their records are of another
    // type.
    const auto* unions = graph.unions.find(id(person));
    EXPECT_EQ(graph.unions.records_of(id(person)), unions ? *unions : std::vector<Union>{}) << person;
  }
}

// Records taken out of a graph, or changed in their place, leave the graph
// that a build from the remaining records gives.
// A union with an identifier of its own number, to be found again.
Union numbered_union(int number, int first, int second, UnionKind kind = UnionKind::UNKNOWN) {
  // Adding 100 keeps these identifiers away from those of the persons. The same number gives the
  // same identifier each time, so a union written again in a change names the one already in the
  // graph.
  return Union({.first_partner_identifier = id(first),
                .second_partner_identifier = id(second),
                .identifier = id(100 + number),
                .kind = kind});
}

// A tree where persons have several parents, children and unions, filed
// in an order that differs from the persons' order.
struct Records {
  // Person 7 is left out, to be brought in by the records added after each change.
  GenderMap genders{{id(1), Gender::MALE},   {id(2), Gender::FEMALE}, {id(3), Gender::MALE},
                    {id(4), Gender::FEMALE}, {id(5), Gender::MALE},   {id(6), Gender::FEMALE}};
  // The order matters: the changes below reach the adoptive link from 2 to 3 by its position, 2,
  // and name links as the first, middle or last of a person. Child 3, for instance, has parents 1
  // and 2 and caregiver 4.
  std::vector<ParentLink> links{ParentLink(id(1), id(3)),
                                ParentLink(id(2), id(5)),
                                ParentLink(id(2), id(3), K::ADOPTIVE),
                                ParentLink(id(4), id(3), K::FOSTER),
                                ParentLink(id(1), id(5)),
                                ParentLink(id(4), id(5), K::GUARDIAN),
                                ParentLink(id(3), id(6))};
  // Position 2 holds the union numbered 3, which one change replaces by its position.
  std::vector<Union> unions{numbered_union(1, 1, 2), numbered_union(2, 3, 4), numbered_union(3, 1, 4),
                            numbered_union(4, 6, 1)};
};

// One change written twice, on a built graph and on plain records, so that the second can serve as
// the reference for the first.
struct Change {
  std::string name;
  // Changes the graph; returns what the change returned.
  std::function<bool(FamilyGraph&)> apply;
  // The same change on the records a build starts from.
  std::function<void(Records&)> expected;
};

// Takes out the links between the two persons whatever their kind, and keeps the others in order,
// on which the comparison with a new build depends.
void erase_link(Records& records, int parent, int child) {
  std::erase_if(records.links, [&](const ParentLink& link) {
    return link.parent_identifier() == id(parent) && link.child_identifier() == id(child);
  });
}

// Finds the union by its identifier alone, whereas the graph is given the whole union, partners
// included.
void erase_union(Records& records, int number) {
  std::erase_if(records.unions, [&](const Union& union_) { return union_.identifier() == id(100 + number); });
}

// Removals are chosen by place among a person's records: first, middle, last and sole one. A
// change that must be refused negates the result, so `apply` returns true when the graph behaves
// as expected, and its reference leaves the records untouched. Two refusals set limits: a link
// cannot go from adoptive to foster by replacement, and union 3, filed under partners 1 and 4, is
// not found under 4 and 1.
std::vector<Change> changes() {
  return {
      {"first link of a child and of its parent", [](FamilyGraph& graph) { return graph.remove_link(id(1), id(3)); },
       [](Records& records) { erase_link(records, 1, 3); }},
      {"middle link of a child", [](FamilyGraph& graph) { return graph.remove_link(id(2), id(3)); },
       [](Records& records) { erase_link(records, 2, 3); }},
      {"last link of a parent", [](FamilyGraph& graph) { return graph.remove_link(id(1), id(5)); },
       [](Records& records) { erase_link(records, 1, 5); }},
      {"only care link of a caregiver", [](FamilyGraph& graph) { return graph.remove_link(id(4), id(5)); },
       [](Records& records) { erase_link(records, 4, 5); }},
      {"the only link of a child", [](FamilyGraph& graph) { return graph.remove_link(id(3), id(6)); },
       [](Records& records) { erase_link(records, 3, 6); }},
      {"a link that is not there", [](FamilyGraph& graph) { return !graph.remove_link(id(5), id(1)); },
       [](Records&) {}},
      {"a link's kind changed in its place",
       [](FamilyGraph& graph) { return graph.replace_link(ParentLink(id(2), id(3), K::BIOLOGICAL)); },
       [](Records& records) { records.links[2] = ParentLink(id(2), id(3), K::BIOLOGICAL); }},
      {"a link moved between filiation and care is refused",
       [](FamilyGraph& graph) { return !graph.replace_link(ParentLink(id(2), id(3), K::FOSTER)); }, [](Records&) {}},
      {"first union of two partners", [](FamilyGraph& graph) { return graph.remove_union(numbered_union(1, 1, 2)); },
       [](Records& records) { erase_union(records, 1); }},
      {"last union of a partner", [](FamilyGraph& graph) { return graph.remove_union(numbered_union(4, 6, 1)); },
       [](Records& records) { erase_union(records, 4); }},
      {"a union under other partners is not there",
       [](FamilyGraph& graph) { return !graph.remove_union(numbered_union(3, 4, 1)); }, [](Records&) {}},
      {"a union changed in its place",
       [](FamilyGraph& graph) { return graph.replace_union(numbered_union(3, 1, 4, UnionKind::MARRIAGE)); },
       [](Records& records) { records.unions[2] = numbered_union(3, 1, 4, UnionKind::MARRIAGE); }},
      {"a person's entry with its links and unions",
       [](FamilyGraph& graph) {
         graph.genders.erase(id(1));
         // These are the two links and three unions that involve person 1. The chain stops at the
         // first removal that fails, which leaves the rest in place and returns false.
         return graph.remove_link(id(1), id(3)) && graph.remove_link(id(1), id(5)) &&
                graph.remove_union(numbered_union(1, 1, 2)) && graph.remove_union(numbered_union(3, 1, 4)) &&
                graph.remove_union(numbered_union(4, 6, 1));
       },
       [](Records& records) {
         GenderMap without;
         for (const auto& [person, gender] : records.genders) {
           if (person != id(1)) without.insert_or_assign(person, gender);
         }
         // Assigned after the loop, which is still reading the old map until then.
         records.genders = std::move(without);
         erase_link(records, 1, 3);
         erase_link(records, 1, 5);
         erase_union(records, 1);
         erase_union(records, 3);
         erase_union(records, 4);
       }},
  };
}

// Compares two graphs through the maps of their tables, then through the sizes, then through the
// answers given for each person. A change that repaired one way of reading and not another would
// fail in one of these parts. `name` tells which change was applied.
void expect_same(const FamilyGraph& changed, const FamilyGraph& built, const std::string& name) {
  EXPECT_EQ(changed.genders.map(), built.genders.map()) << name;
  EXPECT_EQ(changed.parent_links.map(), built.parent_links.map()) << name;
  EXPECT_EQ(changed.child_links.map(), built.child_links.map()) << name;
  EXPECT_EQ(changed.care_links.map(), built.care_links.map()) << name;
  EXPECT_EQ(changed.caregiver_links.map(), built.caregiver_links.map()) << name;
  EXPECT_EQ(changed.unions.map(), built.unions.map()) << name;
  EXPECT_EQ(changed.parent_links.size(), built.parent_links.size()) << name;
  EXPECT_EQ(changed.caregiver_links.size(), built.caregiver_links.size()) << name;
  EXPECT_EQ(changed.unions.size(), built.unions.size()) << name;
  // Goes up to 7 to take in the person added after the change; before that, both graphs must
  // answer alike for someone they do not know.
  for (int person = 1; person <= 7; ++person) {
    const std::string at = name + ", person " + std::to_string(person);
    EXPECT_EQ(changed.parents_of(id(person)), built.parents_of(id(person))) << at;
    EXPECT_EQ(changed.children_of(id(person)), built.children_of(id(person))) << at;
    EXPECT_EQ(changed.siblings_of(id(person)), built.siblings_of(id(person))) << at;
    EXPECT_EQ(changed.unions_of(id(person)), built.unions_of(id(person))) << at;
    EXPECT_EQ(changed.ancestors_of(id(person)), built.ancestors_of(id(person))) << at;
    EXPECT_EQ(changed.care_links.records_of(id(person)), built.care_links.records_of(id(person))) << at;
  }
}

// Applies each change to a graph in place and compares it with one built from records changed in
// the same way. The comparison is made twice, the second time after further additions, which would
// reveal an end of a list left wrong by a removal.
TEST(FamilyGraphChanges, LeaveTheGraphBuiltFromTheRecordsThatRemain) {
  for (const auto& change : changes()) {
    // Made anew for each change, so that no change sees the effects of the one before.
    Records records;
    FamilyGraph graph = FamilyGraph::build(records.genders, records.links, records.unions);
    // Maps built before the change must not outlive it.
    ASSERT_FALSE(graph.parent_links.map().empty());
    ASSERT_FALSE(graph.unions.map().empty());
    EXPECT_TRUE(change.apply(graph)) << change.name;
    change.expected(records);
    expect_same(graph, FamilyGraph::build(records.genders, records.links, records.unions), change.name);

    // Records filed afterwards go last, as in a build that files them last.
    graph.add_link(ParentLink(id(6), id(7)));
    graph.add_union(numbered_union(9, 7, 2));
    records.links.emplace_back(id(6), id(7));
    records.unions.push_back(numbered_union(9, 7, 2));
    expect_same(graph, FamilyGraph::build(records.genders, records.links, records.unions), change.name + ", then");
  }
}

// Child 2 starts with two parents, 1 and 3. Removing 3 makes room for 4 as second parent. Removing
// 1 then ends the descent from 1 to 2, so a link from 2 to 1 no longer closes a cycle.
TEST(FamilyGraphChanges, ChecksSeeOnlyTheLinksThatRemain) {
  FamilyGraph graph = FamilyGraph::build({}, {ParentLink(id(1), id(2)), ParentLink(id(3), id(2))}, {});
  EXPECT_THROW(graph.check_new_parent_link(ParentLink(id(4), id(2))), DomainError);  // a third parent
  EXPECT_THROW(graph.check_new_parent_link(ParentLink(id(2), id(1))), DomainError);  // a cycle
  // An assertion that stops the test, since the checks that follow mean nothing if the link is
  // still there.
  ASSERT_TRUE(graph.remove_link(id(3), id(2)));
  EXPECT_NO_THROW(graph.check_new_parent_link(ParentLink(id(4), id(2))));
  ASSERT_TRUE(graph.remove_link(id(1), id(2)));
  EXPECT_NO_THROW(graph.check_new_parent_link(ParentLink(id(2), id(1))));
}

}  // namespace
}  // namespace arborel::domain
