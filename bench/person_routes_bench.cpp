// Edits through the person routes on generated trees of 10,000 and 100,000
// persons, each answered with the person's page: replacing a person's data
// and attaching a parent; and the first answers after a write: the page
// after an edit, the page after another connection committed a person, the
// anomaly list and the whole graph after an edit. The whole application
// handles each request in process (middleware, router, handler, JSON),
// without the network. Before each edit the tree was shown, so the derived
// values of the current state were computed; the edit then changes the state
// and what is timed pays for the new one.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/person_detail.hpp"
#include "arborel/application.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

// One application over a data directory whose default profile holds a
// generated tree; built once per size and kept for the run.
class Site {
 public:
  explicit Site(std::size_t persons) {
    std::filesystem::create_directories(directory_.path() / "program" / "arborel" / "static");
    application_ = create_application(StorageSettings{directory_.path() / "data"}, nullptr,
                                      security::SecuritySettings{}, directory_.path() / "program");
    auto profiles = application_->state().get<storage::ProfileManager>(api::PROFILES_STATE);
    profile_ = profiles->list_profiles().front().identifier;
    tree_ = bench::generate_synthetic_tree({.persons = persons, .seed = 20261217});
    auto connection = storage::open_database(directory_.path() / "data" / "profiles" / profile_ / "arborel.sqlite3");
    bench::write_synthetic_tree(connection, tree_);
  }

  // The status of one request; the answer's body is produced whole.
  int send(const std::string& method, const std::string& path, const std::string& body = "") {
    web::Headers headers{{"host", "127.0.0.1"}};
    if (!body.empty()) headers.add("content-type", "application/json");
    web::Request request(method, "/api/profiles/" + profile_ + path, headers, body);
    auto response = application_->handle(request);
    benchmark::DoNotOptimize(response.text_body().size());
    return response.status;
  }

  const bench::SyntheticTree& tree() const { return tree_; }

  // A well-formed identifier made of `round`.
  static std::string identifier_of(int round) {
    std::string digits = std::to_string(round);
    return std::string(32 - digits.size(), 'a') + digits;
  }

  // A person committed through another connection to the profile's file,
  // as the outside assistant writes.
  void commit_elsewhere(int round) {
    storage::Connection other(directory_.path() / "data" / "profiles" / profile_ / "arborel.sqlite3");
    other.set_busy_timeout(5000);
    other.execute("INSERT INTO persons (identifier, first_name, last_name, provenance) VALUES (?, ?, ?, 'ai')",
                  storage::SqlValues{identifier_of(round), "Jeanne", "Martin"});
  }

  // The body that replaces the person's data, with its first name and a
  // profession made of `round`.
  std::string edit_body(const domain::Person& person, int round, bool rename) {
    return R"({"first_name":")" + person.first_name() + (rename ? " " + std::to_string(round) : std::string()) +
           R"(","last_name":")" + person.last_name() + R"(","professions":["Meunier )" + std::to_string(round) +
           R"("]})";
  }

 private:
  test::TemporaryDirectory directory_{"arborel-bench"};
  std::shared_ptr<web::Application> application_;
  std::string profile_;
  bench::SyntheticTree tree_;
};

Site& site(std::size_t persons) {
  static std::map<std::size_t, std::unique_ptr<Site>> sites;
  auto& entry = sites[persons];
  if (!entry) entry = std::make_unique<Site>(persons);
  return *entry;
}

void BM_EditPersonAnsweredWithItsPage(benchmark::State& state) {
  auto& tree = site(static_cast<std::size_t>(state.range(0)));
  // A person in the middle of the tree: parents, siblings and children.
  const auto& person = tree.tree().persons[tree.tree().persons.size() / 2];
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tree.send("GET", "/persons/" + person.identifier());
    std::string body = tree.edit_body(person, round++, false);
    state.ResumeTiming();
    if (tree.send("PUT", "/persons/" + person.identifier(), body) != 200) state.SkipWithError("edit refused");
  }
}
BENCHMARK(BM_EditPersonAnsweredWithItsPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddParentAnsweredWithTheChildsPage(benchmark::State& state) {
  auto& tree = site(static_cast<std::size_t>(state.range(0)));
  const auto& persons = tree.tree().persons;
  std::size_t next = persons.size() / 3;
  for (auto _ : state) {
    state.PauseTiming();
    // A guardian from the last persons to the middle ones: never refused.
    const auto& child = persons[next].identifier();
    const auto& guardian = persons[persons.size() - 1 - next].identifier();
    ++next;
    tree.send("GET", "/persons/" + child);
    std::string body = R"({"parent_identifier":")" + guardian + R"(","kind":"guardian"})";
    state.ResumeTiming();
    if (tree.send("POST", "/persons/" + child + "/parents", body) != 201) state.SkipWithError("link refused");
  }
}
BENCHMARK(BM_AddParentAnsweredWithTheChildsPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// What is timed after one untimed step that changes the tree (`before`,
// given the round), with the person in the middle of the tree.
template <typename Before, typename Timed>
void after_a_write(benchmark::State& state, Before&& before, Timed&& timed) {
  auto& tree = site(static_cast<std::size_t>(state.range(0)));
  const auto& person = tree.tree().persons[tree.tree().persons.size() / 2];
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before(tree, person, ++round);
    state.ResumeTiming();
    if (const int status = timed(tree, person); status != 200) {
      state.SkipWithError(("answered " + std::to_string(status)).c_str());
      break;
    }
  }
}

void BM_PersonPageRightAfterAnEdit(benchmark::State& state) {
  after_a_write(
      state,
      [](Site& tree, const domain::Person& person, int round) {
        tree.send("PUT", "/persons/" + person.identifier(), tree.edit_body(person, round, false));
      },
      [](Site& tree, const domain::Person& person) { return tree.send("GET", "/persons/" + person.identifier()); });
}
BENCHMARK(BM_PersonPageRightAfterAnEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PersonPageAfterAnotherConnectionCommits(benchmark::State& state) {
  after_a_write(
      state,
      [](Site& tree, const domain::Person& person, int round) {
        tree.send("GET", "/persons/" + person.identifier());
        tree.commit_elsewhere(round);
      },
      [](Site& tree, const domain::Person& person) { return tree.send("GET", "/persons/" + person.identifier()); });
}
BENCHMARK(BM_PersonPageAfterAnotherConnectionCommits)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_AnomalyListAfterAnEdit(benchmark::State& state) {
  after_a_write(
      state,
      [](Site& tree, const domain::Person& person, int round) {
        tree.send("GET", "/anomalies");
        tree.send("PUT", "/persons/" + person.identifier(), tree.edit_body(person, round, false));
      },
      [](Site& tree, const domain::Person&) { return tree.send("GET", "/anomalies"); });
}
BENCHMARK(BM_AnomalyListAfterAnEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WholeGraphAfterANameEdit(benchmark::State& state) {
  after_a_write(
      state,
      [](Site& tree, const domain::Person& person, int round) {
        tree.send("GET", "/graph");
        tree.send("PUT", "/persons/" + person.identifier(), tree.edit_body(person, round, true));
      },
      [](Site& tree, const domain::Person&) { return tree.send("GET", "/graph"); });
}
BENCHMARK(BM_WholeGraphAfterANameEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A union between two persons of the tree, far apart in it: the rows and the
// birth years change with the graph.
void BM_WholeGraphAfterAUnion(benchmark::State& state) {
  after_a_write(
      state,
      [](Site& tree, const domain::Person&, int round) {
        tree.send("GET", "/graph");
        const auto& persons = tree.tree().persons;
        const auto at = static_cast<std::size_t>(round) * 7919 % persons.size();
        tree.send("POST", "/unions",
                  R"({"first_partner_identifier":")" + persons[at].identifier() + R"(","second_partner_identifier":")" +
                      persons[persons.size() - 1 - at].identifier() +
                      R"(","kind":"marriage","start":{"date":{"year":1890}}})");
      },
      [](Site& tree, const domain::Person&) { return tree.send("GET", "/graph"); });
}
BENCHMARK(BM_WholeGraphAfterAUnion)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
