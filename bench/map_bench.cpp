// The map answer of a generated tree of 100,000 persons: built after a write
// (journeys, labels and the answer computed again; the person list, graph
// and events read again), and served from the cache (the stored answer
// written as JSON text).
#include <benchmark/benchmark.h>

#include "arborel/api/map_routes.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/response.hpp"
#include "support/synthetic_tree.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 100000;
const std::string BASE_URL = "/api/profiles/0123456789abcdef0123456789abcdef";

storage::FamilyRepository& profile_repository() {
  static const bench::SyntheticProfile profile({.persons = PERSONS, .seed = 20261217});
  static storage::FamilyRepository instance(storage::open_database(profile.path()));
  return instance;
}

// What the map route does: the cached answer, whose bytes the reply shares.
std::size_t map_answer_bytes(storage::FamilyRepository& repository) {
  return api::map_answer(repository, BASE_URL)->size;
}

void BM_MapAnswerCold(benchmark::State& state) {
  auto& repository = profile_repository();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Any write drops every cached value of the profile.
    repository.set_anomaly_ignored("map-bench", ++round % 2 == 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(map_answer_bytes(repository));
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
}
BENCHMARK(BM_MapAnswerCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MapAnswerWarm(benchmark::State& state) {
  auto& repository = profile_repository();
  map_answer_bytes(repository);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = map_answer_bytes(repository);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MapAnswerWarm)->Unit(benchmark::kMillisecond);

}  // namespace
