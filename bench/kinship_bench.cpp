// Kinship searches on generated trees of 100,000 persons.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship.hpp"
#include "arborel/domain/kinship/neighborhood.hpp"

namespace {

using namespace arborel::domain;
using namespace arborel::domain::kinship;

constexpr int PERSONS = 100000;

std::string identifier_of(int index) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", index);
  return text;
}

// A descendant tree: one founding couple; every descendant marries a person
// from outside the tree and has one to four children, generation after
// generation, until the tree holds PERSONS persons. The two persons compared
// are the first and the last of the youngest complete generation: distant
// cousins whose lines part at the founders' children.
struct DescendantTree {
  FamilyGraph graph;
  std::string first;
  std::string second;
  // Married to `second`, with no parent and no child: no blood tie to anyone.
  std::string in_law;
  int generations = 0;
};

const DescendantTree& descendant_tree() {
  static const DescendantTree tree = [] {
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> children_count(1, 4);
    GenderMap genders;
    std::vector<ParentLink> links;
    std::vector<Union> unions;
    int next = 0;
    auto new_person = [&](Gender gender) {
      int index = next++;
      genders.insert_or_assign(identifier_of(index), gender);
      return index;
    };
    std::vector<int> generation{new_person(Gender::MALE)};
    std::vector<int> complete;
    int depth = 0;
    while (next < PERSONS) {
      std::vector<int> children;
      for (int parent : generation) {
        if (next >= PERSONS) break;
        bool male =
            genders.find(identifier_of(parent)) != nullptr && *genders.find(identifier_of(parent)) == Gender::MALE;
        int partner = new_person(male ? Gender::FEMALE : Gender::MALE);
        unions.emplace_back(Union::Fields{.first_partner_identifier = identifier_of(parent),
                                          .second_partner_identifier = identifier_of(partner),
                                          .kind = UnionKind::MARRIAGE});
        for (int count = children_count(random); count > 0 && next < PERSONS; --count) {
          int child = new_person(random() % 2 ? Gender::MALE : Gender::FEMALE);
          links.emplace_back(identifier_of(parent), identifier_of(child));
          links.emplace_back(identifier_of(partner), identifier_of(child));
          children.push_back(child);
        }
      }
      if (next < PERSONS) {
        complete = children;
        ++depth;
      }
      generation = std::move(children);
    }
    int in_law = new_person(Gender::UNKNOWN);
    unions.emplace_back(Union::Fields{.first_partner_identifier = identifier_of(complete.back()),
                                      .second_partner_identifier = identifier_of(in_law)});
    DescendantTree result{FamilyGraph::build(std::move(genders), links, unions), identifier_of(complete.front()),
                          identifier_of(complete.back()), identifier_of(in_law), depth};
    return result;
  }();
  return tree;
}

void BM_BloodPathsOfDistantCousins(benchmark::State& state) {
  const DescendantTree& tree = descendant_tree();
  for (auto _ : state) benchmark::DoNotOptimize(blood_paths(tree.graph, tree.first, tree.second));
  auto paths = blood_paths(tree.graph, tree.first, tree.second);
  state.counters["paths"] = static_cast<double>(paths.size());
  state.counters["degree"] = paths.empty() ? 0 : paths.front().civil_degree();
}
BENCHMARK(BM_BloodPathsOfDistantCousins)->Unit(benchmark::kMicrosecond);

void BM_RelationshipsOfDistantCousins(benchmark::State& state) {
  const DescendantTree& tree = descendant_tree();
  for (auto _ : state) benchmark::DoNotOptimize(relationships_between(tree.graph, tree.first, tree.second));
}
BENCHMARK(BM_RelationshipsOfDistantCousins)->Unit(benchmark::kMicrosecond);

// The partner of a distant cousin: no blood relation, so the affinity
// searches run through the unions of both persons.
void BM_RelationshipsWithoutBloodTie(benchmark::State& state) {
  const DescendantTree& tree = descendant_tree();
  for (auto _ : state) benchmark::DoNotOptimize(relationships_between(tree.graph, tree.first, tree.in_law));
  state.counters["records"] = static_cast<double>(relationships_between(tree.graph, tree.first, tree.in_law).size());
}
BENCHMARK(BM_RelationshipsWithoutBloodTie)->Unit(benchmark::kMicrosecond);

// A village over many generations: every person of one generation has a
// father and a mother drawn from the couples of the generation before, so
// pedigrees collapse heavily, as in real rural trees. The two persons
// compared are the first and the last of the youngest generation.
struct Village {
  FamilyGraph graph;
  std::string first;
  std::string second;
};

const Village& village(int per_generation) {
  static std::map<int, Village> villages;
  auto found = villages.find(per_generation);
  if (found != villages.end()) return found->second;
  std::mt19937 random(per_generation);
  GenderMap genders;
  std::vector<ParentLink> links;
  std::vector<Union> unions;
  int generations = PERSONS / per_generation;
  std::vector<int> previous;
  for (int generation = 0; generation < generations; ++generation) {
    std::vector<int> current;
    for (int index = 0; index < per_generation; ++index) {
      int person = generation * per_generation + index;
      genders.insert_or_assign(identifier_of(person), index % 2 ? Gender::FEMALE : Gender::MALE);
      current.push_back(person);
    }
    if (!previous.empty()) {
      // Couples: a man and a woman of the previous generation, at random.
      std::uniform_int_distribution<int> pick(0, per_generation / 2 - 1);
      for (int person : current) {
        int couple = pick(random);
        links.emplace_back(identifier_of(previous[static_cast<std::size_t>(2 * couple)]), identifier_of(person));
        links.emplace_back(identifier_of(previous[static_cast<std::size_t>(2 * couple + 1)]), identifier_of(person));
      }
    }
    previous = std::move(current);
  }
  auto [entry, inserted] =
      villages.emplace(per_generation, Village{FamilyGraph::build(std::move(genders), links, unions),
                                               identifier_of(previous.front()), identifier_of(previous.back())});
  return entry->second;
}

void BM_BloodPathsInCollapsedPedigree(benchmark::State& state) {
  const Village& tree = village(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(blood_paths(tree.graph, tree.first, tree.second));
  auto paths = blood_paths(tree.graph, tree.first, tree.second);
  state.counters["paths"] = static_cast<double>(paths.size());
  state.counters["degree"] = paths.empty() ? 0 : paths.front().civil_degree();
}
BENCHMARK(BM_BloodPathsInCollapsedPedigree)->Arg(10000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
