#include "arborel/exporters/gedcom/gedcom_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/repository_fixture.hpp"

namespace arborel::exporters::gedcom {
namespace {

using domain::Gender;
using domain::LifeEvent;
using domain::PartialDate;
using domain::Person;
using domain::VitalStatus;
using storage::ExternalReference;
using storage::ImportedFile;
using storage::ImportedRecords;
using storage::KeptGedcomRecord;
using Lines = std::vector<std::string>;

const ExportMoment MOMENT{2026, 1, 5, 9, 3, 7};

Lines lines_of(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the text ends with CR LF";
  return lines;
}

bool has_line(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GedcomExportTest : public storage::RepositoryTest {
 protected:
  GedcomExport exported(ExportOptions options = {}) {
    return export_gedcom(repository_, "Famille Dupont", options, MOMENT);
  }
};

TEST_F(GedcomExportTest, EmptyProfileHeaderSubmitterKeptRecordsTrailer) {
  repository_.import_records(
      ImportedRecords{.gedcom_records = {KeptGedcomRecord{"@S1@", "SOUR", "0 @S1@ SOUR\n1 TITL Registre"},
                                         KeptGedcomRecord{std::nullopt, "NOTE", "0 NOTE libre"}}});
  auto result = exported();
  EXPECT_EQ(lines_of(result.text),
            (Lines{"0 HEAD", "1 SOUR ARBOREL", "2 NAME Arborel", "2 DATA Famille Dupont", "1 DATE 05 JAN 2026",
                   "2 TIME 09:03:07", "1 SUBM @SUBM_ARBOREL@", "1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED",
                   "1 CHAR UTF-8", "0 @SUBM_ARBOREL@ SUBM", "1 NAME Famille Dupont", "0 @S1@ SOUR", "1 TITL Registre",
                   "0 NOTE libre", "0 TRLR"}));
  EXPECT_TRUE(result.media.empty());
  EXPECT_EQ(result.masked, 0);
  EXPECT_EQ(result.excluded, 0);

  ExportOptions masking;
  masking.living = LivingPolicy::MASK;
  EXPECT_FALSE(has_line(lines_of(exported(masking).text), "0 @S1@ SOUR"));
}

TEST_F(GedcomExportTest, LivingPoliciesMaskOrLeaveOut) {
  added("Jean", "Dupont", {.vital_status = VitalStatus::DECEASED});
  Person living = added("Zoé", "Dupont",
                        {.gender = Gender::FEMALE,
                         .vital_status = VitalStatus::LIVING,
                         .birth = LifeEvent({.date = PartialDate(1990), .place = "Lyon"})});
  repository_.add_event(domain::PersonEvent({.person_identifier = living.identifier(), .date = PartialDate(2010)}));

  auto included = lines_of(exported().text);
  EXPECT_TRUE(has_line(included, "1 NAME Zoé /Dupont/"));
  EXPECT_TRUE(has_line(included, "2 DATE 2010"));

  ExportOptions excluding;
  excluding.living = LivingPolicy::EXCLUDE;
  auto without = exported(excluding);
  EXPECT_EQ(without.excluded, 1);
  EXPECT_FALSE(has_line(lines_of(without.text), "1 NAME Zoé /Dupont/"));
  EXPECT_TRUE(has_line(lines_of(without.text), "0 @I1@ INDI"));

  ExportOptions masking;
  masking.living = LivingPolicy::MASK;
  auto masked = exported(masking);
  EXPECT_EQ(masked.masked, 1);
  auto lines = lines_of(masked.text);
  EXPECT_TRUE(has_line(lines, "1 NAME Vivante /Dupont/"));
  EXPECT_FALSE(has_line(lines, "2 DATE 2010"));
  EXPECT_FALSE(has_line(lines, "2 PLAC Lyon"));
}

TEST_F(GedcomExportTest, MediaListedInTheOrderOfTheText) {
  Person jean = added("Jean", "Dupont", {.photo_file_name = "p1.jpg"});
  repository_.add_document(domain::Document({.identifier = generate_identifier(),
                                             .person_identifier = jean.identifier(),
                                             .title = "Acte",
                                             .file_name = "a1.pdf"}));
  EXPECT_TRUE(exported().media.empty());
  ExportOptions options;
  options.media_directory = std::string(DEFAULT_MEDIA_DIRECTORY);
  auto result = exported(options);
  EXPECT_EQ(result.media, (std::vector<MediaFile>{{"medias/I1 Jean Dupont/Photo.jpg", "p1.jpg"},
                                                  {"medias/I1 Jean Dupont/Acte.pdf", "a1.pdf"}}));
  EXPECT_TRUE(has_line(lines_of(result.text), "2 FILE medias/I1 Jean Dupont/Acte.pdf"));
}

// A repository record reached only through another kept record is written
// too: leaving it out would leave the other one pointing at nothing.
TEST_F(GedcomExportTest, KeptRecordsReachedThroughOthersAreKept) {
  Person jean =
      person("Jean", "Dupont", {.vital_status = VitalStatus::DECEASED, .gedcom_extra = {{"", "0 SOUR @S1@"}}});
  repository_.import_records(
      ImportedRecords{.persons = {jean},
                      .gedcom_records = {KeptGedcomRecord{"@S1@", "SOUR", "0 @S1@ SOUR\n1 REPO @R1@"},
                                         KeptGedcomRecord{"@R1@", "REPO", "0 @R1@ REPO\n1 NAME Archives"},
                                         KeptGedcomRecord{"@N1@", "NOTE", "0 @N1@ NOTE seule"}}});
  ExportOptions masking;
  masking.living = LivingPolicy::MASK;
  auto lines = lines_of(exported(masking).text);
  EXPECT_TRUE(has_line(lines, "0 @S1@ SOUR"));
  EXPECT_TRUE(has_line(lines, "0 @R1@ REPO"));
  EXPECT_FALSE(has_line(lines, "0 @N1@ NOTE seule"));
}

// Two imported files each kept a source @S1@: the second takes a new
// reference, and the person of that file points to its own source.
TEST_F(GedcomExportTest, KeptRecordsOfTwoFilesNeverShareAReference) {
  auto import = [&](const std::string& source, const std::string& title) {
    Person someone = person(title, "X", {.gedcom_extra = {{"", "0 SOUR @S1@"}}});
    repository_.import_records(
        ImportedRecords{.persons = {someone},
                        .references = {ExternalReference{someone.identifier(), source, "@I1@"}},
                        .imported_file = ImportedFile{source + "-hash", source},
                        .gedcom_records = {KeptGedcomRecord{"@S1@", "SOUR", "0 @S1@ SOUR\n1 TITL " + title}}});
    return someone;
  };
  import("a.ged@111", "Premier");
  import("b.ged@222", "Second");
  auto lines = lines_of(exported().text);
  auto count = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("0 @") && line.find(" SOUR") != std::string::npos;
  });
  EXPECT_EQ(count, 2);
  auto record_of = [&](const std::string& title) {
    auto found = std::find(lines.begin(), lines.end(), "1 TITL " + title);
    return *(found - 1);
  };
  EXPECT_EQ(record_of("Premier"), "0 @S1@ SOUR");
  EXPECT_EQ(record_of("Second"), "0 @K1@ SOUR");
  // Each person's own kept line follows its file's source.
  auto person_source = [&](const std::string& name) {
    auto found = std::find(lines.begin(), lines.end(), "1 NAME " + name + " /X/");
    return *std::find_if(found, lines.end(), [](const std::string& line) { return line.starts_with("1 SOUR @"); });
  };
  EXPECT_EQ(person_source("Premier"), "1 SOUR @S1@");
  EXPECT_EQ(person_source("Second"), "1 SOUR @K1@");
}

TEST_F(GedcomExportTest, InvalidUtf8StoredByAnotherProgramNeverReachesTheFile) {
  Person jean = added("Jean", "Dupont");
  connection().execute("UPDATE persons SET last_name = CAST(X'4475706FFF6E74' AS TEXT)");
  auto text = exported().text;
  EXPECT_NE(text.find("1 NAME Jean /Dupo\xEF\xBF\xBDnt/"), std::string::npos);
}

}  // namespace
}  // namespace arborel::exporters::gedcom
