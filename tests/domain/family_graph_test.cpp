/*
 * Builds small family graphs from genders, parent links and unions, and compares each query's
 * answer with one written out by hand or given by a second way of asking. Persons are small
 * numbers turned into identifiers, and a link names the parent first, then the child. Most tests
 * call build, which takes a whole family at once; a few go on with add_link. The rules for new and
 * changed links run as tables of LinkCheck rows, whose outcome is a refusal text or ACCEPTED. The
 * last three tests share the family made by mixed_graph, but each gets its own copy, so no state
 * passes between tests.
 */
#include "arborel/domain/family_graph.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "support/error_messages.hpp"

namespace arborel::domain {
namespace {

using K = ParentLinkKind;
using Ids = std::vector<std::string>;
using IdSet = std::unordered_set<std::string>;

// A well-formed identifier per small number, readable in failures.
std::string id(int number) {
  // Room for 32 hexadecimal digits and the closing null. The digits are zero-padded, so id(10)
  // ends in "0a", not in "10".
  char text[33];
  std::snprintf(text, sizeof text, "%032x", number);
  return text;
}

Union union_of(int first, int second) {
  return Union({.first_partner_identifier = id(first), .second_partner_identifier = id(second)});
}

// Every key of the six maps, to show that queries add none.
std::vector<std::string> all_keys(const FamilyGraph& graph) {
  // The prefix tells genders, links and unions apart, and the list follows the iteration order of
  // the maps, so a reordering shows as well as a new key.
  std::vector<std::string> keys;
  for (const auto& [key, value] : graph.genders) keys.push_back("g" + key);
  for (const auto* map : {&graph.parent_links, &graph.child_links, &graph.care_links, &graph.caregiver_links}) {
    // The list size is part of the entry, so a link added under a key that already exists also
    // changes the result: two links under one key end in "2", three in "3".
    for (const auto& [key, value] : *map) keys.push_back("l" + key + std::to_string(value.size()));
  }
  for (const auto& [key, value] : graph.unions) keys.push_back("u" + key + std::to_string(value.size()));
  return keys;
}

TEST(FamilyGraph, UnknownPersonGivesEmptyAnswersAndAddsNoKey) {
  FamilyGraph graph = FamilyGraph::build({{id(1), Gender::MALE}}, {ParentLink(id(1), id(2))}, {union_of(1, 3)});
  // Taken before the first query, so that the comparison at the end covers all the queries in
  // between.
  auto before = all_keys(graph);
  const std::string stranger = id(99);
  EXPECT_EQ(graph.gender_of(stranger), Gender::UNKNOWN);
  EXPECT_TRUE(graph.parents_of(stranger).empty());
  EXPECT_TRUE(graph.children_of(stranger).empty());
  EXPECT_TRUE(graph.unions_of(stranger).empty());
  EXPECT_TRUE(graph.siblings_of(stranger).empty());
  // A person belongs to their own set of ancestors, even when the graph has never heard of them,
  // so the answer is never an empty set here.
  EXPECT_EQ(graph.ancestors_of(stranger), IdSet{stranger});
  // Text that is not 32 hexadecimal digits gets the same treatment as an unknown person: no
  // exception and no format check.
  EXPECT_EQ(graph.ancestors_of("not even an identifier"), IdSet{"not even an identifier"});
  EXPECT_EQ(all_keys(graph), before);
  FamilyGraph empty;
  EXPECT_TRUE(all_keys(empty).empty());
}

TEST(FamilyGraph, BiologicalParentsComeFirstInTheOrderAdded) {
  // The adoptive link is given first on purpose. Plain insertion order would answer 3, 1, 2;
  // putting biological parents first moves 3 to the end while 1 and 2 keep their order.
  FamilyGraph graph = FamilyGraph::build(
      {}, {ParentLink(id(3), id(9), K::ADOPTIVE), ParentLink(id(1), id(9)), ParentLink(id(2), id(9))}, {});
  EXPECT_EQ(graph.parents_of(id(9)), (Ids{id(1), id(2), id(3)}));
  EXPECT_EQ(graph.parents_of(id(9), false), (Ids{id(1), id(2)}));
}

TEST(FamilyGraph, OnlyAdoptiveParentsVanishWithoutAdoption) {
  // 0 is the biological parent of 1, who is only the adoptive parent of 9. Without adoption the
  // walk stops at 9, so the biological link above 1 is not reached either.
  FamilyGraph graph = FamilyGraph::build({}, {ParentLink(id(1), id(9), K::ADOPTIVE), ParentLink(id(0), id(1))}, {});
  EXPECT_TRUE(graph.parents_of(id(9), false).empty());
  EXPECT_EQ(graph.ancestors_of(id(9), false), IdSet{id(9)});
  EXPECT_EQ(graph.ancestors_of(id(9)), (IdSet{id(9), id(1), id(0)}));
}

TEST(FamilyGraph, AncestorsWithoutAdoptionFollowOnlyBiologicalLinksAtEveryGeneration) {
  // 9 <- 5 (bio) <- 1 (bio), 5 <- 2 (adoptive), 9 <- 6 (adoptive) <- 3 (bio)
  FamilyGraph graph = FamilyGraph::build(
      {},
      {ParentLink(id(5), id(9)), ParentLink(id(6), id(9), K::ADOPTIVE), ParentLink(id(1), id(5)),
       ParentLink(id(2), id(5), K::ADOPTIVE), ParentLink(id(3), id(6)), ParentLink(id(7), id(9), K::FOSTER)},
      {});
  // 7 is missing although adoption is included, because a foster link does not lead to an
  // ancestor.
  EXPECT_EQ(graph.ancestors_of(id(9)), (IdSet{id(9), id(5), id(6), id(1), id(2), id(3)}));
  // 3 drops out together with 6: its own link is biological, but the way to it passes through an
  // adoptive one. 2 drops out one generation higher, so the filter holds beyond the first step.
  EXPECT_EQ(graph.ancestors_of(id(9), false), (IdSet{id(9), id(5), id(1)}));
}

TEST(FamilyGraph, AncestorsEndOnStoredCycles) {
  // build stores the cycle 1 -> 2 -> 3 -> 1 without refusing it; only the check functions judge
  // links. From 1 the walk goes to 3, then to 2 and 4, and from 2 back to 1, which it must
  // recognise as already visited.
  FamilyGraph graph = FamilyGraph::build(
      {}, {ParentLink(id(1), id(2)), ParentLink(id(2), id(3)), ParentLink(id(3), id(1)), ParentLink(id(4), id(3))}, {});
  EXPECT_EQ(graph.ancestors_of(id(1)), (IdSet{id(1), id(2), id(3), id(4)}));
}

TEST(FamilyGraph, ChildrenInTheOrderAddedWithoutCare) {
  FamilyGraph graph = FamilyGraph::build({},
                                         {ParentLink(id(1), id(4)), ParentLink(id(1), id(2), K::ADOPTIVE),
                                          ParentLink(id(1), id(5), K::GUARDIAN), ParentLink(id(1), id(3))},
                                         {});
  // The adoptive child 2 stays between the biological 4 and 3: children are not grouped by kind as
  // parents are. 5 is left out because guardianship is care, not filiation.
  EXPECT_EQ(graph.children_of(id(1)), (Ids{id(4), id(2), id(3)}));
}

TEST(FamilyGraph, SiblingsShareAFiliationParent) {
  // Parents 1 and 2 have 10 and 11; 1 also has 12 with 3; 2 adopted 13;
  // 4 is 10's foster carer and also cares for 14; 1's partner 5 has 15.
  FamilyGraph graph = FamilyGraph::build(
      {},
      {ParentLink(id(1), id(10)), ParentLink(id(2), id(10)), ParentLink(id(1), id(11)), ParentLink(id(2), id(11)),
       ParentLink(id(1), id(12)), ParentLink(id(3), id(12)), ParentLink(id(2), id(13), K::ADOPTIVE),
       ParentLink(id(4), id(10), K::FOSTER), ParentLink(id(4), id(14), K::FOSTER), ParentLink(id(5), id(15))},
      {union_of(1, 5)});
  // Parent 1 gives 11 and 12, then parent 2 gives 11 again and 13. 11 is listed once, at its first
  // place, and 10 is not its own sibling.
  EXPECT_EQ(graph.siblings_of(id(10)), (Ids{id(11), id(12), id(13)}));
  EXPECT_EQ(graph.siblings_of(id(11)), (Ids{id(10), id(12), id(13)}));
  EXPECT_EQ(graph.siblings_of(id(12)), (Ids{id(10), id(11)}));
  // 13 meets 10 and 11 through adoptive parent 2 but not 12, who is a child of 1 and 3. Being
  // siblings does not carry over from one person to the next.
  EXPECT_EQ(graph.siblings_of(id(13)), (Ids{id(10), id(11)}));
  // 14 shares only the foster carer 4 with 10, and that makes no sibling.
  EXPECT_TRUE(graph.siblings_of(id(14)).empty());
  EXPECT_TRUE(graph.siblings_of(id(1)).empty());
}

TEST(FamilyGraph, UnionsStandUnderBothPartnersAsOftenAsGiven) {
  Union first = union_of(1, 2);
  Union second = union_of(1, 3);
  // The repeated union is kept, not merged: person 1 gets three entries in the order given, and
  // person 2 gets two equal ones.
  FamilyGraph graph = FamilyGraph::build({}, {}, {first, second, first});
  EXPECT_EQ(graph.unions_of(id(1)), (std::vector<Union>{first, second, first}));
  EXPECT_EQ(graph.unions_of(id(2)), (std::vector<Union>{first, first}));
  EXPECT_EQ(graph.unions_of(id(3)), (std::vector<Union>{second}));
}

TEST(FamilyGraph, BuildIndexesLinksOfPersonsWithoutGenderAndCopiesGenders) {
  GenderMap genders{{id(1), Gender::FEMALE}};
  FamilyGraph graph = FamilyGraph::build(genders, {ParentLink(id(7), id(8))}, {});
  // Changes the caller's map after the build. The graph must hold its own genders, so 7 stays
  // unknown to it.
  genders.insert_or_assign(id(7), Gender::MALE);
  // 7 has no gender entry, yet its links are indexed: a person need not be listed among the
  // genders to have children.
  EXPECT_EQ(graph.children_of(id(7)), Ids{id(8)});
  EXPECT_EQ(graph.gender_of(id(7)), Gender::UNKNOWN);
  EXPECT_EQ(graph.gender_of(id(8)), Gender::UNKNOWN);
  EXPECT_EQ(graph.gender_of(id(1)), Gender::FEMALE);
}

TEST(FamilyGraph, CareLinksAreFiledApartAndIgnoredByKinship) {
  FamilyGraph graph;
  graph.add_link(ParentLink(id(1), id(2)));
  graph.add_link(ParentLink(id(3), id(2), K::FOSTER));
  // Care links are keyed by the child in care_links and by the carer in caregiver_links, as
  // parent_links and child_links are for filiation. The result of find is dereferenced at once, so
  // the key has to be present.
  EXPECT_EQ(graph.care_links.find(id(2))->size(), 1U);
  EXPECT_EQ(graph.caregiver_links.find(id(3))->size(), 1U);
  EXPECT_EQ(graph.parent_links.find(id(2))->size(), 1U);
  // The carer must not even get an empty entry among the parents, since that would show up when
  // the map is iterated.
  EXPECT_FALSE(graph.child_links.contains(id(3)));
  EXPECT_EQ(graph.parents_of(id(2)), Ids{id(1)});
  EXPECT_TRUE(graph.children_of(id(3)).empty());
  EXPECT_EQ(graph.ancestors_of(id(2)), (IdSet{id(2), id(1)}));
}

TEST(FamilyGraph, MapsKeepTheOrderOfFirstInsertion) {
  FamilyGraph graph =
      FamilyGraph::build({}, {ParentLink(id(5), id(9)), ParentLink(id(1), id(3)), ParentLink(id(2), id(9))}, {});
  Ids keys;
  for (const auto& [key, links] : graph.parent_links) keys.push_back(key);
  // 9 stands first because its first link came first; its second link, given after that of 3,
  // joins the existing entry and does not move it.
  EXPECT_EQ(keys, (Ids{id(9), id(3)}));
}

// These three texts are compared in full, accents and final stop included, so a change of wording
// in the messages has to be made here too.
const std::string REPEAT = "Un lien existe déjà entre ces deux personnes.";
const std::string CYCLE = "Ce lien créerait un cycle : une personne serait son propre ancêtre.";
const std::string THIRD = "Une personne a au plus deux parents biologiques.";
using test::ACCEPTED;

// One row of a rule table. The fault names the row in failure output, existing fills the graph,
// candidate is the link put to the check, and outcome is the expected text. The tests unpack rows
// by position, so the order of the fields matters.
struct LinkCheck {
  const char* fault;
  std::vector<ParentLink> existing;
  ParentLink candidate;
  std::string outcome;
};

TEST(FamilyGraph, CheckNewParentLinkAppliesItsRulesInOrder) {
  // 1 -> 2 -> 3: 1 is the grandparent of 3.
  const std::vector<ParentLink> line{ParentLink(id(1), id(2)), ParentLink(id(2), id(3))};
  const std::vector<ParentLink> two_parents{ParentLink(id(1), id(9)), ParentLink(id(2), id(9))};
  // The order is repeat, then cycle, then third parent, and the rows named "before" break two
  // rules at once to prove it: 20 is a child of 9, so 20 -> 9 closes a cycle and would also be a
  // third biological parent. Care links are held to the repeat rule alone, and adoptive ones are
  // not counted towards the limit of two.
  const std::vector<LinkCheck> cases{
      {"foster_repeating_biological_pair", two_parents, ParentLink(id(1), id(9), K::FOSTER), REPEAT},
      {"biological_repeating_guardian_pair", {ParentLink(id(1), id(9), K::GUARDIAN)}, ParentLink(id(1), id(9)), REPEAT},
      {"biological_from_grandchild", line, ParentLink(id(3), id(1)), CYCLE},
      {"adoptive_from_grandchild", line, ParentLink(id(3), id(1), K::ADOPTIVE), CYCLE},
      {"guardian_from_grandchild", line, ParentLink(id(3), id(1), K::GUARDIAN), ACCEPTED},
      {"reverse_of_filiation", {ParentLink(id(1), id(2), K::ADOPTIVE)}, ParentLink(id(2), id(1)), CYCLE},
      {"reverse_of_filiation_as_care", {ParentLink(id(1), id(2))}, ParentLink(id(2), id(1), K::FOSTER), ACCEPTED},
      {"cycle_through_adoption",
       {ParentLink(id(1), id(2), K::ADOPTIVE), ParentLink(id(2), id(3))},
       ParentLink(id(3), id(1)),
       CYCLE},
      {"care_does_not_make_ancestors",
       {ParentLink(id(1), id(2), K::FOSTER), ParentLink(id(2), id(3))},
       ParentLink(id(3), id(1)),
       ACCEPTED},
      {"third_biological_parent", two_parents, ParentLink(id(3), id(9)), THIRD},
      {"second_biological_among_adoptive",
       {ParentLink(id(1), id(9)), ParentLink(id(4), id(9), K::ADOPTIVE), ParentLink(id(5), id(9), K::ADOPTIVE)},
       ParentLink(id(2), id(9)),
       ACCEPTED},
      {"adoptive_beyond_two_biological", two_parents, ParentLink(id(3), id(9), K::ADOPTIVE), ACCEPTED},
      {"care_beyond_two_biological", two_parents, ParentLink(id(3), id(9), K::GUARDIAN), ACCEPTED},
      {"repeat_before_third_parent", two_parents, ParentLink(id(2), id(9)), REPEAT},
      {"cycle_before_third_parent",
       {ParentLink(id(1), id(9)), ParentLink(id(2), id(9)), ParentLink(id(9), id(20))},
       ParentLink(id(20), id(9)),
       CYCLE},
      {"first_link", {}, ParentLink(id(1), id(2)), ACCEPTED},
      {"child_with_parents_but_no_children", line, ParentLink(id(3), id(4)), ACCEPTED},
      {"cycle_through_a_child_linked_below", line, ParentLink(id(3), id(2)), CYCLE},
  };
  for (const auto& [fault, existing, candidate, outcome] : cases) {
    FamilyGraph graph = FamilyGraph::build({}, existing, {});
    auto before = all_keys(graph);
    const ParentLink& link = candidate;  // a lambda may not capture a structured binding
    EXPECT_EQ(test::refusal_of([&] { graph.check_new_parent_link(link); }), outcome) << fault;
    // A check only answers. Refused or accepted, it must leave the graph as it was, and the
    // candidate is not stored.
    EXPECT_EQ(all_keys(graph), before) << fault;
  }
}

TEST(FamilyGraph, ChangedLinkIsCheckedAsIfItsPairWereAbsent) {
  // Each change must be judged as the check of a new link on the graph
  // without the stored link of the same pair.
  const std::vector<ParentLink> line{ParentLink(id(1), id(2)), ParentLink(id(2), id(3))};
  const std::vector<ParentLink> two_parents{ParentLink(id(1), id(9)), ParentLink(id(2), id(9)),
                                            ParentLink(id(3), id(9), K::ADOPTIVE)};
  // Making 3 a biological parent of 9 is refused while 1 and 2 remain, since taking away the
  // stored adoptive link still leaves two. With 1 alone it is accepted.
  const std::vector<LinkCheck> cases{
      {"own_pair_counted_as_repeat", two_parents, ParentLink(id(1), id(9), K::ADOPTIVE), ACCEPTED},
      {"own_pair_counted_among_biological", two_parents, ParentLink(id(3), id(9)), THIRD},
      {"adoptive_to_biological_with_one_other",
       {ParentLink(id(1), id(9)), ParentLink(id(3), id(9), K::ADOPTIVE)},
       ParentLink(id(3), id(9)),
       ACCEPTED},
      {"cycle_still_refused",
       {ParentLink(id(1), id(2)), ParentLink(id(2), id(3)), ParentLink(id(3), id(1), K::FOSTER)},
       ParentLink(id(3), id(1)),
       CYCLE},
      {"care_change_accepted", line, ParentLink(id(1), id(2), K::GUARDIAN), ACCEPTED},
      {"unknown_persons", line, ParentLink(id(7), id(8)), ACCEPTED},
  };
  for (const auto& [fault, existing, candidate, outcome] : cases) {
    FamilyGraph graph = FamilyGraph::build({}, existing, {});
    std::vector<ParentLink> others;
    for (const auto& link : existing) {
      // Only the pair is compared, not the kind, because the stored link usually differs from the
      // candidate in kind. For unknown persons nothing matches and the whole list is kept.
      if (link.parent_identifier() != candidate.parent_identifier() ||
          link.child_identifier() != candidate.child_identifier()) {
        others.push_back(link);
      }
    }
    FamilyGraph without = FamilyGraph::build({}, others, {});
    const ParentLink& changed = candidate;  // a lambda may not capture a structured binding
    EXPECT_EQ(test::refusal_of([&] { graph.check_changed_parent_link(changed); }), outcome) << fault;
    // The same link as a new one on the reduced graph must give the same outcome, which ties the
    // two checks to each other and not only to the table.
    EXPECT_EQ(test::refusal_of([&] { without.check_new_parent_link(changed); }), outcome) << fault;
  }
}

// A small tree with every kind of link, a repeat and persons known only by a
// link or a union.
FamilyGraph mixed_graph() {
  FamilyGraph graph =
      FamilyGraph::build({{id(1), Gender::MALE}, {id(2), Gender::FEMALE}, {id(5), Gender::FEMALE}},
                         {ParentLink(id(4), id(5), K::ADOPTIVE), ParentLink(id(1), id(5)), ParentLink(id(2), id(5)),
                          ParentLink(id(1), id(6)), ParentLink(id(2), id(7)), ParentLink(id(8), id(5), K::FOSTER),
                          ParentLink(id(5), id(10)), ParentLink(id(1), id(6))},
                         {union_of(1, 2), union_of(2, 11)});
  return graph;
}

TEST(FamilyGraph, IndexInterfaceGivesTheSameAnswersAsIdentifiers) {
  FamilyGraph graph = mixed_graph();
  auto identifiers = [&](const std::vector<PersonIndex>& indices) {
    Ids result;
    for (auto person : indices) result.emplace_back(graph.identifier_at(person));
    return result;
  };
  EXPECT_EQ(graph.index_of(id(99)), NO_PERSON);
  // Three persons come from the genders (1, 2, 5), five more from links (4, 6, 7, 8, 10) and 11
  // only from a union. The loop below relies on indices running from 0 without gaps.
  ASSERT_EQ(graph.person_count(), 9U);
  // One visited set and one list for every walk: nothing of a walk may
  // leak into the next.
  PersonMarks seen;
  std::vector<PersonIndex> reused;
  for (PersonIndex person = 0; person < graph.person_count(); ++person) {
    const auto& identifier = graph.identifier_at(person);
    EXPECT_EQ(graph.index_of(identifier), person);
    EXPECT_EQ(graph.gender_at(person), graph.gender_of(identifier));
    for (bool adoptive : {true, false}) {
      EXPECT_EQ(identifiers(graph.parent_indices(person, adoptive)), graph.parents_of(identifier, adoptive));
      std::vector<PersonIndex> visited;
      graph.for_each_parent(person, adoptive, [&](PersonIndex parent) { visited.push_back(parent); });
      EXPECT_EQ(visited, graph.parent_indices(person, adoptive));
      auto ancestors = identifiers(graph.ancestor_indices(person, adoptive));
      EXPECT_EQ(IdSet(ancestors.begin(), ancestors.end()), graph.ancestors_of(identifier, adoptive));
      // The set comparison above would hide a repeated ancestor, so the sizes are compared as
      // well.
      EXPECT_EQ(ancestors.size(), graph.ancestors_of(identifier, adoptive).size()) << "each ancestor once";
      graph.ancestor_indices(person, adoptive, seen, reused);
      EXPECT_EQ(identifiers(reused), ancestors) << "walk with a reused visited set";
    }
    EXPECT_EQ(identifiers(graph.child_indices(person)), graph.children_of(identifier));
    EXPECT_EQ(identifiers(graph.sibling_indices(person)), graph.siblings_of(identifier));
    std::vector<Union> unions;
    graph.for_each_union(person, [&](const Union& union_) { unions.push_back(union_); });
    EXPECT_EQ(unions, graph.unions_of(identifier));
    Ids partners;
    std::vector<Union> partner_unions;
    graph.for_each_partner(person, [&](PersonIndex partner, const Union& union_) {
      partners.emplace_back(graph.identifier_at(partner));
      partner_unions.push_back(union_);
    });
    EXPECT_EQ(partner_unions, unions);
    Ids expected_partners;
    // Partners are derived a second time from the unions themselves, to show that each index
    // handed to the callback belongs to the union beside it.
    for (const auto& union_ : unions) expected_partners.push_back(union_.other_partner(identifier));
    EXPECT_EQ(partners, expected_partners);
  }
  // Breadth first, parents of each person biological first.
  EXPECT_EQ(identifiers(graph.ancestor_indices(graph.index_of(id(10)))), (Ids{id(10), id(5), id(1), id(2), id(4)}));
}

TEST(FamilyGraph, CopiesAndMovesKeepEveryAnswerAndCopiesAreIndependent) {
  const FamilyGraph original = mixed_graph();
  const auto keys = all_keys(original);
  FamilyGraph copy = original;
  EXPECT_EQ(all_keys(copy), keys);
  // Adds a person the original does not know as parent of 1. Storage shared between the two graphs
  // would show in the original's answers or keys just below.
  copy.add_link(ParentLink(id(12), id(1)));
  copy.genders.insert_or_assign(id(12), Gender::MALE);
  EXPECT_EQ(copy.parents_of(id(1)), Ids{id(12)});
  EXPECT_TRUE(original.parents_of(id(1)).empty());
  EXPECT_EQ(all_keys(original), keys);
  FamilyGraph moved = std::move(copy);
  EXPECT_EQ(moved.parents_of(id(1)), Ids{id(12)});
  EXPECT_EQ(moved.gender_of(id(12)), Gender::MALE);
  FamilyGraph assigned;
  assigned = original;
  EXPECT_EQ(all_keys(assigned), keys);
  // 5 has parents 1, 2 and 4. The link from 1 to 6 is stored twice, yet 6 appears once; 7 comes
  // through 2.
  EXPECT_EQ(assigned.siblings_of(id(5)), (Ids{id(6), id(7)}));
}

TEST(FamilyGraph, TablesFollowLinksAndGendersAddedAfterTheyWereRead) {
  FamilyGraph graph = mixed_graph();
  ASSERT_NE(graph.parent_links.find(id(5)), nullptr);
  // The tables are read before anything is added, so that an answer prepared at the first read
  // would be caught if it stayed behind the later additions. The foster link from 8 is not among
  // the three.
  EXPECT_EQ(graph.parent_links.find(id(5))->size(), 3U);
  EXPECT_EQ(graph.genders.size(), 3U);
  EXPECT_EQ(graph.genders.map().size(), 3U);
  graph.add_link(ParentLink(id(3), id(5), K::ADOPTIVE));
  graph.add_link(ParentLink(id(3), id(9), K::GUARDIAN));
  graph.genders.insert_or_assign(id(3), Gender::FEMALE);
  graph.genders.insert_or_assign(id(1), Gender::UNKNOWN);
  // The stored list keeps insertion order, so the new link is last; placing biological parents
  // first belongs to parents_of.
  EXPECT_EQ(graph.parent_links.find(id(5))->back(), ParentLink(id(3), id(5), K::ADOPTIVE));
  EXPECT_EQ(graph.caregiver_links.at(id(3)).front().kind(), K::GUARDIAN);
  // The parents by filiation are 4, 1, 2 and 5, and now 3. The guardian link of 3 adds nothing
  // here, nor does the foster carer 8.
  EXPECT_EQ(graph.child_links.size(), 5U);
  Ids genders;
  for (const auto& [key, gender] : graph.genders) genders.push_back(key + std::string(gender.text()));
  // Overwriting the gender of 1 keeps its first place and leaves a key with the value unknown,
  // while 3 is appended at the end.
  EXPECT_EQ(genders, (Ids{id(1) + "unknown", id(2) + "female", id(5) + "female", id(3) + "female"}));
  EXPECT_EQ(*graph.genders.find(id(3)), Gender::FEMALE);
  // 4 is in the graph through a link but has no gender entry. Here at throws, whereas gender_of
  // answers unknown for such a person.
  EXPECT_THROW(graph.genders.at(id(4)), std::out_of_range);
}

}  // namespace
}  // namespace arborel::domain
