// Another genealogy program reads what we write: Gramps imports exported
// files without an error. Runs only where Gramps is installed.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "exporters/sample_files.hpp"
#include "storage/repository_fixture.hpp"
#include "support/synthetic_tree.hpp"

namespace arborel::exporters::gedcom {
namespace {

namespace fs = std::filesystem;

bool gramps_installed() { return std::system("command -v gramps >/dev/null 2>&1") == 0; }

// Runs Gramps' command-line import of `file` into a new family tree, with a
// throw-away home; returns its exit status and what it printed.
std::pair<int, std::string> gramps_import(const fs::path& home, const fs::path& file) {
  fs::create_directories(home);
  std::string command =
      "HOME='" + home.string() + "' LANG=C.UTF-8 timeout 600 gramps -y -C arborel -i '" + file.string() + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  char buffer[4096];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The number of errors Gramps reports for an import: the lines it could not
// read or the media it could not find, as its import report counts them.
// Absent when the import did not run to its end.
std::optional<int> reported_errors(const std::string& output) {
  if (output.find("Traceback") != std::string::npos) return std::nullopt;
  auto report = output.find("GEDCOM import report: ");
  if (report == std::string::npos)
    return output.find("Cleaning up.") != std::string::npos ? std::optional(0) : std::nullopt;
  std::string_view rest = std::string_view(output).substr(report + 22);
  if (rest.starts_with("No errors detected")) return 0;
  return std::atoi(std::string(rest.substr(0, rest.find(' '))).c_str());
}

class GrampsImportTest : public storage::RepositoryTest {
 protected:
  void SetUp() override {
    if (!gramps_installed()) GTEST_SKIP() << "Gramps is not installed";
  }

  // Gramps reads our export of the profile with no more errors than
  // `allowed` (the errors it finds in the file the profile came from).
  void expect_gramps_reads(const std::string& name, int allowed = 0) {
    auto file = directory_.path() / (name + ".ged");
    std::ofstream(file, std::ios::binary) << export_gedcom(repository_, name).text;
    auto [status, output] = gramps_import(directory_.path() / ("home-" + name), file);
    EXPECT_EQ(status, 0) << output;
    auto errors = reported_errors(output);
    ASSERT_TRUE(errors) << output;
    EXPECT_LE(*errors, allowed) << output;
  }
};

TEST_F(GrampsImportTest, GeneratedTreeOfTenThousandPersons) {
  bench::write_synthetic_tree(connection(), bench::generate_synthetic_tree({.persons = 10000, .seed = 3}));
  expect_gramps_reads("synthetique");
}

// Sample files of other programs, imported here and exported again.
class GrampsReadsExportedSamples : public GrampsImportTest, public ::testing::WithParamInterface<std::string> {};

// Sample files carry what Gramps cannot read (tags of their own programs,
// media paths of their authors' disks): the export may keep those errors,
// never add one.
TEST_P(GrampsReadsExportedSamples, WithNoErrorTheOriginalHasNot) {
  fs::path sample = fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / GetParam();
  fs::path original = sample;
  if (sample.extension() == ".zip") {
    int error = 0;
    zip_t* archive = zip_open(sample.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "bourbon/bourbon.ged", 0, &stat), 0);
    std::string content(stat.size, '\0');
    zip_file_t* entry = zip_fopen(archive, "bourbon/bourbon.ged", 0);
    zip_fread(entry, content.data(), stat.size);
    zip_fclose(entry);
    zip_close(archive);
    original = directory_.path() / "original.ged";
    std::ofstream(original, std::ios::binary) << content;
  }
  auto [status, output] = gramps_import(directory_.path() / "home-original", original);
  auto original_errors = reported_errors(output);
  ASSERT_TRUE(original_errors) << output;

  std::ifstream input(sample, std::ios::binary);
  storage::FileStore files(directory_.path() / "files");
  importers::gedcom::import_gedcom_file(input, repository_, files, sample.stem().string());
  expect_gramps_reads(sample.stem().string(), *original_errors);
}

INSTANTIATE_TEST_SUITE_P(SampleFiles, GrampsReadsExportedSamples, samples::sample_files(), samples::sample_test_name);

}  // namespace
}  // namespace arborel::exporters::gedcom
