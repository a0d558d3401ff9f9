// Building and querying the family graph of a large tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain {
namespace {

// Also the first number given to unions: persons take 0 to 99,999, so the two kinds of identifier
// never meet.
constexpr int PERSONS = 100'000;
constexpr int FOUNDERS = 1'000;
constexpr int SAMPLES = 1'024;

// A seeded, reproducible tree: founders, then generations in which persons of
// the previous generation pair up, marry and have 0 to 5 children, a few of
// them adopted or fostered, until the tree holds PERSONS persons.
struct Tree {
  std::vector<std::string> identifiers;
  GenderMap genders;
  std::vector<ParentLink> links;
  std::vector<Union> unions;
  std::vector<std::string> last_generation;
};

// Zero-padded to 32 hexadecimal digits, plus the closing null: 255 gives thirty zeros and ff.
std::string identifier_of(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", number);
  return text;
}

Tree make_tree() {
  Tree tree;
  std::mt19937 random(20240517);
  // The number is the count of persons so far, so genders alternate: the 1,000 founders are 500
  // men and 500 women. The identifier is returned as a copy, since a reference into the vector
  // would dangle once it grows.
  auto new_person = [&] {
    int number = static_cast<int>(tree.identifiers.size());
    tree.identifiers.push_back(identifier_of(number));
    tree.genders.insert_or_assign(tree.identifiers.back(), number % 2 == 0 ? Gender::MALE : Gender::FEMALE);
    return tree.identifiers.back();
  };
  std::vector<std::string> generation;
  generation.reserve(FOUNDERS);
  for (int index = 0; index < FOUNDERS; ++index) generation.push_back(new_person());
  // The weights sum to 100 and give 2.5 children a couple on average, so a generation is about
  // 1.25 times the one before and 100,000 persons take some fifteen generations.
  std::discrete_distribution<int> child_count({10, 15, 25, 25, 15, 10});
  std::uniform_int_distribution<int> percent(0, 99);
  while (static_cast<int>(tree.identifiers.size()) < PERSONS) {
    // Children of one couple stand side by side in the list; without the shuffle, siblings would
    // often be paired. Pairing pays no heed to gender.
    std::shuffle(generation.begin(), generation.end(), random);
    std::vector<std::string> next;
    for (std::size_t index = 0; index + 1 < generation.size(); index += 2) {
      const auto& first = generation[index];
      const auto& second = generation[index + 1];
      tree.unions.emplace_back(UnionFields{.first_partner_identifier = first,
                                           .second_partner_identifier = second,
                                           .identifier = identifier_of(PERSONS + static_cast<int>(tree.unions.size())),
                                           .kind = UnionKind::MARRIAGE});
      // The bound is checked before each birth, so the tree never passes PERSONS; couples still to
      // come in that round get a union but no child.
      for (int child = child_count(random); child > 0 && static_cast<int>(tree.identifiers.size()) < PERSONS; --child) {
        auto identifier = new_person();
        int draw = percent(random);
        // Draws 0 to 2 (3 in 100) make both links adoptive; 98 and 99 (2 in 100) leave them
        // biological and add a foster parent.
        ParentLinkKind kind = draw < 3 ? ParentLinkKind::ADOPTIVE : ParentLinkKind::BIOLOGICAL;
        tree.links.emplace_back(first, identifier, kind);
        tree.links.emplace_back(second, identifier, kind);
        // The foster parent is the first child of the same new generation, born earlier; every
        // link thus runs from a lower person number to a higher one and no cycle can form.
        if (draw >= 98 && !next.empty()) tree.links.emplace_back(next.front(), identifier, ParentLinkKind::FOSTER);
        next.push_back(identifier);
      }
    }
    // With nobody left to pair, the loop would never end; leaving here also keeps the last
    // generation that has persons.
    if (next.empty()) break;
    generation = std::move(next);
  }
  tree.last_generation = generation;
  return tree;
}

const Tree& tree() {
  static const Tree built = make_tree();
  return built;
}

// The static is built once even when several threads ask for it first at the same moment: the
// others wait.
const std::shared_ptr<const FamilyGraph>& shared_graph() {
  static const auto graph =
      std::make_shared<const FamilyGraph>(FamilyGraph::build(tree().genders, tree().links, tree().unions));
  return graph;
}

// Persons to query, drawn once from the last generation (the deepest
// ancestries) or from the whole tree.
std::vector<std::string> sample(const std::vector<std::string>& pool) {
  // The seed is the same on each call, so benchmarks that sample the same pool query the same
  // persons in the same order. The pool must not be empty, as size() - 1 would wrap.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::vector<std::string> chosen;
  chosen.reserve(SAMPLES);
  for (int index = 0; index < SAMPLES; ++index) chosen.push_back(pool[pick(random)]);
  return chosen;
}

void BM_Build(benchmark::State& state) {
  const auto& source = tree();
  for (auto _ : state) {
    // The graph dies at the end of each round, so its destruction is timed too.
    auto graph = FamilyGraph::build(source.genders, source.links, source.unions);
    benchmark::DoNotOptimize(graph);
  }
  state.counters["persons"] = static_cast<double>(source.identifiers.size());
  state.counters["links"] = static_cast<double>(source.links.size());
  state.counters["unions"] = static_cast<double>(source.unions.size());
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_AncestorsOf(benchmark::State& state) {
  const auto& graph = *shared_graph();
  const auto persons = sample(tree().last_generation);
  std::size_t index = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto ancestors = graph.ancestors_of(persons[index++ % persons.size()], state.range(0) != 0);
    found += ancestors.size();
    benchmark::DoNotOptimize(ancestors);
  }
  state.counters["ancestors"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AncestorsOf)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same walk through the index interface: no text per ancestor.
void BM_AncestorIndices(benchmark::State& state) {
  const auto& graph = *shared_graph();
  std::vector<PersonIndex> persons;
  // Identifiers are turned into indices here, outside the timed loop.
  for (const auto& identifier : sample(tree().last_generation)) persons.push_back(graph.index_of(identifier));
  std::size_t index = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto ancestors = graph.ancestor_indices(persons[index++ % persons.size()], state.range(0) != 0);
    found += ancestors.size();
    benchmark::DoNotOptimize(ancestors);
  }
  state.counters["ancestors"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AncestorIndices)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_SiblingsOf(benchmark::State& state) {
  const auto& graph = *shared_graph();
  const auto persons = sample(tree().identifiers);
  std::size_t index = 0;
  for (auto _ : state) benchmark::DoNotOptimize(graph.siblings_of(persons[index++ % persons.size()]));
}
BENCHMARK(BM_SiblingsOf)->Unit(benchmark::kNanosecond);

void BM_ParentsOf(benchmark::State& state) {
  const auto& graph = *shared_graph();
  const auto persons = sample(tree().identifiers);
  std::size_t index = 0;
  for (auto _ : state) benchmark::DoNotOptimize(graph.parents_of(persons[index++ % persons.size()]));
}
BENCHMARK(BM_ParentsOf)->Unit(benchmark::kNanosecond);

// A new link from a person of the last generation to a founder's descendant:
// the cycle rule walks the whole ancestry of the would-be parent.
void BM_CheckNewParentLink(benchmark::State& state) {
  const auto& graph = *shared_graph();
  const auto parents = sample(tree().last_generation);
  const auto children = sample(tree().identifiers);
  std::size_t index = 0;
  std::size_t refused = 0;
  for (auto _ : state) {
    const auto& parent = parents[index % parents.size()];
    // The stride of 7 shares no factor with 1,024, so each child of the sample gets its turn:
    // round 0 takes child 3, round 1 child 10.
    const auto& child = children[(index * 7 + 3) % children.size()];
    ++index;
    if (parent == child) continue;
    try {
      graph.check_new_parent_link(ParentLink(parent, child, ParentLinkKind::ADOPTIVE));
    } catch (const DomainError&) {
      // The throw and catch of a refusal are part of the measured time. An accepted link is not
      // added, the graph being const, so later rounds check the same graph.
      ++refused;
    }
  }
  state.counters["refused"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CheckNewParentLink)->Unit(benchmark::kMicrosecond);

// Request threads reading the one shared graph at once.
void BM_AncestorsOfShared(benchmark::State& state) {
  const std::shared_ptr<const FamilyGraph>& graph = shared_graph();
  const auto persons = sample(tree().last_generation);
  // Each thread has its own counter and starts 97 persons after the one before, at 0, 97, 194 and
  // 291 for four threads, so that they do not all walk the same ancestry at once.
  std::size_t index = static_cast<std::size_t>(state.thread_index()) * 97;
  for (auto _ : state) benchmark::DoNotOptimize(graph->ancestors_of(persons[index++ % persons.size()]));
}
BENCHMARK(BM_AncestorsOfShared)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A copy of the whole graph: what a change costs while a reader holds the
// graph it changes.
void BM_Copy(benchmark::State& state) {
  const auto& graph = *shared_graph();
  for (auto _ : state) {
    FamilyGraph copy(graph);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arborel::domain
