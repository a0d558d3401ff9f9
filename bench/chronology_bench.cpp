// The graph views on a generated tree of 100,000 persons: the whole-graph
// answer through the application, cold (right after a write, every
// whole-tree value computed again) and warm (served from the cache), and the
// layering and the estimation alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/temporary_directory.hpp"
#include "arborel/api/dependencies.hpp"
#include "arborel/application.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "synthetic_tree.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 100000;

// An application over a data directory whose first profile holds the
// generated tree; everything lives in a temporary directory removed at exit.
class Site {
 public:
  Site() {
    auto program = directory_.path() / "program";
    std::filesystem::create_directories(program / "arborel" / "static");
    std::ofstream(program / "arborel" / "static" / "index.html") << "<h1>Arborel</h1>";
    application_ = create_application(StorageSettings{directory_.path() / "data"}, nullptr,
                                      security::SecuritySettings{}, program);
    auto profiles = application_->state().get<storage::ProfileManager>(std::string(api::PROFILES_STATE));
    profile_ = profiles->list_profiles().front().identifier;
    auto tree = bench::generate_synthetic_tree({.persons = PERSONS, .seed = 20261217});
    {
      auto connection = storage::open_database(directory_.path() / "data" / "profiles" / profile_ / "arborel.sqlite3");
      bench::write_synthetic_tree(connection, tree);
    }
    repository_ = profiles->repository(profile_);
  }

  // The whole-graph answer, as the front end asks for it without compression.
  std::size_t read_graph() {
    web::Request request("GET", "/api/profiles/" + profile_ + "/graph", web::Headers{{"host", "127.0.0.1"}},
                         std::string());
    auto response = application_->handle(request);
    if (response.status != 200) throw std::runtime_error("the graph route answered " + std::to_string(response.status));
    return response.text_body().size();
  }

  // One write: the next read finds every cached value gone.
  void write() {
    repository_->set_anomaly_ignored("bench", written_);
    written_ = !written_;
  }

  storage::FamilyRepository& repository() { return *repository_; }

 private:
  test::TemporaryDirectory directory_{"arborel-bench"};
  std::shared_ptr<web::Application> application_;
  std::string profile_;
  std::shared_ptr<storage::FamilyRepository> repository_;
  bool written_ = true;
};

Site& site() {
  static Site instance;
  return instance;
}

void BM_WholeGraphCold(benchmark::State& state) {
  auto& served = site();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    served.write();
    state.ResumeTiming();
    bytes = served.read_graph();
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
  state.counters["answer_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WholeGraphCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WholeGraphWarm(benchmark::State& state) {
  auto& served = site();
  served.read_graph();
  for (auto _ : state) benchmark::DoNotOptimize(served.read_graph());
}
BENCHMARK(BM_WholeGraphWarm)->Unit(benchmark::kMillisecond);

void BM_GenerationRows(benchmark::State& state) {
  auto& repository = site().repository();
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  std::vector<std::string> identifiers;
  for (const auto& person : *persons) identifiers.push_back(person.identifier());
  for (auto _ : state) benchmark::DoNotOptimize(domain::chronology::compute_generations(*graph, identifiers));
}
BENCHMARK(BM_GenerationRows)->Unit(benchmark::kMillisecond);

void BM_BirthYears(benchmark::State& state) {
  auto& repository = site().repository();
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  std::vector<std::string> identifiers;
  for (const auto& person : *persons) identifiers.push_back(person.identifier());
  auto rows = domain::chronology::compute_generations(*graph, identifiers);
  for (auto _ : state) benchmark::DoNotOptimize(domain::chronology::compute_birth_years(*persons, *graph, rows));
}
BENCHMARK(BM_BirthYears)->Unit(benchmark::kMillisecond);

}  // namespace
#include "arborel/api/graph.hpp"
#include "arborel/web/json_text.hpp"
namespace {
void BM_Scratch(benchmark::State& state) {
  auto& repository = site().repository();
  for (auto _ : state) {
    site().write();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    auto t0 = std::chrono::steady_clock::now();
    auto persons = repository.shared_persons();
    auto t1 = std::chrono::steady_clock::now();
    auto graph = repository.shared_graph();
    auto t2 = std::chrono::steady_clock::now();
    std::vector<std::string> identifiers;
    for (const auto& person : *persons) identifiers.push_back(person.identifier());
    auto rows = domain::chronology::compute_generations(*graph, identifiers);
    auto t3 = std::chrono::steady_clock::now();
    auto years = domain::chronology::compute_birth_years(*persons, *graph, rows);
    auto t4 = std::chrono::steady_clock::now();
    std::vector<std::string_view> views(identifiers.begin(), identifiers.end());
    auto edges = api::edges_within(*graph, views);
    auto t4b = std::chrono::steady_clock::now();
    auto edges2 = api::edges_within(*graph, views);
    auto t4c = std::chrono::steady_clock::now();
    std::vector<api::schemas::PersonSummary> summaries;
    for (const auto& person : *persons) summaries.push_back(api::schemas::PersonSummary::from_domain(person, "/x"));
    auto t4d = std::chrono::steady_clock::now();
    auto answer = api::build_graph_response(repository, "/api/profiles/x");
    auto t5 = std::chrono::steady_clock::now();
    state.counters["edges"] = ms(t4, t4b);
    state.counters["edges2"] = ms(t4b, t4c);
    state.counters["summaries"] = ms(t4c, t4d);
    auto json = web::to_json(answer);
    auto t6 = std::chrono::steady_clock::now();
    auto text = web::write_json(json);
    auto t7 = std::chrono::steady_clock::now();
    state.counters["persons"] = ms(t0, t1);
    state.counters["graph"] = ms(t1, t2);
    state.counters["rows"] = ms(t2, t3);
    state.counters["years"] = ms(t3, t4);
    state.counters["build"] = ms(t4, t5);
    state.counters["to_json"] = ms(t5, t6);
    state.counters["write"] = ms(t6, t7);
    benchmark::DoNotOptimize(text.size());
  }
}
BENCHMARK(BM_Scratch)->Unit(benchmark::kMillisecond)->Iterations(2);
}  // namespace
