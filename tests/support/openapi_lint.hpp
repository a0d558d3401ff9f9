// Checks an API description with the OpenAPI linter of the npm packages
// (node_modules/.bin/redocly, rules in tests/web/redocly.yaml).
#pragma once

#include <filesystem>
#include <string>

namespace arborel::test {

// Writes `document` (JSON text) into `directory` and lints it there. Records a
// skip when node is not installed and a failure, with the linter's report,
// when the linter is missing or finds a fault. Call it last in a test: it
// returns early from itself only.
void expect_valid_openapi_document(const std::filesystem::path& directory, const std::string& document);

}  // namespace arborel::test
