// The export of every sample file, under each living policy and with media,
// gives the bytes recorded in fixtures/export_digests.txt (size and SHA-256
// of the text, and of each medium's path and content). With
// ARBOREL_WRITE_EXPORT_DIGESTS set to a file name, the test writes the
// digests it finds there instead of comparing.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "exporters/sample_files.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::exporters::gedcom {
namespace {

namespace fs = std::filesystem;

// Fixed, so that the recorded digests do not depend on the day the test runs.
const ExportMoment MOMENT{2026, 12, 17, 12, 0, 0};
const fs::path DIGESTS = fs::path(ARBOREL_SOURCE_DIRECTORY) / "tests" / "exporters" / "fixtures" / "export_digests.txt";

// Gives two digits for each byte, high half first: 0xA7 becomes "a7". The 32 bytes of SHA-256 make
// 64 characters.
std::string sha256(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (unsigned int index = 0; index < length; ++index) {
    text += HEX[digest[index] >> 4];
    text += HEX[digest[index] & 0x0F];
  }
  return text;
}

// Binary mode keeps line ends as they are, which matters for a digest. A file that cannot be
// opened reads as empty.
std::string file_bytes(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::stringstream bytes;
  bytes << input.rdbuf();
  return bytes.str();
}

// The name ends the key of a recorded line, so a renamed variant no longer finds its digest until
// it is recorded again.
struct Variant {
  std::string name;
  LivingPolicy living;
  std::optional<int> presumed_living_from;
  bool with_media;
};

const std::vector<Variant> VARIANTS{
    {"include", LivingPolicy::INCLUDE, std::nullopt, false},
    {"mask", LivingPolicy::MASK, std::nullopt, false},
    {"exclude", LivingPolicy::EXCLUDE, std::nullopt, false},
    {"mask_from_1900", LivingPolicy::MASK, 1900, false},
    {"exclude_from_1900", LivingPolicy::EXCLUDE, 1900, false},
    {"zip_include", LivingPolicy::INCLUDE, std::nullopt, true},
    {"zip_mask_from_1900", LivingPolicy::MASK, 1900, true},
};

std::map<std::string, std::string> recorded_digests() {
  std::map<std::string, std::string> digests;
  std::ifstream input(DIGESTS);
  for (std::string line; std::getline(input, line);) {
    // Only the first space splits the line, as the digest has spaces of its own: "x/mask 120 ab
    // cd" gives the key "x/mask" and the value "120 ab cd". For a repeated key, emplace keeps the
    // first line.
    auto space = line.find(' ');
    if (space != std::string::npos) digests.emplace(line.substr(0, space), line.substr(space + 1));
  }
  return digests;
}

class ExportFixtures : public ::testing::TestWithParam<std::string> {
 protected:
  test::TemporaryDirectory directory_;
};

TEST_P(ExportFixtures, SameBytesAsRecorded) {
  fs::path sample = fs::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom" / GetParam();
  fs::create_directories(directory_.path() / "files");
  storage::FamilyRepository repository(storage::open_database(directory_.path() / "arborel.sqlite3"));
  storage::FileStore files(directory_.path() / "files");
  std::ifstream input(sample, std::ios::binary);
  importers::gedcom::import_gedcom_file(input, repository, files, sample.stem().string());

  const char* write_to = std::getenv("ARBOREL_WRITE_EXPORT_DIGESTS");
  auto recorded = recorded_digests();
  // One import serves all the variants, so an export that changed the repository would show up in
  // those after it.
  for (const auto& variant : VARIANTS) {
    ExportOptions options;
    options.living = variant.living;
    options.presumed_living_from = variant.presumed_living_from;
    if (variant.with_media) options.media_directory = std::string(DEFAULT_MEDIA_DIRECTORY);
    auto exported = export_gedcom(repository, "Fixture", options, MOMENT);
    std::string digest = std::to_string(exported.text.size()) + " " + sha256(exported.text);
    for (const auto& medium : exported.media) {
      // The media are added in export order, so a change of order alters the digest as much as a
      // changed path or content does.
      digest += " " + sha256(medium.archive_path + "\n" + file_bytes(files.path_of(medium.file_name)));
    }
    // The same function names the test instances, so a key starts with the name seen in the test
    // output. The index 0 only fills the parameter info.
    std::string key = samples::sample_test_name({GetParam(), 0}) + "/" + variant.name;
    if (write_to) {
      // Lines are appended because each sample runs as its own test. Start from a new file: after
      // a second recording the reader would still take the older line of each key.
      std::ofstream(write_to, std::ios::app) << key << " " << digest << "\n";
      continue;
    }
    auto expected = recorded.find(key);
    // A missing key ends the test for this sample, while a differing digest below lets the
    // remaining variants be compared.
    ASSERT_NE(expected, recorded.end()) << key;
    if (expected->second != digest) {
      // The key is cut at its slash, which would otherwise name a subdirectory. The text is kept
      // outside directory_, for comparison after the run.
      fs::path kept =
          fs::temp_directory_path() / ("arborel-export-" + key.substr(0, key.find('/')) + "-" + variant.name + ".ged");
      std::ofstream(kept, std::ios::binary) << exported.text;
      ADD_FAILURE() << key << ": the export differs from the recorded one; written to " << kept;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SampleFiles, ExportFixtures, samples::sample_files(), samples::sample_test_name);

}  // namespace
}  // namespace arborel::exporters::gedcom
