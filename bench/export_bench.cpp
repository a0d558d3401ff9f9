// GEDCOM export of a generated tree of 100,000 persons (cold: right after a
// write; warm: the graph and person list cached), and the zip archive of a
// tree of 1,000 persons each with a 50 KB photo.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "arborel/exporters/gedcom/export_archive.hpp"
#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace arborel;
namespace gedcom = arborel::exporters::gedcom;

// Fills a new database in a temporary directory, with photos beside it when asked, then opens the
// repository that the benchmarks read. The photo names are set before the tree is written, so that
// the stored persons carry them.
class ExportProfile {
 public:
  ExportProfile(std::size_t persons, bool with_photos) {
    auto tree = bench::generate_synthetic_tree({.persons = persons, .seed = 20261217});
    if (with_photos) {
      // An ofstream creates no missing folder, so this one must exist before the first photo.
      std::filesystem::create_directories(files_.directory());
      std::mt19937 random(7);
      // 51,200 bytes a photo, drawn from a fixed seed: the files are the same in each run, and
      // random bytes hardly compress, much like real JPEG data.
      std::string bytes(50 * 1024, '\0');
      for (std::size_t index = 0; index < tree.persons.size(); ++index) {
        for (auto& byte : bytes) byte = static_cast<char>(random());
        std::string name = "photo" + std::to_string(index) + ".jpg";
        std::ofstream(files_.directory() / name, std::ios::binary) << bytes;
        tree.persons[index].set_photo_file_name(name);
      }
    }
    {
      // The block ends the writing connection before the repository opens its own on the same
      // file.
      auto connection = storage::open_database(path_);
      bench::write_synthetic_tree(connection, tree);
    }
    repository_ = std::make_unique<storage::FamilyRepository>(storage::open_database(path_));
  }
  storage::FamilyRepository& repository() { return *repository_; }
  const storage::FileStore& files() const { return files_; }
  const std::filesystem::path& directory() const { return directory_.path(); }

 private:
  // Declared first because the path and the file store are built from it; members go in reverse
  // order, so the repository is destroyed before the directory.
  test::TemporaryDirectory directory_{"arborel-bench"};
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  storage::FileStore files_{directory_.path() / "files"};
  std::unique_ptr<storage::FamilyRepository> repository_;
};

ExportProfile& large_profile() {
  static ExportProfile instance(100000, false);
  return instance;
}

void BM_ExportGedcomCold(benchmark::State& state) {
  auto& repository = large_profile().repository();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    repository.set_anomaly_ignored("bench", true);  // any write drops the cached graph and person list
    // The second write puts the mark back, so each round exports the same state.
    repository.set_anomaly_ignored("bench", false);
    state.ResumeTiming();
    bytes = gedcom::export_gedcom(repository, "Synthétique").text.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportGedcomCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportGedcomWarm(benchmark::State& state) {
  auto& repository = large_profile().repository();
  // One untimed export fills the cache before the first timed one.
  gedcom::export_gedcom(repository, "Synthétique");
  for (auto _ : state) benchmark::DoNotOptimize(gedcom::export_gedcom(repository, "Synthétique").text.size());
}
BENCHMARK(BM_ExportGedcomWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportArchiveWithThousandPhotos(benchmark::State& state) {
  // Static, so that repeated runs of this function do not write the thousand photos again.
  static ExportProfile profile(1000, true);
  gedcom::ExportOptions options;
  options.media_directory = std::string(gedcom::DEFAULT_MEDIA_DIRECTORY);
  auto archive = profile.directory() / "export.zip";
  std::size_t media = 0;
  for (auto _ : state) {
    auto exported = gedcom::export_gedcom(profile.repository(), "Synthétique", options);
    gedcom::write_export_archive(exported, "Synthétique.ged", profile.files(), archive);
    media = exported.media.size();
  }
  state.counters["media"] = static_cast<double>(media);
  // Decimal megabytes of the last archive written: the photos alone come to 1,000 times 51,200
  // bytes, or 51.2 MB, before zipping.
  state.counters["archive_MB"] = static_cast<double>(std::filesystem::file_size(archive)) / 1e6;
}
BENCHMARK(BM_ExportArchiveWithThousandPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
