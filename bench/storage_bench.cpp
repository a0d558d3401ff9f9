// The profile database on a generated tree of 100,000 persons: opening and
// loading the family graph, the person list, a name search and suggestions.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>

#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 100000;

// The generated profile, written once per run into a temporary directory
// that is removed at exit.
using Profile = bench::SyntheticProfile;

const Profile& profile() {
  static const Profile instance({.persons = PERSONS, .seed = 20261217});
  return instance;
}

storage::FamilyRepository& repository() {
  static storage::FamilyRepository instance(storage::open_database(profile().path()));
  return instance;
}

void BM_OpenAndLoadGraph(benchmark::State& state) {
  const auto& path = profile().path();
  for (auto _ : state) {
    storage::FamilyRepository opened(storage::open_database(path));
    auto graph = opened.shared_graph();
    benchmark::DoNotOptimize(graph->genders.size());
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
  state.counters["links"] = static_cast<double>(profile().links());
  state.counters["unions"] = static_cast<double>(profile().unions());
}
BENCHMARK(BM_OpenAndLoadGraph)->Unit(benchmark::kMillisecond);

// The heap that the loaded tree (shared graph and person list) holds, and the
// peak resident size of the benchmark process at that point.
void BM_LoadedTreeMemory(benchmark::State& state) {
  const auto& path = profile().path();
  double held = 0;
  for (auto _ : state) {
    auto before = mallinfo2();
    storage::FamilyRepository opened(storage::open_database(path));
    auto graph = opened.shared_graph();
    auto persons = opened.shared_persons();
    auto after = mallinfo2();
    held = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    benchmark::DoNotOptimize(persons->size());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["held_MB"] = held / (1024.0 * 1024.0);
  state.counters["process_peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadedTreeMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A checked parent link written while the cached graph holds the current
// state: what an edit costs right after the tree was shown.
void BM_AddParentLinkUnchangedState(benchmark::State& state) {
  test::TemporaryDirectory directory{"arborel-bench"};
  auto path = directory.path() / "copie.sqlite3";
  {
    storage::FamilyRepository source(storage::open_database(profile().path()));
    source.backup_to(path);
  }
  storage::FamilyRepository opened(storage::open_database(path));
  auto persons = opened.shared_persons();
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    opened.shared_graph();
    // A guardian from the last persons to the first ones: never refused.
    domain::ParentLink link((*persons)[persons->size() - 1 - next].identifier(), (*persons)[next].identifier(),
                            domain::ParentLinkKind::GUARDIAN);
    ++next;
    state.ResumeTiming();
    opened.add_parent_link(link);
  }
}
BENCHMARK(BM_AddParentLinkUnchangedState)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AllPersons(benchmark::State& state) {
  auto& opened = repository();
  for (auto _ : state) {
    auto persons = opened.all_persons();
    benchmark::DoNotOptimize(persons.data());
  }
}
BENCHMARK(BM_AllPersons)->Unit(benchmark::kMillisecond);

void BM_SharedPersonsCached(benchmark::State& state) {
  auto& opened = repository();
  opened.shared_persons();
  for (auto _ : state) benchmark::DoNotOptimize(opened.shared_persons().get());
}
BENCHMARK(BM_SharedPersonsCached)->Unit(benchmark::kMicrosecond);

void BM_SearchPersons(benchmark::State& state, const char* query) {
  auto& opened = repository();
  opened.search_persons(query);  // warm: the state of the tree does not change
  std::int64_t total = 0;
  for (auto _ : state) {
    auto page = opened.search_persons(query);
    total = page.total;
    benchmark::DoNotOptimize(page.persons.data());
  }
  state.counters["matches"] = static_cast<double>(total);
}
BENCHMARK_CAPTURE(BM_SearchPersons, one_word, "dupont")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchPersons, accented_two_words, "éloïse lefevre")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchPersons, empty, "")->Unit(benchmark::kMillisecond);

// The same filter over the stored names without `fold`: what a search would
// cost were folded names stored beside the originals.
void BM_NameFilterWithoutFold(benchmark::State& state) {
  auto connection = storage::open_database(profile().path());
  for (auto _ : state) {
    auto row = connection.query_one(
        "SELECT COUNT(*) FROM persons WHERE (first_name LIKE ? ESCAPE '\\' OR last_name LIKE ? ESCAPE '\\')",
        {"%dupont%", "%dupont%"});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_NameFilterWithoutFold)->Unit(benchmark::kMillisecond);

// The filter alone, with `fold`, for comparison with the above.
void BM_NameFilterWithFold(benchmark::State& state) {
  auto connection = storage::open_database(profile().path());
  for (auto _ : state) {
    auto row = connection.query_one(
        "SELECT COUNT(*) FROM persons WHERE (fold(first_name) LIKE ? ESCAPE '\\' OR fold(last_name) LIKE ? ESCAPE "
        "'\\')",
        {"%dupont%", "%dupont%"});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_NameFilterWithFold)->Unit(benchmark::kMillisecond);

void BM_Suggest(benchmark::State& state, const char* field, const char* query) {
  auto& opened = repository();
  opened.suggest(field, query);  // warm: the state of the tree does not change
  for (auto _ : state) {
    auto values = opened.suggest(field, query);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK_CAPTURE(BM_Suggest, place, "place", "mont")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggest, last_name, "last_name", "le")->Unit(benchmark::kMillisecond);

}  // namespace
