// The anomaly search and the completeness report on a generated tree of
// 100,000 persons with events, unions and one surname borne by thousands:
// the search after a write (cold: persons, graph and events read again, every
// rule and the duplicates), the report from the cache (warm), the search alone
// in memory, and the completeness of the whole tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "arborel/api/anomaly_routes.hpp"
#include "arborel/api/completeness_routes.hpp"
#include "arborel/domain/anomalies/anomaly_search.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 100000;
constexpr std::size_t SURNAME_SKEW = 25;  // one person in 25 is a Martin

struct Profile {
  Profile() {
    tree = bench::generate_synthetic_tree({.persons = PERSONS, .seed = 20261217});
    bench::skew_surnames(tree, SURNAME_SKEW);
    bench::add_synthetic_events(tree, 1217);
    storage::ImportedRecords records;
    records.persons = tree.persons;
    records.parent_links = tree.parent_links;
    records.unions = tree.unions;
    records.events = tree.events;
    repository.import_records(records);
  }

  bench::SyntheticTree tree;
  test::TemporaryDirectory directory{"arborel-anomalies-bench"};
  storage::FamilyRepository repository{storage::open_database(directory.path() / "arborel.sqlite3")};
};

Profile& profile() {
  static Profile instance;
  return instance;
}

const std::string SOME_KEY = "future_date:" + std::string(32, 'a');

void BM_AnomalySearchCold(benchmark::State& state) {
  auto& repository = profile().repository;
  bool ignored = false;
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ignored = !ignored;
    repository.set_anomaly_ignored(SOME_KEY, ignored);  // a write empties the cache
    state.ResumeTiming();
    found = api::all_anomalies(repository)->size();
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
  state.counters["events"] = static_cast<double>(profile().tree.events.size());
  state.counters["anomalies"] = static_cast<double>(found);
}
BENCHMARK(BM_AnomalySearchCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AnomalyReportWarm(benchmark::State& state) {
  auto& repository = profile().repository;
  api::read_anomalies(repository);
  for (auto _ : state) benchmark::DoNotOptimize(api::read_anomalies(repository));
}
BENCHMARK(BM_AnomalyReportWarm)->Unit(benchmark::kMillisecond);

void BM_FindAnomaliesInMemory(benchmark::State& state) {
  auto& repository = profile().repository;
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  auto events = repository.events_by_person();
  for (auto _ : state) {
    benchmark::DoNotOptimize(domain::anomalies::find_anomalies(*persons, *graph, events));
  }
}
BENCHMARK(BM_FindAnomaliesInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CompletenessOfTheWholeTree(benchmark::State& state) {
  auto& repository = profile().repository;
  for (auto _ : state) benchmark::DoNotOptimize(api::read_completeness(repository, "all"));
}
BENCHMARK(BM_CompletenessOfTheWholeTree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
