// The graph editor on two generated trees of 50,000 persons each, through
// the routes in process (middleware, router, handler, JSON), without the
// network: matching the other tree against the edited one, and writing the
// union of every person of the other tree into a new copy of the edited one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../tests/support/temporary_directory.hpp"
#include "arborel/api/dependencies.hpp"
#include "arborel/application.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "synthetic_tree.hpp"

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
    fill(tree_, 20261217);
    fill(other_, 20261218);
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

 private:
  void fill(const std::string& profile, std::uint64_t seed) {
    auto tree = bench::generate_synthetic_tree({.persons = PERSONS, .seed = seed});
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

// Each round writes a new copy of the edited tree, so every union starts
// from the same tree; the copy is part of the time.
void BM_UniteTwoGeneratedTreesInANewTree(benchmark::State& state) {
  auto& tree = site();
  int round = 0;
  for (auto _ : state) {
    std::string body = R"({"target": "new_tree", "name": "Union )" + std::to_string(round++) +
                       R"(", "unions": [{"source": {"profile": ")" + tree.other() + R"("}, "kept": [)" + tree.kept() +
                       "]}]}";
    if (tree.post("/apply", body) != 200) state.SkipWithError("apply refused");
  }
}
BENCHMARK(BM_UniteTwoGeneratedTreesInANewTree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
