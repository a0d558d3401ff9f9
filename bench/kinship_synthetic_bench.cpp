// Kinship, neighbourhood, orphanhood and root suggestion on the generated
// tree of 100,000 persons (bench/synthetic_tree.hpp), the tree the other
// whole-tree benchmarks use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/kinship/kinship.hpp"
#include "arborel/domain/kinship/neighborhood.hpp"
#include "arborel/domain/kinship/orphanhood.hpp"
#include "arborel/domain/kinship/root_suggestion.hpp"
#include "support/synthetic_tree.hpp"

namespace {

using namespace arborel::domain;
using namespace arborel::domain::kinship;

// The generated tree and its graph, whose indices follow the order of
// `tree.persons` (every person has a gender entry, given in that order).
// The chosen persons:
// - `first`: the last person with parents, in the youngest generation;
// - `second`: the deepest descendant, through another child, of the
//   founder at the top of `first`'s line: the two lines part at the
//   founder's children, the farthest blood relation the tree offers;
// - `in_law`: the spouse of `second`, without a blood tie to `first`;
// - `focus`: the great-grandparent of `first` in its line, with three
//   generations below and ancestors above.
struct Synthetic {
  arborel::bench::SyntheticTree tree;
  FamilyGraph graph;
  std::string first;
  std::string second;
  std::string in_law;
  std::string focus;
};

const Synthetic& synthetic() {
  static const Synthetic built = [] {
    Synthetic result;
    result.tree = arborel::bench::generate_synthetic_tree({.persons = 100'000, .seed = 13});
    GenderMap genders;
    genders.reserve(result.tree.persons.size());
    for (const auto& person : result.tree.persons) genders.insert_or_assign(person.identifier(), person.gender());
    result.graph = FamilyGraph::build(genders, result.tree.parent_links, result.tree.unions);
    const FamilyGraph& graph = result.graph;

    PersonIndex first = NO_PERSON;
    for (PersonIndex person = 0; person < graph.person_count(); ++person) {
      if (!graph.parent_indices(person).empty()) first = person;
    }
    // Up the line through the parent who has parents, to the founder.
    std::vector<PersonIndex> line{first};
    for (;;) {
      PersonIndex next = NO_PERSON;
      for (PersonIndex parent : graph.parent_indices(line.back())) {
        if (!graph.parent_indices(parent).empty() || next == NO_PERSON) next = parent;
      }
      if (next == NO_PERSON) break;
      line.push_back(next);
    }
    PersonIndex founder = line.back();
    PersonIndex line_child = line[line.size() - 2];
    PersonIndex second = NO_PERSON;
    for (PersonIndex child : graph.child_indices(founder)) {
      if (child == line_child) continue;
      PersonIndex deepest = child;
      for (auto children = graph.child_indices(deepest); !children.empty(); children = graph.child_indices(deepest)) {
        deepest = children.back();
      }
      second = deepest;
    }
    if (second == NO_PERSON) second = line_child;
    result.first = std::string(graph.identifier_at(first));
    result.second = std::string(graph.identifier_at(second));
    for (const auto& union_ : graph.unions_of(result.second)) result.in_law = union_.other_partner(result.second);
    if (result.in_law.empty()) result.in_law = result.second;
    result.focus = std::string(graph.identifier_at(line[std::min<std::size_t>(3, line.size() - 1)]));
    return result;
  }();
  return built;
}

void BM_SyntheticRelationshipOfDistantCousins(benchmark::State& state) {
  const Synthetic& tree = synthetic();
  for (auto _ : state) benchmark::DoNotOptimize(relationships_between(tree.graph, tree.first, tree.second));
  auto records = relationships_between(tree.graph, tree.first, tree.second);
  state.counters["records"] = static_cast<double>(records.size());
  state.counters["degree"] = records.empty() ? 0 : records.front().civil_degree.value_or(0);
}
BENCHMARK(BM_SyntheticRelationshipOfDistantCousins)->Unit(benchmark::kMicrosecond);

// No blood tie: the affinity searches run through the unions of both.
void BM_SyntheticRelationshipThroughUnion(benchmark::State& state) {
  const Synthetic& tree = synthetic();
  for (auto _ : state) benchmark::DoNotOptimize(relationships_between(tree.graph, tree.first, tree.in_law));
  state.counters["records"] = static_cast<double>(relationships_between(tree.graph, tree.first, tree.in_law).size());
}
BENCHMARK(BM_SyntheticRelationshipThroughUnion)->Unit(benchmark::kMicrosecond);

// Arguments: generations above and below (the route's defaults, then the
// largest the route allows).
void BM_SyntheticNeighborhood(benchmark::State& state) {
  const Synthetic& tree = synthetic();
  auto above = static_cast<int>(state.range(0));
  auto below = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(build_neighborhood(tree.graph, tree.focus, above, below));
  state.counters["members"] =
      static_cast<double>(build_neighborhood(tree.graph, tree.focus, above, below).members.size());
}
BENCHMARK(BM_SyntheticNeighborhood)
    ->Args({2, 1})
    ->Args({MAXIMUM_ANCESTOR_DEPTH, MAXIMUM_DESCENDANT_DEPTH})
    ->Unit(benchmark::kMicrosecond);

// The orphanhood of every person of the tree, each given the records of its
// filiation parents as the person page gives them.
void BM_SyntheticOrphanhoodOfEveryPerson(benchmark::State& state) {
  const Synthetic& tree = synthetic();
  std::size_t losses = 0;
  for (auto _ : state) {
    losses = 0;
    std::vector<Person> parents;
    for (PersonIndex person = 0; person < tree.tree.persons.size(); ++person) {
      parents.clear();
      for (PersonIndex parent : tree.graph.parent_indices(person)) parents.push_back(tree.tree.persons[parent]);
      losses += compute_orphanhood(tree.tree.persons[person], parents).size();
    }
    benchmark::DoNotOptimize(losses);
  }
  state.counters["losses"] = static_cast<double>(losses);
}
BENCHMARK(BM_SyntheticOrphanhoodOfEveryPerson)->Unit(benchmark::kMillisecond);

void BM_SyntheticRootSuggestion(benchmark::State& state) {
  const Synthetic& tree = synthetic();
  for (auto _ : state) benchmark::DoNotOptimize(suggest_root(tree.tree.persons, tree.graph));
  auto suggestion = suggest_root(tree.tree.persons, tree.graph);
  state.counters["ancestors"] = suggestion ? suggestion->ancestor_count : 0;
}
BENCHMARK(BM_SyntheticRootSuggestion)->Unit(benchmark::kMillisecond);

}  // namespace
