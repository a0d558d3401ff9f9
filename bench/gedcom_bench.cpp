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

#include "arborel/importers/gedcom/gedcom_lines.hpp"

namespace {

namespace fs = std::filesystem;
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
      std::string command =
          "python3 " + std::string(ARBOREL_SHARED_TOOLS) + "/gen_gedcom.py 100000 " + target.string() + " >/dev/null";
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

}  // namespace
