// The graph editor on two generated trees of 50,000 persons each, through
// the routes in process (middleware, router, handler, JSON), without the
// network: matching the other tree against the edited one, writing the
// union of every person of the other tree into a new copy of the edited one,
// and completing every person of the edited tree from a copy of it that
// knows their sources (50,000 pairs, each person written once).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "arborel/api/dependencies.hpp"
#include "arborel/application.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

constexpr std::size_t PERSONS = 50000;

// One application whose default profile and a second profile each hold a
// generated tree of their own; built once and kept for the run.
class Site {
 public:
  Site() {
    std::filesystem::create_directories(directory_.path() / "program" / "arborel" / "static");
    application_ = create_application(StorageSettings{directory_.path() / "data"}, nullptr,
                                      security::SecuritySettings{}, directory_.path() / "program");
    auto profiles = application_->state().get<storage::ProfileManager>(api::PROFILES_STATE);
    tree_ = profiles->list_profiles().front().identifier;
    other_ = profiles->create_profile("Autre arbre").identifier;
    sourced_ = profiles->create_profile("Arbre sourcé").identifier;
    fill(tree_, 20261217);
    fill(other_, 20261218);
    fill(sourced_, 20261217);
  }

  int post(const std::string& path, const std::string& body) {
    web::Headers headers{{"host", "127.0.0.1"}, {"content-type", "application/json"}};
    web::Request request("POST", "/api/profiles/" + tree_ + "/edition" + path, headers, body);
    auto response = application_->handle(request);
    benchmark::DoNotOptimize(response.text_body().size());
    return response.status;
  }

  const std::string& other() const { return other_; }
  const std::string& kept() const { return kept_; }
  const std::string& sourced() const { return sourced_; }
  const std::string& pairs() const { return pairs_; }

 private:
  void fill(const std::string& profile, std::uint64_t seed) {
    auto tree = bench::generate_synthetic_tree({.persons = PERSONS, .seed = seed});
    if (profile == sourced_) {
      // The same persons as the edited tree, each with a source it lacks.
      for (auto& person : tree.persons) {
        person.set_source("Registre paroissial");
        const auto& identifier = person.identifier();
        pairs_ += (pairs_.empty() ? "[\"" : ",[\"") + identifier + "\",\"" + identifier + "\"]";
      }
    }
    auto connection = storage::open_database(directory_.path() / "data" / "profiles" / profile / "arborel.sqlite3");
    bench::write_synthetic_tree(connection, tree);
    if (profile == other_) {
      for (const auto& person : tree.persons) kept_ += (kept_.empty() ? "\"" : ",\"") + person.identifier() + "\"";
    }
  }

  test::TemporaryDirectory directory_{"arborel-bench"};
  std::shared_ptr<web::Application> application_;
  std::string tree_;
  std::string other_;
  std::string kept_;
  std::string sourced_;
  std::string pairs_;
};

Site& site() {
  static Site instance;
  return instance;
}

void BM_MatchTwoGeneratedTrees(benchmark::State& state) {
  auto& tree = site();
  std::string body = R"({"source": {"profile": ")" + tree.other() + R"("}})";
  for (auto _ : state) {
    if (tree.post("/match", body) != 200) state.SkipWithError("match refused");
  }
}
BENCHMARK(BM_MatchTwoGeneratedTrees)->Unit(benchmark::kMillisecond)->Iterations(3);

// Applies `unions` (a JSON array) to a new copy of the edited tree each
// round, so that every round starts from the same tree; the copy is part of
// the time.
void apply_in_new_trees(benchmark::State& state, const std::string& name, const std::string& unions) {
  int round = 0;
  for (auto _ : state) {
    std::string body = R"({"target": "new_tree", "name": ")" + name + " " + std::to_string(round++) +
                       R"(", "unions": )" + unions + "}";
    if (site().post("/apply", body) != 200) state.SkipWithError("apply refused");
  }
}

void BM_UniteTwoGeneratedTreesInANewTree(benchmark::State& state) {
  auto& tree = site();
  apply_in_new_trees(state, "Union",
                     R"([{"source": {"profile": ")" + tree.other() + R"("}, "kept": [)" + tree.kept() + "]}]");
}
BENCHMARK(BM_UniteTwoGeneratedTreesInANewTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompleteEveryPersonInANewTree(benchmark::State& state) {
  auto& tree = site();
  apply_in_new_trees(state, "Complétion",
                     R"([{"source": {"profile": ")" + tree.sourced() + R"("}, "matches": [)" + tree.pairs() + "]}]");
}
BENCHMARK(BM_CompleteEveryPersonInANewTree)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
