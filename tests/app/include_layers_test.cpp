// Includes point down only: every #include "arborel/..." of src/arborel/
// follows the layer table of src/arborel/layers.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temporary_directory.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;

// folder -> what its files may include (folders, "X/*" or top-level headers).
using LayerTable = std::map<std::string, std::set<std::string>>;

// The text before the first colon becomes the key exactly as written, and the rest is split on
// white space. A line "api: storage base geocoding.hpp" gives the key "api" with three entries. A
// file that cannot be opened throws, so a missing table cannot pass for an empty one.
LayerTable read_layer_table(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  LayerTable table;
  std::string line;
  while (std::getline(in, line)) {
    // Only a '#' in the first column marks a comment. An indented one, or a line of spaces, goes
    // on to the colon check and throws if it holds no colon.
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error("no ':' in " + file.string() + ": " + line);
    // Indexing creates the row even when no word follows the colon, so "base:" means "may include
    // only itself", which differs from having no row. A folder written on two lines gets the union
    // of both.
    auto& allowed = table[line.substr(0, colon)];
    std::istringstream words(line.substr(colon + 1));
    for (std::string word; words >> word;) allowed.insert(word);
  }
  return table;
}

// "." for the top level, else the folder relative to src/arborel.
std::string folder_of(const fs::path& relative) {
  auto parent = relative.parent_path().generic_string();
  // "domain/kinship/a.cpp" gives "domain/kinship", while "application.cpp" has an empty parent and
  // gives ".".
  return parent.empty() ? "." : parent;
}

bool may_include(const std::set<std::string>& allowed, const std::string& from, const std::string& included) {
  auto folder = folder_of(included);
  // A folder always reaches itself without being listed. Folder entries match exactly, so "domain"
  // does not grant "domain/places". Testing the whole path as well lets a row name a single
  // top-level header such as "geocoding.hpp" without opening the rest of ".".
  if (folder == from || allowed.contains(folder) || allowed.contains(included)) return true;
  for (const auto& entry : allowed) {
    if (entry.ends_with("/*") && folder.starts_with(entry.substr(0, entry.size() - 1))) return true;
  }
  return false;
}

// One line per include that breaks the table, and per folder it lacks.
std::vector<std::string> layer_faults(const fs::path& root, const LayerTable& table) {
  // The capture is the path after "arborel/". Includes in angle brackets, or quoted without that
  // prefix, do not match and are never checked.
  static const std::regex include_line(R"re(^\s*#\s*include\s*"arborel/([^"]+)")re");
  std::vector<std::string> faults;
  std::set<std::string> missing_folders;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".hpp" || extension == ".cpp")) files.push_back(entry.path());
  }
  // Directory iteration has no specified order. Sorting keeps the report stable and settles which
  // file is named for a missing folder.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto relative = file.lexically_relative(root);
    auto from = folder_of(relative);
    auto row = table.find(from);
    if (row == table.end()) {
      // The insertion succeeds only the first time, so a folder without a row is reported once,
      // through its first file in sorted order. The includes of its files are not read, since
      // there is no row to judge them by.
      if (missing_folders.insert(from).second) {
        std::ostringstream fault;
        fault << relative.generic_string() << ": its folder " << from << "/ has no line in layers.txt";
        faults.push_back(fault.str());
      }
      continue;
    }
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      std::string included = match[1];
      if (!may_include(row->second, from, included)) {
        std::ostringstream fault;
        fault << relative.generic_string() << ":" << number << " includes " << included << " (" << from
              << "/ may not include " << folder_of(included) << "/)";
        faults.push_back(fault.str());
      }
    }
  }
  return faults;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(IncludeLayers, SourcesFollowTheLayerTable) {
  fs::path root = fs::path(ARBOREL_SOURCE_DIRECTORY) / "src" / "arborel";
  auto faults = layer_faults(root, read_layer_table(root / "layers.txt"));
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The checker itself, on a small tree: what it must refuse and let pass.
struct LayerCase {
  const char* name;
  const char* file;      // relative to the tree's root
  const char* included;  // after "arborel/"
  bool refused;
};

class IncludeLayerChecker : public testing::TestWithParam<LayerCase> {};

TEST_P(IncludeLayerChecker, RefusesOnlyArrowsTheTableLacks) {
  const auto& c = GetParam();
  test::TemporaryDirectory directory;
  auto file = directory.path() / c.file;
  fs::create_directories(file.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the checker reads it. The included header is never created, because the checker
  // looks only at its path.
  std::ofstream(file) << "#include <vector>\n\n#include \"arborel/" << c.included << "\"\n";
  LayerTable table = {{"base", {}},
                      {"domain", {"base"}},
                      {"domain/kinship", {"domain", "base"}},
                      {"domain/places", {"domain", "base"}},
                      {"storage", {"domain", "domain/*", "base"}},
                      {"api", {"storage", "base", "geocoding.hpp"}},
                      {".", {"api", "storage", "base"}}};
  auto faults = layer_faults(directory.path(), table);
  EXPECT_EQ(!faults.empty(), c.refused) << joined(faults);
  // EXPECT_EQ does not stop the test, so the emptiness check is still needed before front().
  if (c.refused && !faults.empty()) {
    EXPECT_NE(faults.front().find(c.file), std::string::npos) << faults.front();
  }
}

// The last case is refused for its missing "gedcom" row; its include of "base/text.hpp" is never
// examined.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeLayerChecker,
    testing::Values(LayerCase{"OwnFolder", "domain/kinship/a.cpp", "domain/kinship/a.hpp", false},
                    LayerCase{"DownArrow", "domain/kinship/a.cpp", "domain/person.hpp", false},
                    LayerCase{"SidewaysBetweenComputations", "domain/kinship/a.cpp", "domain/places/place.hpp", true},
                    LayerCase{"UpArrow", "domain/person.hpp", "storage/repository.hpp", true},
                    LayerCase{"EveryFolderBelow", "storage/a.cpp", "domain/places/place.hpp", false},
                    LayerCase{"OneTopLevelHeader", "api/a.cpp", "geocoding.hpp", false},
                    LayerCase{"OtherTopLevelHeader", "api/a.cpp", "settings.hpp", true},
                    LayerCase{"TopLevelDown", "application.cpp", "api/routes.hpp", false},
                    LayerCase{"FolderMissingFromTable", "gedcom/lines.cpp", "base/text.hpp", true}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arborel
