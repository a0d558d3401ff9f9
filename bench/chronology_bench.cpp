// The graph views on a generated tree of 100,000 persons: the whole-graph
// answer through the application, cold (right after a write, every
// whole-tree value computed again) and warm (served from the cache), and the
// layering and the estimation alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/application.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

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
    application_ =
        create_application(StorageSettings{directory_.path() / "data"}, nullptr, security::SecuritySettings{}, program);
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

// The profile's shared persons and graph, and the identifiers of every
// person: what the layering and the estimation take.
struct WholeTree {
  std::shared_ptr<const storage::PersonList> persons = site().repository().shared_persons();
  std::shared_ptr<const domain::FamilyGraph> graph = site().repository().shared_graph();
  std::vector<std::string> identifiers() const {
    std::vector<std::string> all;
    for (const auto& person : *persons) all.push_back(person.identifier());
    return all;
  }
};

void BM_GenerationRows(benchmark::State& state) {
  WholeTree tree;
  auto identifiers = tree.identifiers();
  for (auto _ : state) benchmark::DoNotOptimize(domain::chronology::compute_generations(*tree.graph, identifiers));
}
BENCHMARK(BM_GenerationRows)->Unit(benchmark::kMillisecond);

void BM_BirthYears(benchmark::State& state) {
  WholeTree tree;
  auto rows = domain::chronology::compute_generations(*tree.graph, tree.identifiers());
  for (auto _ : state) {
    benchmark::DoNotOptimize(domain::chronology::compute_birth_years(*tree.persons, *tree.graph, rows));
  }
}
BENCHMARK(BM_BirthYears)->Unit(benchmark::kMillisecond);

// Both over one index of the graph's persons, as the live state computes
// them for the whole graph.
void BM_RowsAndBirthYearsTogether(benchmark::State& state) {
  WholeTree tree;
  for (auto _ : state) benchmark::DoNotOptimize(domain::chronology::compute_chronology(*tree.persons, *tree.graph));
}
BENCHMARK(BM_RowsAndBirthYearsTogether)->Unit(benchmark::kMillisecond);

// A generated tree of a million persons held in memory only (no database):
// the persons in display order's stead (generation order) and their graph,
// as the live state hands them to the overview.
struct MillionTree {
  std::vector<domain::Person> persons;
  domain::FamilyGraph graph;
  MillionTree() {
    auto tree = bench::generate_synthetic_tree({.persons = 1000000, .seed = 20261217});
    domain::GenderMap genders;
    for (const auto& person : tree.persons) genders.insert_or_assign(person.identifier(), person.gender());
    graph = domain::FamilyGraph::build(genders, tree.parent_links, tree.unions);
    persons = std::move(tree.persons);
  }
};

MillionTree& million_tree() {
  static MillionTree tree;
  return tree;
}

// The distinct rows of a million persons counted from their identifiers
// (copied, as a caller holding only the persons gives them) and from their
// numbers in the graph.
void BM_GenerationCountMillionByIdentifier(benchmark::State& state) {
  auto& tree = million_tree();
  for (auto _ : state) {
    std::vector<std::string> identifiers;
    identifiers.reserve(tree.persons.size());
    for (const auto& person : tree.persons) identifiers.push_back(person.identifier());
    benchmark::DoNotOptimize(domain::chronology::count_generation_rows(tree.graph, identifiers));
  }
}
BENCHMARK(BM_GenerationCountMillionByIdentifier)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GenerationCountMillionByGraphNumber(benchmark::State& state) {
  auto& tree = million_tree();
  for (auto _ : state) {
    benchmark::DoNotOptimize(domain::chronology::count_generation_rows(tree.graph, tree.graph.persons_with_gender()));
  }
}
BENCHMARK(BM_GenerationCountMillionByGraphNumber)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
