/*
 * Skips when the shell cannot run node, stops when the validator is absent, then writes the text
 * to a file, lints it through the shell and turns a non-zero status into a failure that shows the
 * captured report.
 */
#include "support/openapi_lint.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace arborel::test {

namespace fs = std::filesystem;

void expect_valid_openapi_document(const fs::path& directory, const std::string& document) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  fs::path validator = fs::path(ARBOREL_SOURCE_DIRECTORY) / "node_modules" / ".bin" / "redocly";
  ASSERT_TRUE(fs::exists(validator)) << "run scripts/install-deps.sh (npm packages missing)";
  fs::path document_path = directory / "openapi.json";
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the linter opens it.
  std::ofstream(document_path) << document;
  fs::path config = fs::path(ARBOREL_SOURCE_DIRECTORY) / "tests" / "web" / "redocly.yaml";
  fs::path report = directory / "report.txt";
  std::string command = "cd '" + directory.string() + "' && '" + validator.string() + "' lint --config '" +
                        config.string() + "' '" + document_path.string() + "' > '" + report.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream input(report);
  std::string output((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << output;
}

}  // namespace arborel::test
