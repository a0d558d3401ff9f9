// The family records store on generated trees: a whole import in one call,
// a parent link checked against a freshly loaded graph, the summary and the
// deletion of a thousand persons, and the backup of a profile.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;

// The benchmarks share one generated tree and one database file filled from it, both built on
// first use and kept for the rest of the run. Those that only read records, the summary and the
// backup, open that shared file directly. Those that add or delete records work on a copy in a
// temporary directory, and the import starts from a new database, so the shared file keeps its
// full set of persons whatever order the benchmarks run in.
constexpr std::size_t PERSONS = 20000;
constexpr std::size_t DELETED = 1000;

using Directory = test::TemporaryDirectory;

const bench::SyntheticTree& tree() {
  static const bench::SyntheticTree instance = bench::generate_synthetic_tree({.persons = PERSONS, .seed = 3});
  return instance;
}

storage::ImportedRecords records_of(const bench::SyntheticTree& tree) {
  return {.persons = tree.persons, .parent_links = tree.parent_links, .unions = tree.unions};
}

// A profile holding the generated tree, written once through import_records.
const std::filesystem::path& template_profile() {
  // Static, so that the folder outlives this call: later benchmarks copy or open the file inside
  // it.
  static const Directory directory;
  static const std::filesystem::path path = [] {
    auto file = directory.path() / "modele.sqlite3";
    storage::FamilyRepository repository(storage::open_database(file));
    repository.import_records(records_of(tree()));
    // Closing checkpoints the journal into the main file. The benchmarks copy that file alone, so
    // rows still in the journal would be missing from their copies.
    repository.close();
    return file;
  }();
  return path;
}

std::vector<std::string> deleted_identifiers() {
  std::vector<std::string> identifiers;
  for (std::size_t index = 0; index < DELETED; ++index) {
    // The stride is 20000 / 1000 = 20, which picks indexes 0, 20, 40 up to 19980, spread over the
    // whole tree. PERSONS must be at least DELETED, or the stride becomes 0 and the first person
    // is picked every time.
    identifiers.push_back(tree().persons[index * (PERSONS / DELETED)].identifier());
  }
  return identifiers;
}

void BM_ImportRecords(benchmark::State& state) {
  auto records = records_of(tree());
  for (auto _ : state) {
    state.PauseTiming();
    // The same records are imported on each pass, so each needs a database that does not hold them
    // yet.
    Directory directory;
    storage::FamilyRepository repository(storage::open_database(directory.path() / "arborel.sqlite3"));
    state.ResumeTiming();
    repository.import_records(records);
    state.PauseTiming();  // closing checkpoints the journal: not the import's cost
    repository.close();
    state.ResumeTiming();
  }
  state.counters["persons"] = static_cast<double>(PERSONS);
}
BENCHMARK(BM_ImportRecords)->Unit(benchmark::kMillisecond);

void BM_AddParentLink(benchmark::State& state) {
  Directory directory;
  auto path = directory.path() / "arborel.sqlite3";
  std::filesystem::copy_file(template_profile(), path);
  storage::FamilyRepository repository(storage::open_database(path));
  const auto& persons = tree().persons;
  std::size_t next = 0;
  for (auto _ : state) {
    // A guardian from the last persons to the first ones: never refused.
    domain::ParentLink link(persons[PERSONS - 1 - next].identifier(), persons[next].identifier(),
                            domain::ParentLinkKind::GUARDIAN);
    repository.add_parent_link(link);
    ++next;
  }
}
// The fixed count keeps the pairs apart: 19999 with 0, then 19998 with 1, down to 19980 with 19.
// Past 10000 passes the indexes would cross and pair the same persons again the other way round.
BENCHMARK(BM_AddParentLink)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RemovalSummary(benchmark::State& state) {
  storage::FamilyRepository repository(storage::open_database(template_profile()));
  auto identifiers = deleted_identifiers();
  for (auto _ : state) benchmark::DoNotOptimize(repository.removal_summary(identifiers));
}
BENCHMARK(BM_RemovalSummary)->Unit(benchmark::kMillisecond);

void BM_DeletePersons(benchmark::State& state) {
  auto identifiers = deleted_identifiers();
  for (auto _ : state) {
    state.PauseTiming();
    Directory directory;
    auto path = directory.path() / "arborel.sqlite3";
    // A deletion uses up its input, so each pass takes a new copy, made while the timer is paused.
    std::filesystem::copy_file(template_profile(), path);
    storage::FamilyRepository repository(storage::open_database(path));
    state.ResumeTiming();
    benchmark::DoNotOptimize(repository.delete_persons(identifiers));
    state.PauseTiming();
    repository.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeletePersons)->Unit(benchmark::kMillisecond);

void BM_BackupTo(benchmark::State& state) {
  storage::FamilyRepository repository(storage::open_database(template_profile()));
  Directory directory;
  for (auto _ : state) repository.backup_to(directory.path() / "copie.sqlite3");
}
BENCHMARK(BM_BackupTo)->Unit(benchmark::kMillisecond);

}  // namespace
