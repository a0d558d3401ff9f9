// GEDCOM reading and import at scale: the file of 100,000 persons written by
// ../shared/tools/gen_gedcom.py (generated once into the temporary folder
// when ARBOREL_GEDCOM_100K names no file), and the largest sample file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace arborel::gedcom;
using namespace arborel::importers::gedcom;

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

const fs::path& generated_file() {
  static const fs::path path = [] {
    if (const char* given = std::getenv("ARBOREL_GEDCOM_100K")) return fs::path(given);
    fs::path target = fs::temp_directory_path() / "arborel-bench-100000.ged";
    if (!fs::exists(target)) {
      std::string command = "python3 " + std::string(ARBOREL_SHARED_DIRECTORY) + "/tools/gen_gedcom.py 100000 " +
                            target.string() + " >/dev/null";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("gen_gedcom.py failed");
    }
    return target;
  }();
  return path;
}

const std::string& generated_content() {
  static const std::string content = read_file(generated_file());
  return content;
}

// Bytes of the heap in use, as the allocator counts them.
std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Decoding and reading the 100,000-person file into nodes; the memory counter
// is the heap that the decoded text and the node tree hold, over the size of
// the file.
void BM_ReadGedcom100000(benchmark::State& state) {
  const std::string& content = generated_content();
  double memory_ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string bytes = content;
    state.ResumeTiming();
    // The file's own bytes become the text: counted with the tree.
    std::size_t before = heap_in_use() - bytes.capacity();
    auto [text, warnings] = decode_gedcom(std::move(bytes));
    auto records = parse_gedcom(text);
    memory_ratio = static_cast<double>(heap_in_use() - before) / static_cast<double>(content.size());
    benchmark::DoNotOptimize(records.data());
    state.PauseTiming();
    { auto gone = std::move(records); }
    state.ResumeTiming();
  }
  state.counters["heap_over_file_size"] = memory_ratio;
  state.counters["file_mb"] = static_cast<double>(content.size()) / 1e6;
}
BENCHMARK(BM_ReadGedcom100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peak resident size of the process so far, in megabytes: run one
// import benchmark alone (--benchmark_filter) to read its own peak.
double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One whole import (file entry, conversion, checks, the single write) into
// a fresh profile per iteration.
void import_into_fresh_profile(benchmark::State& state, const std::string& bytes) {
  int persons = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      arborel::test::TemporaryDirectory directory("arborel-bench");
      arborel::storage::FamilyRepository repository(arborel::storage::open_database(directory.path() / "a.sqlite3"));
      arborel::storage::FileStore files(directory.path() / "files");
      std::istringstream stream(bytes);
      state.ResumeTiming();
      persons = import_gedcom_file(stream, repository, files, "bench").persons;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["persons"] = persons;
  state.counters["peak_rss_mb"] = peak_resident_mb();
}

void BM_ImportGedcom100000(benchmark::State& state) { import_into_fresh_profile(state, generated_content()); }
BENCHMARK(BM_ImportGedcom100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The largest sample file: the zip archive with its photos and records.
void BM_ImportLargestSample(benchmark::State& state) {
  static const std::string bytes = read_file(fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / "bourbon.zip");
  import_into_fresh_profile(state, bytes);
}
BENCHMARK(BM_ImportLargestSample)->Unit(benchmark::kMillisecond)->Iterations(5);

// The largest plain sample file.
void BM_ImportLargestPlainSample(benchmark::State& state) {
  static const std::string bytes = read_file(fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / "pres2020.ged");
  import_into_fresh_profile(state, bytes);
}
BENCHMARK(BM_ImportLargestPlainSample)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
