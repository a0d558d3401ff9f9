// Another genealogy program reads what we write: Gramps imports exported
// files without an error. Runs only where Gramps is installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../../bench/synthetic_tree.hpp"
#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "storage/repository_fixture.hpp"

namespace arborel::exporters::gedcom {
namespace {

namespace fs = std::filesystem;

bool gramps_installed() { return std::system("command -v gramps >/dev/null 2>&1") == 0; }

// Runs Gramps' command-line import of `file` into a new family tree, with a
// throw-away home; returns its exit status and what it printed.
std::pair<int, std::string> gramps_import(const fs::path& home, const fs::path& file) {
  fs::create_directories(home);
  std::string command = "HOME='" + home.string() + "' LANG=C.UTF-8 timeout 600 gramps -y -C arborel -i '" +
                        file.string() + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  char buffer[4096];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Gramps tells of lines it could not read in its import report, and of a
// refused file in its output, rather than by its exit status.
bool reports_an_error(const std::string& output) {
  if (output.find("Cleaning up.") == std::string::npos && output.find("import report") == std::string::npos) {
    return true;  // the import never ran to its end
  }
  auto report = output.find("GEDCOM import report:");
  if (report != std::string::npos && output.compare(report, 40, "GEDCOM import report: No errors detected") != 0) {
    return true;
  }
  for (const char* sign : {"Line ignored", "Traceback", "Could not", "Error:"}) {
    if (output.find(sign) != std::string::npos) return true;
  }
  return false;
}

class GrampsImportTest : public storage::RepositoryTest {
 protected:
  void SetUp() override {
    if (!gramps_installed()) GTEST_SKIP() << "Gramps is not installed";
  }

  void expect_gramps_reads(const std::string& name) {
    auto file = directory_.path() / (name + ".ged");
    std::ofstream(file, std::ios::binary) << export_gedcom(repository_, name).text;
    auto [status, output] = gramps_import(directory_.path() / ("home-" + name), file);
    EXPECT_EQ(status, 0) << output;
    EXPECT_FALSE(reports_an_error(output)) << output;
  }
};

TEST_F(GrampsImportTest, GeneratedTreeOfTenThousandPersons) {
  bench::write_synthetic_tree(connection(), bench::generate_synthetic_tree({.persons = 10000, .seed = 3}));
  expect_gramps_reads("synthetique");
}

}  // namespace
}  // namespace arborel::exporters::gedcom
