/*
 * Checks which relationships are found between two persons of a small family, and in what order.
 * The table test builds a family graph for each case, runs the search for one pair and compares
 * the records, turned into short lines of text by describe. The remaining tests cover the cap on
 * the number of records, one KinshipSearch reused for many pairs, and a const graph read by
 * several threads. Those last two share a larger generated family and take the plain function
 * calls as their reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "arborel/domain/kinship/kinship.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::kinship {
namespace {

using testing_family::describe_all;
using testing_family::Family;
using testing_family::id;
using testing_family::name_of;

// "category label", then what the record fills: "deg N", "(u,v)", the common
// ancestors joined by "+", "via X", "half", "ended".
std::string describe(const Relationship& record) {
  // The category and the label are always written. The optional parts follow in a fixed order, so
  // an expected string has to list them in that order too.
  std::string text = std::string(record.category.text()) + " " + record.label;
  // A record without a civil degree adds nothing here, which is how partnership and affinity lines
  // come to have no "deg".
  if (record.civil_degree) text += " deg" + std::to_string(*record.civil_degree);
  // One filled distance is enough to print the pair, with "?" for the other, so a half-filled
  // record can't pass for an empty or a complete one.
  if (record.up_from_first || record.up_from_second) {
    text += " (" + (record.up_from_first ? std::to_string(*record.up_from_first) : std::string("?")) + "," +
            (record.up_from_second ? std::to_string(*record.up_from_second) : std::string("?")) + ")";
  }
  // Ancestors are written in the order the record holds them, so "gm+gp" in a case also pins that
  // order.
  for (std::size_t index = 0; index < record.common_ancestors.size(); ++index) {
    text += (index == 0 ? " " : "+") + name_of(record.common_ancestors[index]);
  }
  if (record.through_identifier) text += " via " + name_of(*record.through_identifier);
  // The flags leave a mark when true and nothing when false. An expected line without "ended"
  // therefore asserts that the flag is off.
  if (record.half) text += " half";
  if (record.ended) text += " ended";
  return text;
}

using Case = testing_family::PairCase;

// a and b are related twice over: their parents s and t are siblings, which makes them first
// cousins at civil degree 2 + 2 = 4, and they are also married.
Family cousins_who_married() {
  return Family()
      .man("a")
      .woman("b")
      .child_of("s", {"gp", "gm"})
      .child_of("t", {"gp", "gm"})
      .child_of("a", {"s"})
      .child_of("b", {"t"})
      .union_of("a", "b");
}

// A new Family is built on each call, so a case can chain further unions onto the result without
// affecting the other cases.
Family wife_and_her_family() {
  // a married s, daughter of p and q; b is s's sister; t is a's brother.
  return Family()
      .man("a")
      .woman("s")
      .woman("q")
      .woman("b")
      .child_of("s", {"p", "q"})
      .child_of("b", {"p", "q"})
      .child_of("a", {"f", "m"})
      .child_of("t", {"f", "m"})
      .union_of("a", "s");
}

// The first field names the fault that would make the case fail, not the behaviour expected:
// "widowhood_taken_as_ended" expects a line without "ended". Next come the builder, the two
// persons, the adoptive setting and the lines, compared in order. In "ended_union_not_put_last"
// the father-in-law is closer at (1,0) than the uncle at (2,1), yet he comes second because his
// link runs through a divorce.
const std::vector<Case>& cases() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<Case> all{
      {"person_named_to_themself", cousins_who_married, "a", "a", true, {}},
      {"unknown_persons_related", cousins_who_married, "nobody", "noone", true, {}},
      {"affinity_searched_beside_blood",
       cousins_who_married,
       "a",
       "b",
       true,
       {"consanguinity cousine germaine deg4 (2,2) gm+gp", "partnership épouse"}},
      {"repeated_unions_merged",
       [] {
         // The divorce and the later marriage stay two records, listed in the order the unions
         // were added.
         return Family()
             .woman("b")
             .union_of("a", "b", UnionKind::MARRIAGE, UnionEndReason::DIVORCE)
             .union_of("a", "b", UnionKind::MARRIAGE);
       },
       "a",
       "b",
       true,
       {"partnership ex-épouse ended", "partnership épouse"}},
      {"widowhood_taken_as_ended",
       [] { return Family().man("b").union_of("b", "a", UnionKind::MARRIAGE, UnionEndReason::DEATH); },
       "a",
       "b",
       true,
       {"partnership époux"}},
      {"civil_partnership_separated",
       [] { return Family().union_of("a", "b", UnionKind::CIVIL_PARTNERSHIP, UnionEndReason::SEPARATION); },
       "a",
       "b",
       true,
       {"partnership ex-partenaire de PACS ended"}},
      {"sister_in_law_through_wife_missed",
       wife_and_her_family,
       "a",
       "b",
       true,
       {"affinity belle-sœur (1,1) p+q via s"}},
      {"mother_in_law_missed", wife_and_her_family, "a", "q", true, {"affinity belle-mère (1,0) q via s"}},
      {"brothers_wife_missed",
       [] { return wife_and_her_family().woman("w").union_of("t", "w"); },
       "a",
       "w",
       true,
       {"affinity belle-sœur (1,1) f+m via t"}},
      {"fathers_wife_missed",
       [] {
         // w is not a's mother. The distances (1,0) and the ancestor f describe the path from a to
         // f, the relative through whom w is reached.
         return Family().woman("w").child_of("a", {"f", "m"}).union_of("f", "w", UnionKind::COHABITATION);
       },
       "a",
       "w",
       true,
       {"affinity belle-mère (1,0) f via f"}},
      {"daughters_husband_missed",
       [] { return Family().man("h").child_of("d", {"a"}).union_of("d", "h"); },
       "a",
       "h",
       true,
       {"affinity gendre (0,1) a via d"}},
      {"wifes_son_missed",
       [] {
         // The path starts at the partner w, not at a: w is zero steps and c one step below her,
         // so w is both the common ancestor and the person gone through.
         return Family().man("c").child_of("c", {"w", "x"}).union_of("a", "w");
       },
       "a",
       "c",
       true,
       {"affinity beau-fils (0,1) w via w"}},
      {"aunts_husband_missed",
       [] {
         // h has no blood path to a. The (2,1) belongs to his wife or husband t: two steps up from
         // a to gp and gm, one step up from t.
         return Family()
             .man("h")
             .child_of("f", {"gp", "gm"})
             .child_of("t", {"gp", "gm"})
             .child_of("a", {"f"})
             .union_of("t", "h");
       },
       "a",
       "h",
       true,
       {"affinity oncle par alliance (2,1) gm+gp via t"}},
      {"related_two_ways_reported_once",
       [] { return wife_and_her_family().union_of("t", "b"); },
       "a",
       "b",
       true,
       {"affinity belle-sœur (1,1) p+q via s", "affinity belle-sœur (1,1) f+m via t"}},
      {"ended_union_not_put_last",
       [] {
         // x is the father of a's former wife e and the uncle of his wife c.
         return Family()
             .man("x")
             .child_of("e", {"x"})
             .child_of("x", {"gp", "gm"})
             .child_of("y", {"gp", "gm"})
             .child_of("c", {"y"})
             .union_of("a", "e", UnionKind::MARRIAGE, UnionEndReason::DIVORCE)
             .union_of("a", "c");
       },
       "a",
       "x",
       true,
       {"affinity oncle par alliance (2,1) gm+gp via c", "affinity beau-père (1,0) x via e ended"}},
      {"step_sister_missed",
       [] {
         // The link runs up from a to f, across the union to w and down to b. The two share no
         // ancestor, so none is printed, and the divorce marks the record as ended without
         // removing it.
         return Family()
             .woman("b")
             .child_of("a", {"f", "m"})
             .child_of("b", {"w", "z"})
             .union_of("f", "w", UnionKind::MARRIAGE, UnionEndReason::DIVORCE);
       },
       "a",
       "b",
       true,
       {"affinity quasi-sœur (1,1) via w ended"}},
      {"step_sibling_once_per_step_parent_lost",
       [] {
         // One record is due for each step-parent of a. The two unions of f and z give a single
         // "via z", not ended because one of them still stands, and the union of m and y gives the
         // second record.
         return Family()
             .man("b")
             .child_of("a", {"f", "m"})
             .child_of("b", {"z", "y"})
             .union_of("f", "z")
             .union_of("f", "z", UnionKind::COHABITATION, UnionEndReason::SEPARATION)
             .union_of("m", "y");
       },
       "a",
       "b",
       true,
       {"affinity quasi-frère (1,1) via z", "affinity quasi-frère (1,1) via y"}},
      {"half_sibling_taken_as_step_sibling",
       [] {
         // m is a parent of both, so they are half-brothers. The union of their other parents must
         // not add a step-sibling record on top.
         return Family().man("b").child_of("a", {"f", "m"}).child_of("b", {"m", "z"}).union_of("f", "z");
       },
       "a",
       "b",
       true,
       {"consanguinity demi-frère deg2 (1,1) m half"}},
      {"shared_adoptive_parent_ignored_by_step_siblings",
       [] {
         // With adoptive links left out, the shared parent p gives no blood record. It still keeps
         // a and b from being called step-siblings through f and z, so the result is empty.
         return Family()
             .child_of("a", {"f"})
             .child_of("b", {"z"})
             .link("p", "a", ParentLinkKind::ADOPTIVE)
             .link("p", "b", ParentLinkKind::ADOPTIVE)
             .union_of("f", "z");
       },
       "a",
       "b",
       false,
       {}},
      {"adoptive_father_not_a_father",
       [] { return Family().man("p").link("p", "a", ParentLinkKind::ADOPTIVE); },
       "a",
       "p",
       true,
       {"consanguinity père deg1 (1,0) p"}},
      {"adoptive_father_counted_without_adoption",
       [] { return Family().man("p").link("p", "a", ParentLinkKind::ADOPTIVE); },
       "a",
       "p",
       false,
       {}},
      {"adoptive_and_biological_lines_confused",
       [] {
         // b is a's biological half-sister through f and, adopted by m, also
         // a's sister through both parents when adoption counts.
         return Family()
             .woman("b")
             .child_of("a", {"f", "m"})
             .child_of("b", {"f"})
             .link("m", "b", ParentLinkKind::ADOPTIVE);
       },
       "a",
       "b",
       false,
       {"consanguinity sœur deg2 (1,1) f"}},
      {"foster_carer_made_kin",
       [] {
         // Foster care and guardianship give no kinship even while adoptive links count.
         return Family().woman("p").link("p", "a", ParentLinkKind::FOSTER).link("g", "a", ParentLinkKind::GUARDIAN);
       },
       "a",
       "p",
       true,
       {}},
      {"guardians_other_ward_made_kin",
       [] {
         // Having the same guardian makes the wards neither siblings nor step-siblings, with the
         // guardian's union with h present as a lure.
         return Family()
             .link("g", "a", ParentLinkKind::GUARDIAN)
             .link("g", "b", ParentLinkKind::GUARDIAN)
             .union_of("g", "h");
       },
       "a",
       "b",
       true,
       {}},
      {"father_who_is_also_uncle_named_once",
       [] {
         // f and m are siblings, so a reaches gp and gm through m in two steps while f is one step
         // below them. That makes f an uncle at degree 3 besides being the father at degree 1, and
         // each relationship is listed once.
         return Family().man("f").child_of("f", {"gp", "gm"}).child_of("m", {"gp", "gm"}).child_of("a", {"f", "m"});
       },
       "a",
       "f",
       true,
       {"consanguinity père deg1 (1,0) f", "consanguinity oncle deg3 (2,1) gm+gp"}},
      {"half_sisters_with_sister_mothers_named_once",
       [] {
         // The common father gives 1 + 1 = 2 degrees and the sister mothers give 2 + 2 = 4. The
         // half flag belongs to the first record and must not spread to the second.
         return Family()
             .woman("b")
             .child_of("m", {"gp", "gm"})
             .child_of("n", {"gp", "gm"})
             .child_of("a", {"f", "m"})
             .child_of("b", {"f", "n"});
       },
       "a",
       "b",
       true,
       {"consanguinity demi-sœur deg2 (1,1) f half", "consanguinity cousine germaine deg4 (2,2) gm+gp"}},
  };
  return all;
}

TEST(RelationshipsBetween, EveryKindOfRelationship) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.fault);
    FamilyGraph graph = c.family().graph();
    // id turns the short names of a case into identifiers and name_of, inside describe, turns them
    // back, so the table can be written with short names throughout.
    EXPECT_EQ(describe_all(relationships_between(graph, id(c.first), id(c.second), c.include_adoptive), describe),
              c.expected);
  }
}

TEST(RelationshipsBetween, CappedAfterEverySearchBloodFirst) {
  Family family = cousins_who_married();
  // With the marriage already present this makes 26 unions, and the blood relationship brings the
  // number of possible records to 27.
  for (int count = 0; count < 25; ++count) family.union_of("a", "b", UnionKind::COHABITATION);
  auto records = relationships_between(family.graph(), id("a"), id("b"));
  // A wrong size ends the test here, before front() and back() are called, since neither may be
  // used on an empty vector.
  ASSERT_EQ(records.size(), MAXIMUM_RELATIONSHIPS);
  // Blood at the front and a partnership at the back show that the list is cut after the
  // categories are put in order, so many unions can't push the blood record out.
  EXPECT_EQ(records.front().category, RelationshipCategory::CONSANGUINITY);
  EXPECT_EQ(records.back().category, RelationshipCategory::PARTNERSHIP);
}

// A few generations of cousins marrying, so that searches are not trivial;
// with the identifiers of its persons.
std::pair<FamilyGraph, std::vector<std::string>> cousins_marrying_over_generations() {
  Family family;
  for (int generation = 1; generation <= 6; ++generation) {
    for (int index = 0; index < 6; ++index) {
      std::string child = "g" + std::to_string(generation) + "i" + std::to_string(index);
      std::string father = "g" + std::to_string(generation - 1) + "i" + std::to_string(index);
      // The remainder closes the ring: child 5 has parents 5 and 0 of the generation before.
      // Neighbouring children share one parent, for instance children 0 and 1 share parent 1.
      std::string mother = "g" + std::to_string(generation - 1) + "i" + std::to_string((index + 1) % 6);
      family.person(child, index % 2 == 0 ? Gender::MALE : Gender::FEMALE).child_of(child, {father, mother});
      // Waiting for the odd index means both partners have been added by then. Each generation
      // gets the couples 0-1, 2-3 and 4-5, who are half-siblings, so later persons are related
      // along many paths.
      if (index % 2 == 1) family.union_of("g" + std::to_string(generation) + "i" + std::to_string(index - 1), child);
    }
  }
  // An adoption, so that the two settings of adoptive links differ.
  family.link("g5i0", "g6i3", ParentLinkKind::ADOPTIVE);
  std::vector<std::string> persons;
  // Starts at 0, unlike the loop above, to take in the founders, who were added as parents and
  // have no parents themselves.
  for (int generation = 0; generation <= 6; ++generation) {
    for (int index = 0; index < 6; ++index)
      persons.push_back(id("g" + std::to_string(generation) + "i" + std::to_string(index)));
  }
  // An identifier that is not in the family, so that pairs with an unknown person are covered too.
  persons.push_back(id("nobody"));
  return {family.graph(), persons};
}

TEST(RelationshipsBetween, OneSearchKeptForEveryPairAnswersAsFreshOnes) {
  const auto [graph, persons] = cousins_marrying_over_generations();
  // One search object serves all the pairs under both settings. Anything it keeps from an earlier
  // question must not change a later answer.
  KinshipSearch search(graph);
  // The setting changes while the object lives on, so results remembered with adoptive links would
  // show up in the second pass if they were reused without them.
  for (bool include_adoptive : {true, false}) {
    for (const auto& first : persons) {
      for (const auto& second : persons) {
        // The paths are compared as well as the finished records, which tells a fault in the
        // search from one in the naming.
        EXPECT_EQ(search.blood_paths(first, second, include_adoptive),
                  blood_paths(graph, first, second, include_adoptive));
        EXPECT_EQ(search.relationships_between(first, second, include_adoptive),
                  relationships_between(graph, first, second, include_adoptive));
      }
    }
  }
}

TEST(RelationshipsBetween, OneSharedConstGraphFromManyThreads) {
  const auto [graph, persons] = cousins_marrying_over_generations();
  // The reference answers are computed on this thread alone, before the others start. The list
  // follows the nested order of persons, 43 x 43 = 1849 entries.
  std::vector<std::vector<Relationship>> expected;
  for (const auto& first : persons) {
    for (const auto& second : persons) expected.push_back(relationships_between(graph, first, second));
  }
  // One counter for each thread, so no two threads write to the same element and no lock is
  // needed.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    // The thread number is copied because the loop changes it while started threads are running.
    // The rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 3; ++round) {
        // Restarts each round and advances once for each pair, so these loops must keep the order
        // in which expected was filled.
        std::size_t index = 0;
        for (const auto& first : persons) {
          for (const auto& second : persons) {
            if (relationships_between(graph, first, second) != expected[index++]) ++mismatches[thread];
          }
        }
      }
    });
  }
  // The counters may be read after the joins and not before. A thread object destroyed while still
  // joinable would end the program.
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace arborel::domain::kinship
