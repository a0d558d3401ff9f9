/*
 * Checks the import of GEDCOM files that arrive alone or inside a zip archive, together with the
 * media the archive holds. The lower steps come first: normalizing a path, reading the zip
 * directory, choosing the GEDCOM entry and finding a media file through ZipMediaSource, which
 * depends on the place of that entry. ArchiveTest then runs whole imports into a repository and a
 * folder of files, which have to agree afterwards: a refused or failed import leaves neither rows
 * nor stored files behind. make_zip builds the archives in memory and can make an entry's header
 * disagree with its data.
 */
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "importers/import_fixture.hpp"
#include "importers/zip_maker.hpp"
#include "support/error_messages.hpp"
#include "support/test_images.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::MAXIMUM_GEDCOM_BYTES;
namespace {

using arborel::test::make_zip;
using arborel::test::ZipItem;

// The smallest tree that gives one person, for the cases where the archive around it is what
// matters.
const std::string SMALL_TREE = gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Dupont/", "0 TRLR"});

TEST(NormalizeArchivePath, KeepsCaseAndClimbingParts) {
  struct Case {
    const char* fault;
    std::string path;
    std::string normalized;
  };
  const std::vector<Case> cases{
      {"windows_relative", "  .\\medias\\Photo.JPG ", "medias/Photo.JPG"},
      {"file_url_any_case", "FILE:///C:/Documents/photo.jpg", "C:/Documents/photo.jpg"},
      {"empty_and_dot_parts", "//a//./b/", "a/b"},
      {"dot_slash", "./", ""},
      {"climbing_kept", "../medias/x.jpg", "../medias/x.jpg"},
  };
  for (const auto& [fault, path, normalized] : cases) EXPECT_EQ(normalize_archive_path(path), normalized) << fault;
}

// The entry with the fewest folders above it wins, whatever its place in the archive; two at the
// same least depth are refused rather than guessed between. Names in __MACOSX or starting with a
// dot do not count, but a hidden folder above a plain name does no harm. The refusal lists names
// by code point, so the capital of Base.ged comes before arbre.ged.
TEST(GedcomEntry, ChoosesTheOneShallowestGedcomFile) {
  struct Case {
    const char* fault;
    std::vector<std::string> names;
    std::string chosen_or_refusal;
  };
  const std::vector<Case> cases{
      {"shallowest_wins", {"export/anciens/arbre2.ged", "export/arbre.ged"}, "export/arbre.ged"},
      {"upper_case_suffix", {"ARBRE.GED", "sous/x.ged"}, "ARBRE.GED"},
      {"gedcom_suffix_any_case", {"arbre.Gedcom", "arbre.ged.bak"}, "arbre.Gedcom"},
      {"hidden_folder_allowed", {".cache/arbre.ged"}, ".cache/arbre.ged"},
      {"trailing_blank_disqualifies", {"arbre.ged ", "b/a.ged"}, "b/a.ged"},
      {"two_at_root_sorted_by_code_point",
       {"arbre.ged", "Base.ged"},
       "Cette archive contient plusieurs fichiers GEDCOM (Base.ged, arbre.ged) : gardez-en un seul."},
      {"mac_and_hidden_only",
       {"__MACOSX/._arbre.ged", ".arbre.ged", "a/.arbre.ged"},
       "Cette archive ne contient aucun fichier GEDCOM (.ged)."},
      {"directory_is_no_candidate", {"arbre.ged/", "x.txt"}, "Cette archive ne contient aucun fichier GEDCOM (.ged)."},
  };
  for (const auto& [fault, names, expected] : cases) {
    std::vector<ZipItem> items;
    items.reserve(names.size());
    // A name that ends with a slash stands for a folder in a zip, so it gets no content.
    for (const auto& name : names) items.push_back({name, name.ends_with("/") ? "" : "x"});
    std::istringstream stream(make_zip(items));
    ZipReader archive(stream);
    // Holds either the chosen name or the text of the refusal, so one expected string serves both
    // outcomes.
    std::string result;
    try {
      result = gedcom_entry(archive).name;
    } catch (const DomainError& error) {
      result = error.what();
    }
    EXPECT_EQ(result, expected) << fault;
  }
}

TEST(ZipReader, DecodesNamesAndRefusesWhatIsNoArchive) {
  // The third field says whether the name is flagged as UTF-8. Without the flag, byte 0x82 is read
  // in the old DOS code page, where it is é; with it, the two bytes C3 A9 are.
  std::istringstream stream(make_zip({{"caf\x82.ged", "x", false}, {"b\xC3\xA9.txt", "y", true}}));
  ZipReader archive(stream);
  ASSERT_EQ(archive.entries().size(), 2u);
  EXPECT_EQ(archive.entries()[0].name, "café.ged");
  EXPECT_EQ(archive.entries()[1].name, "bé.txt");

  std::string whole = make_zip({{"a.ged", SMALL_TREE}});
  const std::vector<test::RefusalCase> cases{
      {"plain_text",
       [] {
         std::istringstream s("0 HEAD\n");
         ZipReader r(s);
       },
       "Archive .zip illisible."},
      {"directory_cut_short",
       [&] {
         std::string cut = whole;
         // The end record of a zip without a comment takes 22 bytes. Erasing 8 bytes from 30
         // before the end thus removes the tail of the directory just in front of it and leaves
         // the end record whole, but describing a directory that is no longer complete.
         cut.erase(cut.size() - 30, 8);
         std::istringstream s(cut);
         ZipReader r(s);
       },
       "Archive .zip illisible."},
      {"flagged_utf8_name_that_is_not",
       [] {
         std::istringstream s(make_zip({{"caf\xE9.ged", "x", true}}));
         ZipReader r(s);
       },
       "Archive .zip illisible."},
  };
  test::expect_refusals(cases);
}

class ArchiveTest : public ImportTest {
 protected:
  std::string person_photo() {
    auto persons = repository_.all_persons();
    return persons.empty() || !persons[0].photo_file_name() ? "" : *persons[0].photo_file_name();
  }
};

TEST_F(ArchiveTest, RefusalsOfTheFileEntry) {
  // The text ends inside a NOTE value, so padding it with letters brings the file to an exact size
  // without adding a record.
  std::string big_gedcom = "0 HEAD\n0 @I1@ INDI\n1 NOTE ";
  const std::vector<test::RefusalCase> cases{
      {"no_archive_given_to_archive_import",
       [&] {
         std::istringstream s(SMALL_TREE);
         import_gedcom_archive(s, repository_, files_, "x");
       },
       "Archive .zip illisible."},
      {"no_gedcom_entry",
       [&] {
         import_stream(make_zip({{"photo.jpg", "x"}}));
       },
       "Cette archive ne contient aucun fichier GEDCOM (.ged)."},
      {"gedcom_entry_declared_too_large",
       [&] {
         // The fourth field is the size that the header declares, here one byte above 50 times
         // 1048576. The real content is tiny, so the refusal has to come from the declared size.
         import_stream(make_zip({{"a.ged", SMALL_TREE, true, 52428801}}));
       },
       "Fichier GEDCOM trop volumineux (maximum 50 Mo)."},
      {"gedcom_entry_damaged",
       [&] {
         // A declared size of -1 leaves the true one in place, and the last flag damages the
         // entry, which gives a different message from the one for size.
         import_stream(make_zip({{"a.ged", SMALL_TREE, true, -1, true}}));
       },
       "Fichier GEDCOM illisible dans l'archive .zip (données endommagées)."},
      {"plain_file_one_byte_too_large",
       [&] { import_stream(big_gedcom + std::string(MAXIMUM_GEDCOM_BYTES + 1 - big_gedcom.size(), 'n')); },
       "Fichier GEDCOM trop volumineux (maximum 50 Mo)."},
  };
  test::expect_refusals(cases);
  EXPECT_TRUE(repository_.all_persons().empty());
  // Exactly the limit is accepted.
  EXPECT_EQ(import_stream(big_gedcom + std::string(MAXIMUM_GEDCOM_BYTES - big_gedcom.size(), 'n')).persons, 1);
}

// Given "televerse", a name without a .zip suffix, the stream is still recognized as an archive.
// The source takes the name of the GEDCOM entry, without its folder and without its last suffix:
// "mon.arbre.gedcom" gives "mon.arbre".
TEST_F(ArchiveTest, ArchiveIsKnownByItsContentAndNamesTheSourceAfterItsEntry) {
  auto report = import_stream(make_zip({{"export/Arbre.GED", SMALL_TREE}}), "televerse");
  EXPECT_EQ(report.source, "Arbre");
  EXPECT_EQ(report.persons, 1);
  auto dotted = import_stream(make_zip({{"mon.arbre.gedcom", SMALL_TREE + "0 NOTE x\n"}}), "televerse");
  EXPECT_EQ(dotted.source, "mon.arbre");
}

TEST(ZipMediaSource, FindsMediaByRelativePathRootOrUniqueName) {
  std::istringstream stream(make_zip({{"export/arbre.ged", "x"},
                                      {"export/medias/photo.jpg", "1"},
                                      {"medias/photo.jpg", "2"},
                                      {"autres/doc.pdf", "3"},
                                      {"dup.txt", "first"},
                                      {"dup.txt", "second"},
                                      {"a/same.png", "4"},
                                      {"b/SAME.png", "5"}}));
  ZipReader archive(stream);
  // The second argument is the GEDCOM entry: paths are tried from its folder, export, before the
  // root of the archive. This is why medias/photo.jpg gives "1" and not the "2" that lies under
  // the same path at the root.
  ZipMediaSource media(archive, "export/arbre.ged");
  struct Case {
    const char* fault;
    std::string path;
    std::string content;  // "<absent>" when nothing is found
  };
  // After the folder and the root, the bare file name is tried, in any case, and counts when one
  // path bears it: Doc.PDF finds autres/doc.pdf, while same.png has two candidates and gives
  // nothing. Two entries with the very same path are no such conflict, as the later one replaces
  // the first. From export, ../medias/photo.jpg would lead to an entry that exists, and is still
  // refused.
  const std::vector<Case> cases{
      {"relative_to_gedcom_folder", "medias/photo.jpg", "1"},
      {"windows_separators_any_case", "MEDIAS\\PHOTO.JPG", "1"},
      {"from_archive_root", "autres/doc.pdf", "3"},
      {"absolute_path_by_unique_name", "file:///C:/Documents/Doc.PDF", "3"},
      {"name_born_by_two_files", "C:/x/same.png", "<absent>"},
      {"climbing_refused", "../medias/photo.jpg", "<absent>"},
      {"empty", "", "<absent>"},
      {"dot_slash", "./", "<absent>"},
      {"later_duplicate_wins", "dup.txt", "second"},
      {"missing", "nowhere.jpg", "<absent>"},
  };
  for (const auto& [fault, path, content] : cases) {
    auto read = media.read(path, 100);
    EXPECT_EQ(read.value_or("<absent>"), content) << fault;
  }
}

// The limit is inclusive: 6 bytes pass with a limit of 6 and fail with 5. It is held against the
// declared size too, since big.jpg has 6 bytes but declares 11 and is refused at 10. Messages give
// the limit in whole megabytes, which turns 10 bytes into 0. An empty file is found and gives an
// empty string, which is not the same as nothing found.
TEST(ZipMediaSource, ReadsWithinTheLimit) {
  std::istringstream stream(make_zip({{"a.ged", "x"},
                                      {"big.jpg", "123456", true, 11},
                                      {"empty.txt", ""},
                                      {"bad.txt", "abc", true, -1, true},
                                      {"ok.jpg", "123456"},
                                      {"huge.jpg", "x", true, 10485761}}));
  ZipReader archive(stream);
  ZipMediaSource media(archive, "a.ged");
  EXPECT_EQ(test::refusal_of([&] { media.read("huge.jpg", 10485760); }), "fichier trop volumineux (maximum 10 Mo)");
  EXPECT_EQ(test::refusal_of([&] { media.read("big.jpg", 10); }), "fichier trop volumineux (maximum 0 Mo)");
  EXPECT_EQ(test::refusal_of([&] { media.read("ok.jpg", 5); }), "fichier trop volumineux (maximum 0 Mo)");
  EXPECT_EQ(media.read("ok.jpg", 6), std::optional<std::string>("123456"));
  EXPECT_EQ(test::refusal_of([&] { media.read("ok.jpg", 10485759); }), test::ACCEPTED);
  EXPECT_EQ(media.read("empty.txt", 10), std::optional<std::string>(""));
  EXPECT_EQ(test::refusal_of([&] { media.read("bad.txt", 10); }), "fichier endommagé dans l'archive");
}

TEST_F(ArchiveTest, PhotoAndDocumentsFromTheArchive) {
  std::string jpeg = arborel::test::make_jpeg(8, 8, false);
  // Jean has a photo, marked as such by MEDI, and a document reached through the record @O1@. Anne
  // has a file missing from the archive, a preferred photo that is no image, and a document
  // without a suffix. The two entries scans/Acte.PDF and scans/acte must not be taken for each
  // other.
  std::string tree = gedcom({"0 HEAD",
                             "0 @I1@ INDI",
                             "1 NAME Jean /Dupont/",
                             "1 OBJE",
                             "2 FILE photos/portrait.png",
                             "3 FORM png",
                             "4 MEDI photo",
                             "1 OBJE @O1@",
                             "0 @I2@ INDI",
                             "1 NAME Anne /Roux/",
                             "1 OBJE",
                             "2 FILE absent.pdf",
                             "1 OBJE",
                             "2 FILE x.jpg",
                             "2 _PRIM Y",
                             "1 OBJE",
                             "2 FILE scans/acte",
                             "0 @O1@ OBJE",
                             "1 FILE scans/Acte.PDF",
                             "1 NOTE Première",
                             "1 NOTE @N1@",
                             "1 NOTE Seconde",
                             "0 TRLR"});
  auto report = import_stream(make_zip({{"arbre.ged", tree},
                                        {"photos/portrait.png", jpeg},
                                        {"scans/Acte.PDF", "%PDF-1.4"},
                                        {"x.jpg", "not an image"},
                                        {"scans/acte", "sans extension"}}));
  // The three stored files are Jean's photo and one document for each person. The missing file has
  // a count of its own, and the false image is warned about without becoming a document.
  EXPECT_EQ(report.media, 3);
  EXPECT_EQ(report.missing_media, 1);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "Anne Roux (@I2@), fichier absent.pdf absent de l'archive",
                "Anne Roux (@I2@), fichier x.jpg ignoré : ce n'est pas une image JPEG, PNG, WebP ou GIF lisible"}));
  // Characters from the 33rd on are compared, because the first 32 of a stored name change from
  // run to run; what remains is the suffix, empty for the file that had none. The description
  // joins the two notes written in place with a line break and leaves out the pointer @N1@, which
  // leads to no record.
  EXPECT_EQ(rows("SELECT p.first_name, d.title, d.media_type, coalesce(d.description, 'NULL'), "
                 "substr(d.file_name, 33) FROM documents d JOIN persons p ON p.identifier = d.person_identifier "
                 "ORDER BY d.rowid"),
            (std::vector<std::string>{"Jean|Acte|application/pdf|Première\nSeconde|.pdf",
                                      "Anne|acte|application/octet-stream|NULL|"}));
  std::string photo;
  for (const auto& person : repository_.all_persons()) {
    if (person.first_name() == "Jean") photo = person.photo_file_name().value_or("");
  }
  // A JPEG named .png is stored as what it is.
  EXPECT_TRUE(photo.ends_with(".jpg")) << photo;
  EXPECT_EQ(stored_files().size(), 3u);
}

// A media entry whose data does not match its header is not stored, as a
// photo or as a document: its file is warned about like any refused file.
TEST_F(ArchiveTest, MediaEntryWhoseDataBelieItsHeaderIsNotStored) {
  std::string jpeg = arborel::test::make_jpeg(8, 8, false);
  // A megabyte of zeros deflates to about a kilobyte.
  std::string zeros(std::size_t{1} << 20, '\0');
  // path is what the tree asks for, and entry the zip item that answers to it. In the entry, the
  // fourth field is the declared size, the fifth spoils the checksum and the sixth deflates the
  // data.
  struct Case {
    const char* fault;
    std::string path;
    ZipItem entry;
  };
  // The headers err in both directions: data longer than declared, shorter, or of the right length
  // with a wrong checksum. The photo declares exactly the size of the JPEG at its start, so a
  // reader that stopped there would get a complete image and notice nothing. Likewise the stored
  // entry declares 8 of its 20 bytes, which is just "%PDF-1.4".
  const std::vector<Case> cases{
      {"deflated_data_far_longer_than_declared", "acte.pdf", {"acte.pdf", "%PDF" + zeros, true, 1000, false, true}},
      {"photo_longer_than_declared",
       "portrait.jpg",
       {"portrait.jpg", jpeg + zeros, true, static_cast<std::int64_t>(jpeg.size()), false, true}},
      {"deflated_data_shorter_than_declared", "acte.pdf", {"acte.pdf", "%PDF-1.4", true, 1000, false, true}},
      {"deflated_data_with_a_wrong_checksum", "acte.pdf", {"acte.pdf", "%PDF-1.4", true, -1, true, true}},
      {"stored_data_longer_than_declared", "acte.pdf", {"acte.pdf", "%PDF-1.4 et la suite", true, 8}},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory directory;
    storage::FamilyRepository repository(storage::open_database(directory.path() / "a.sqlite3"));
    std::filesystem::create_directories(directory.path() / "files");
    storage::FileStore files(directory.path() / "files");
    std::string tree =
        gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Dupont/", "1 OBJE", "2 FILE " + c.path, "2 _PRIM Y", "0 TRLR"});
    std::istringstream stream(make_zip({{"arbre.ged", tree}, c.entry}));
    auto report = import_gedcom_file(stream, repository, files, "x");
    EXPECT_EQ(report.media, 0) << c.fault;
    EXPECT_EQ(report.warnings, std::vector<std::string>{"Jean Dupont (@I1@), fichier " + c.path +
                                                        " ignoré : fichier endommagé dans l'archive"})
        << c.fault;
    // The folder itself is checked, as a file written before the mismatch was noticed would be
    // left there without a row to point at it.
    EXPECT_TRUE(std::filesystem::is_empty(files.directory())) << c.fault;
    auto persons = repository.all_persons();
    ASSERT_EQ(persons.size(), 1u) << c.fault;
    EXPECT_FALSE(persons[0].photo_file_name()) << c.fault;
  }
  // The same entries telling the truth are stored.
  auto report = import_stream(make_zip({{"arbre.ged", gedcom({"0 HEAD", "0 @I1@ INDI", "1 OBJE", "2 FILE acte.pdf"})},
                                        {"acte.pdf", "%PDF" + zeros, true, -1, false, true}}));
  EXPECT_EQ(report.media, 1);
  EXPECT_EQ(report.warnings, std::vector<std::string>{});
}

// Five persons name the same entry, and each use is stored as a file of its own, so the limits
// count uses and not entries. With at most 3 files the fourth use is refused; with 2500 bytes the
// third is, as three copies of 1000 bytes make 3000. A limit of 5 files lets all five through, so
// reaching it is allowed.
TEST_F(ArchiveTest, OneEntryNamedThousandsOfTimesIsBoundedAndLeavesNothing) {
  std::vector<std::string> lines{"0 HEAD"};
  for (int index = 1; index <= 5; ++index) {
    lines.push_back("0 @I" + std::to_string(index) + "@ INDI");
    lines.push_back("1 OBJE");
    lines.push_back("2 FILE big.pdf");
  }
  std::string archive = make_zip({{"arbre.ged", gedcom(lines)}, {"big.pdf", std::string(1000, 'b')}});
  // MediaLimits sets one bound here and leaves the other at its default, which the message shows:
  // 4096 Mo in this call, 10000 files in the next.
  EXPECT_EQ(test::refusal_of([&] { import_stream(archive, "x", MediaLimits{.maximum_files = 3}); }),
            "Les médias de cette archive dépassent ce qu'un import peut stocker (au plus 3 fichiers et 4096 Mo).");
  EXPECT_EQ(test::refusal_of([&] { import_stream(archive, "x", MediaLimits{.maximum_bytes = 2500}); }),
            "Les médias de cette archive dépassent ce qu'un import peut stocker (au plus 10000 fichiers et 0 Mo).");
  // The copies stored before the limit was reached are taken back, and the persons are not written
  // either: the refusal covers the whole import.
  EXPECT_TRUE(stored_files().empty());
  EXPECT_TRUE(repository_.all_persons().empty());
  EXPECT_EQ(import_stream(archive, "x", MediaLimits{.maximum_files = 5}).media, 5);
}

// A write that fails after the media were stored leaves the profile and its
// folder of files exactly as they were.
TEST_F(ArchiveTest, FailedWriteLeavesProfileAndFilesAsBefore) {
  import_text(gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Déjà /Là/"}));
  std::string before = rows("SELECT count(*) FROM persons").at(0);
  {
    // A second connection to the fixture's database plants the trigger. The block ends its life
    // before the import starts, so it holds nothing open on the file by then.
    storage::Connection connection = storage::open_database(directory_.path() / "arborel.sqlite3");
    // The trigger makes the first insert into documents fail, at a point where the media files are
    // already in the folder. It stands in for a database error that cannot be foreseen from the
    // archive.
    connection.execute_script(
        "CREATE TRIGGER refuse_documents BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'panne'); END");
  }
  std::string archive =
      make_zip({{"arbre.ged", gedcom({"0 HEAD", "0 @I1@ INDI", "1 OBJE", "2 FILE a.pdf", "1 OBJE", "2 FILE b.pdf"})},
                {"a.pdf", "a"},
                {"b.pdf", "b"}});
  EXPECT_THROW(import_stream(archive), std::exception);
  EXPECT_TRUE(stored_files().empty());
  EXPECT_EQ(rows("SELECT count(*) FROM persons").at(0), before);
  // The one row is that of the first import; the failed one leaves no trace here either.
  EXPECT_EQ(rows("SELECT count(*) FROM imports").at(0), "1");
}

}  // namespace
}  // namespace arborel::importers::gedcom
