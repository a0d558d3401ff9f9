/*
 * Writes export archives into a temporary directory and reads them back, to check what a zip
 * reader finds in them. Small exports are written by hand as a text and a list of media; large
 * ones are streamed from a repository and compared with the whole export of the same data, options
 * and moment. Reading goes through libzip, and in the last test through zlib alone on the raw
 * compressed bytes. One streamed archive is also imported into a second, empty database.
 */
#include "arborel/exporters/gedcom/export_archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <optional>

#include "arborel/base/errors.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::exporters::gedcom {
namespace {

// One archive entry as read back. The flag is worked out by comparing two readings of the name, so
// it tells something only for names with non-ASCII letters: an ASCII name reads the same either
// way.
struct Entry {
  std::string name;
  std::string content;
  bool deflated;
  bool utf8_flag;
};

// ZIP_CHECKCONS makes the opening itself fail on an archive whose headers disagree. The result is
// then empty, so callers assert the number of entries before they index it.
std::vector<Entry> entries_of(const std::filesystem::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr);
  std::vector<Entry> entries;
  // EXPECT records the failure but lets the function go on, and ASSERT cannot be used in a
  // function that returns a value, so the null archive has to be turned away here.
  if (!archive) return entries;
  for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
    // The size is that of the uncompressed content, which is what a read without flags gives.
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    // Without the UTF-8 flag a strict reading takes a non-ASCII name as code
    // page 437 and gives other text than the raw bytes.
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_STRICT);
    // Wrapping one side in a string compares characters; two bare pointers would compare
    // addresses. Without the flag, é, stored as the bytes C3 A9, would read as ├⌐ and differ.
    entries.push_back({stat.name, content, stat.comp_method == ZIP_CM_DEFLATE, std::string(raw) == strict});
  }
  zip_close(archive);
  return entries;
}

// The raw deflate stream `deflated` inflated by zlib alone; empty unless the
// stream ends exactly at the end of the bytes.
std::optional<std::string> inflated(const std::string& deflated) {
  z_stream stream{};
  // Negative window bits ask for raw deflate, with no zlib header or checksum around it, which is
  // how a zip entry holds its data; 15 allows the largest window.
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  std::string out;
  // zlib's input pointer is not const by default, though inflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  char buffer[65536];
  int result = Z_OK;
  // The loop also ends on a cut-off stream: once no progress is possible, inflate returns
  // Z_BUF_ERROR instead of Z_OK.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  // Input left over means the stream ended early, as it would if each piece had been closed as a
  // stream of its own.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

class ExportArchiveTest : public testing::Test {
 protected:
  test::TemporaryDirectory directory_;
  // Declared after directory_ because its path is needed here: members are built in the order of
  // their declaration.
  storage::FileStore files_{directory_.path() / "files"};

  // The temporary stream is closed at the end of its statement, so the content is on disk before
  // an archive is written.
  void store(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(files_.directory());
    std::ofstream(files_.directory() / name, std::ios::binary) << content;
  }
};

// Each medium pairs its path in the archive with its name in the file store. Even the 13-byte PDF
// must be deflated, and a name ending in a slash would be a directory entry.
TEST_F(ExportArchiveTest, GedcomFirstThenMediaAllDeflatedWithoutDirectories) {
  store("p1.jpg", std::string(5000, 'j'));
  store("a1.pdf", "%PDF-1.4 acte");
  GedcomExport exported{
      "0 HEAD\r\n0 TRLR\r\n",
      {{"medias/I1 Éloïse Dupont/Photo.jpg", "p1.jpg"}, {"medias/I1 Éloïse Dupont/Acte.pdf", "a1.pdf"}}};
  auto path = directory_.path() / "export.zip";
  write_export_archive(exported, "Famille Hélène.ged", files_, path);
  auto entries = entries_of(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Famille Hélène.ged");
  EXPECT_EQ(entries[0].content, exported.text);
  EXPECT_EQ(entries[1].name, "medias/I1 Éloïse Dupont/Photo.jpg");
  EXPECT_EQ(entries[1].content, std::string(5000, 'j'));
  EXPECT_EQ(entries[2].content, "%PDF-1.4 acte");
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry.deflated) << entry.name;
    EXPECT_TRUE(entry.utf8_flag) << entry.name;
    EXPECT_NE(entry.name.back(), '/');
  }
}

TEST_F(ExportArchiveTest, StoredFileGoneIsFileMissing) {
  GedcomExport exported{"0 HEAD\r\n", {{"medias/x/Photo.jpg", "gone.jpg"}}};
  EXPECT_THROW(write_export_archive(exported, "arbre.ged", files_, directory_.path() / "export.zip"), FileMissing);
}

// The streamed text goes into the archive piece by piece (a tree large
// enough for many pieces): the entry holds the whole export, the media
// follow, and the archive imports back.
TEST_F(ExportArchiveTest, StreamedTextIsTheWholeExportAndImportsBack) {
  store("p1.jpg", std::string(5000, 'j'));
  storage::FamilyRepository repository(storage::open_database(directory_.path() / "first.sqlite3"));
  storage::ImportedRecords records;
  // The sources alone give 3000 times 150, or 450,000 characters; names and tags must bring the
  // text past the 600,000 asserted below. A single person has a photo, hence two entries in all.
  for (int index = 0; index < 3000; ++index) {
    records.persons.emplace_back(
        domain::Person::Fields{.first_name = "Jean" + std::to_string(index),
                               .last_name = "Dupont",
                               .photo_file_name = index == 1500 ? std::optional<std::string>("p1.jpg") : std::nullopt,
                               .source = std::string(150, 'x')});
  }
  repository.import_records(records);
  ExportOptions options;
  options.media_directory = std::string(DEFAULT_MEDIA_DIRECTORY);
  // Both exports take the same moment, so no date or time in the text can make them differ.
  const ExportMoment moment{2026, 12, 17, 12, 0, 0};
  auto whole = export_gedcom(repository, "Dupont", options, moment);
  ASSERT_GT(whole.text.size(), 600000u);

  GedcomExportStream stream(repository, "Dupont", options, moment);
  auto path = directory_.path() / "export.zip";
  write_export_archive(stream, "Dupont.ged", files_, path);
  auto entries = entries_of(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Dupont.ged");
  // A plain truth check, because EXPECT_EQ would print both long texts on a failure.
  EXPECT_TRUE(entries[0].content == whole.text) << "the streamed entry differs from the whole export";
  EXPECT_EQ(entries[1].name, whole.media.at(0).archive_path);
  EXPECT_EQ(entries[1].content, std::string(5000, 'j'));

  storage::FamilyRepository second(storage::open_database(directory_.path() / "second.sqlite3"));
  storage::FileStore second_files(directory_.path() / "second-files");
  std::filesystem::create_directories(second_files.directory());
  std::ifstream archive(path, std::ios::binary);
  auto report = importers::gedcom::import_gedcom_file(archive, second, second_files, "Dupont");
  EXPECT_EQ(report.persons, 3000);
}

// The text of a large tree, deflated on several threads in pieces, is one
// deflate stream that zlib alone reads, and the entry's size and CRC are
// those of the text: any zip reader takes it.
TEST_F(ExportArchiveTest, StreamedEntryIsOneDeflateStreamWithTheTextsSizeAndCrc) {
  storage::FamilyRepository repository(storage::open_database(directory_.path() / "tree.sqlite3"));
  storage::ImportedRecords records;
  // Names and sources change from person to person, so the text is not one repeated block. The
  // largest product, 7999 times 7919, is 63,344,081 and fits an int.
  for (int index = 0; index < 8000; ++index) {
    records.persons.emplace_back(
        domain::Person::Fields{.first_name = "Anne" + std::to_string(index),
                               .last_name = "Martin" + std::to_string(index % 97),
                               .source = "Registre " + std::to_string(index * 7919) + std::string(140, '.')});
  }
  repository.import_records(records);
  const ExportMoment moment{2026, 12, 17, 12, 0, 0};
  auto whole = export_gedcom(repository, "Martin", {}, moment);
  // More pieces of a quarter megabyte than are deflated at once.
  ASSERT_GT(whole.text.size(), std::size_t{6} << 18) << "too short for several pieces in flight";

  GedcomExportStream stream(repository, "Martin", {}, moment);
  auto path = directory_.path() / "export.zip";
  write_export_archive(stream, "Martin.ged", files_, path);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat_index(archive, 0, 0, &stat), 0);
  EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
  EXPECT_EQ(stat.size, whole.text.size());
  EXPECT_EQ(stat.crc,
            crc32(0L, reinterpret_cast<const Bytef*>(whole.text.data()), static_cast<uInt>(whole.text.size())));
  std::string deflated(stat.comp_size, '\0');
  // This flag hands over the stored bytes without inflating them, so the buffer above takes
  // comp_size rather than size.
  zip_file_t* file = zip_fopen_index(archive, 0, ZIP_FL_COMPRESSED);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zip_fread(file, deflated.data(), deflated.size()), static_cast<zip_int64_t>(deflated.size()));
  zip_fclose(file);
  zip_close(archive);
  auto text = inflated(deflated);
  ASSERT_TRUE(text.has_value()) << "not one whole deflate stream";
  EXPECT_TRUE(*text == whole.text) << "the inflated entry differs from the export";
}

}  // namespace
}  // namespace arborel::exporters::gedcom
