// The dashboard answer of a generated tree of 100,000 persons: built after a
// write (persons, graph, generation rows, events, places and counts read
// again, every figure computed), and served from the cache; both written as
// JSON as the route does.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "arborel/api/overview_routes.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/json_text.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 100000;
const std::string BASE_URL = "/api/profiles/0123456789abcdef0123456789abcdef";

class Profile {
 public:
  Profile() {
    auto tree = bench::generate_synthetic_tree({.persons = PERSONS, .seed = 20261217});
    auto connection = storage::open_database(path_);
    bench::write_synthetic_tree(connection, tree);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  test::TemporaryDirectory directory_{"arborel-dashboard-bench"};
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
};

storage::FamilyRepository& profile_repository() {
  static const Profile profile;
  static storage::FamilyRepository instance(storage::open_database(profile.path()));
  return instance;
}

// What the route does: the cached answer, written as JSON.
std::size_t overview_bytes(storage::FamilyRepository& repository) {
  return web::write_json(web::to_json(*api::read_overview(repository, BASE_URL))).size();
}

void BM_DashboardCold(benchmark::State& state) {
  auto& repository = profile_repository();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Any write drops every cached value of the profile.
    repository.set_anomaly_ignored("dashboard-bench", ++round % 2 == 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(overview_bytes(repository));
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
}
BENCHMARK(BM_DashboardCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DashboardWarm(benchmark::State& state) {
  auto& repository = profile_repository();
  overview_bytes(repository);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = overview_bytes(repository);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DashboardWarm)->Unit(benchmark::kMillisecond);

}  // namespace
