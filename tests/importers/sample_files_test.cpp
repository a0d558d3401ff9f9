/*
 * Imports sample family trees from the shared data folder, one test per SampleCase row, and holds
 * the results against fixed counts. Each file is read into memory and passed to import_stream; the
 * report, the repository and the stored files must then agree on the same numbers.
 */
#include <gtest/gtest.h>

#include "importers/import_fixture.hpp"

namespace arborel::importers::gedcom {
namespace {

struct SampleCase {
  const char* file;
  int persons;
  int media;
};

class SampleFileTest : public ImportTest, public testing::WithParamInterface<SampleCase> {};

// Real files of other programs import whole, with a report that counts
// every person of the file.
TEST_P(SampleFileTest, ImportsWithASensibleReport) {
  const auto& [file, persons, media] = GetParam();
  std::string bytes = read_whole_file(SHARED_DATA / file);
  ImportReport report = import_stream(bytes, "sample");
  EXPECT_EQ(report.persons, persons) << file;
  EXPECT_EQ(static_cast<int>(repository_.all_persons().size()), persons) << file;
  EXPECT_GT(report.parent_links, 0) << file;
  EXPECT_GT(report.unions, 0) << file;
  EXPECT_LE(report.warnings.size(), MAXIMUM_WARNINGS + 1) << file;
  EXPECT_EQ(report.media, media) << file;
  EXPECT_EQ(report.missing_media, 0) << file;
  // The count on disk must match the report too: the row of bourbon.zip expects 49 media and so 49
  // files, the others none.
  EXPECT_EQ(stored_files().size(), static_cast<std::size_t>(media)) << file;
}

INSTANTIATE_TEST_SUITE_P(SharedData, SampleFileTest,
                         testing::Values(SampleCase{"royal92.ged", 3010, 0}, SampleCase{"pres2020.ged", 2322, 0},
                                         SampleCase{"washington.ged", 529, 0}, SampleCase{"bach.ged", 33, 0},
                                         SampleCase{"shakespeare.ged", 31, 0}, SampleCase{"bourbon.zip", 303, 49}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // GoogleTest takes no dots in test names, so "bourbon.zip" becomes
                           // "bourbon"; two files sharing a stem would clash.
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace arborel::importers::gedcom
