// What the export writes, the import reads back whole: a profile imported
// from a file of another program, exported, imported into a new profile and
// exported again gives the same file, kept lines and media included.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "arborel/exporters/gedcom/export_archive.hpp"
#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "exporters/sample_files.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::exporters::gedcom {
namespace {

namespace fs = std::filesystem;

// Both exports get this one moment, so a time written into the file cannot make the two texts
// differ.
const ExportMoment MOMENT{2026, 12, 17, 12, 0, 0};

struct Profile {
  // The comma operator makes the folder before the database in it is opened; the constructor body
  // would be too late, as the members are initialised before it runs.
  explicit Profile(const fs::path& folder)
      : repository(storage::open_database((fs::create_directories(folder), folder / "arborel.sqlite3"))),
        files(folder / "files") {
    fs::create_directories(files.directory());
  }
  storage::FamilyRepository repository;
  storage::FileStore files;
};

// Takes both .ged and .zip: the importer gets only a binary stream and the name without its
// extension ("bourbon.zip" gives "bourbon"), so it must tell them apart by their bytes.
importers::gedcom::ImportReport import_file(Profile& profile, const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  return importers::gedcom::import_gedcom_file(input, profile.repository, profile.files, path.stem().string());
}

class RoundTrip : public ::testing::TestWithParam<std::string> {
 protected:
  test::TemporaryDirectory directory_;
};

TEST_P(RoundTrip, ExportOfTheReimportedFileIsTheSame) {
  fs::path sample = fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / GetParam();
  Profile first(directory_.path() / "first");
  auto imported = import_file(first, sample);
  // Without this, a sample read as empty could pass the comparisons below with zeros on both
  // sides.
  ASSERT_GT(imported.persons, 0);
  bool zipped = sample.extension() == ".zip";
  ExportOptions options;
  if (zipped) options.media_directory = std::string(DEFAULT_MEDIA_DIRECTORY);
  // The same name goes to both exports, although the profiles were imported under different ones
  // ("bach", then "aller").
  auto exported = export_gedcom(first.repository, "Aller", options, MOMENT);

  fs::path written = directory_.path() / (zipped ? "aller.zip" : "aller.ged");
  if (zipped) {
    write_export_archive(exported, "aller.ged", first.files, written);
  } else {
    // The temporary stream is closed at the end of the statement, so the text is wholly on disk
    // before the import opens it.
    std::ofstream(written, std::ios::binary) << exported.text;
  }
  Profile second(directory_.path() / "second");
  auto reimported = import_file(second, written);
  EXPECT_EQ(reimported.persons, imported.persons);
  EXPECT_EQ(reimported.parent_links, imported.parent_links);
  EXPECT_EQ(reimported.unions, imported.unions);
  EXPECT_EQ(reimported.events, imported.events);
  // Compared with the media the export listed, since the written file can give back no more than
  // that.
  EXPECT_EQ(reimported.media, static_cast<int>(exported.media.size()));
  EXPECT_EQ(reimported.missing_media, 0);

  auto again = export_gedcom(second.repository, "Aller", options, MOMENT);
  EXPECT_EQ(again.text, exported.text);
  // An assertion that stops the test, since the loop indexes both lists with one index.
  ASSERT_EQ(again.media.size(), exported.media.size());
  for (std::size_t index = 0; index < again.media.size(); ++index) {
    EXPECT_EQ(again.media[index].archive_path, exported.media[index].archive_path);
    // Each file is looked up in its own store. The stored names may differ between profiles; the
    // archive paths and the bytes may not.
    std::ifstream before(first.files.path_of(exported.media[index].file_name), std::ios::binary);
    std::ifstream after(second.files.path_of(again.media[index].file_name), std::ios::binary);
    std::stringstream before_bytes, after_bytes;
    before_bytes << before.rdbuf();
    after_bytes << after.rdbuf();
    EXPECT_EQ(after_bytes.str(), before_bytes.str()) << again.media[index].archive_path;
  }
}

INSTANTIATE_TEST_SUITE_P(SampleFiles, RoundTrip, samples::sample_files(), samples::sample_test_name);

}  // namespace
}  // namespace arborel::exporters::gedcom
