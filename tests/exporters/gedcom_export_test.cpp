/*
 * Runs whole exports from a repository and checks the GEDCOM text, the media list and the counts
 * of masked and excluded persons. Most tests store a few records, export them at a fixed moment,
 * cut the text into lines and look for exact lines. Others compare two ways of reading the same
 * tree, change the data between the plan of a stream and its reading, or import an exported file
 * again to see that nothing was lost. Some write to the database directly with SQL, to store
 * values that the repository's own calls are not used for here.
 */
#include "arborel/exporters/gedcom/gedcom_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "arborel/importers/gedcom/gedcom_import.hpp"
#include "arborel/storage/database.hpp"
#include "storage/repository_fixture.hpp"
#include "support/synthetic_tree.hpp"
#include "support/temporary_directory.hpp"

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

// The moment is fixed so that the header can be compared word for word; its one-digit day, hour,
// minute and second also show the zeros added in "05 JAN 2026" and "09:03:07".
const ExportMoment MOMENT{2026, 1, 5, 9, 3, 7};

// Only CR LF ends a line here, so a lone LF would stay inside one and make the comparison fail.
// After the last separator, start must equal the size of the text: an unfinished last line is
// reported instead of being dropped in silence.
Lines lines_of(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the text ends with CR LF";
  return lines;
}

// The whole line is compared, level number included, so a fact written at the wrong depth isn't
// found.
bool has_line(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GedcomExportTest : public storage::RepositoryTest {
 protected:
  GedcomExport exported(const ExportOptions& options = {}) {
    return export_gedcom(repository_, "Famille Dupont", options, MOMENT);
  }
};

TEST_F(GedcomExportTest, EmptyProfileHeaderSubmitterKeptRecordsTrailer) {
  repository_.import_records(
      ImportedRecords{.gedcom_records = {KeptGedcomRecord{"@S1@", "SOUR", "0 @S1@ SOUR\n1 TITL Registre"},
                                         KeptGedcomRecord{std::nullopt, "NOTE", "0 NOTE libre"}}});
  auto result = exported();
  // The full text is compared because order matters here: the header points to the submitter,
  // whose record follows it, then come the kept records in the order they were stored, with or
  // without a reference of their own, and the trailer closes the file.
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
  // Under masking, a kept record that no exported person leads to is left out, since its text
  // could speak of someone living. Nobody is stored here, so the source has no one to hold it.
  EXPECT_FALSE(has_line(lines_of(exported(masking).text), "0 @S1@ SOUR"));
}

TEST_F(GedcomExportTest, LivingPoliciesMaskOrLeaveOut) {
  added("Jean", "Dupont", {.vital_status = VitalStatus::DECEASED});
  Person living = added("Zoé", "Dupont",
                        {.gender = Gender::FEMALE,
                         .vital_status = VitalStatus::LIVING,
                         .birth = LifeEvent({.date = PartialDate(1990), .place = "Lyon"})});
  repository_.add_event(domain::PersonEvent({.person_identifier = living.identifier(), .date = PartialDate(2010)}));

  // The plain export shows the lines that the two policies must remove. Without it, a line
  // misspelt in this test would make the checks for absence below pass for nothing.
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
  // The event's date and the place of birth go with the name: a masked person keeps a record in
  // the file, but the facts that would identify her are not in it.
  EXPECT_FALSE(has_line(lines, "2 DATE 2010"));
  EXPECT_FALSE(has_line(lines, "2 PLAC Lyon"));
}

// Each piece of a streamed export is read in its own state: a person
// deleted once the export is planned is left out, even when a person added
// since holds its row, and a union deleted meanwhile leaves its partners a
// family without its facts.
TEST_F(GedcomExportTest, StreamLeavesOutWhatIsDeletedAfterItsPlan) {
  Person jean = added("Jean", "Dupont");
  Person marie = added("Marie", "Dupont", {.gender = Gender::FEMALE});
  auto union_ = repository_.add_union(domain::Union({.first_partner_identifier = jean.identifier(),
                                                     .second_partner_identifier = marie.identifier(),
                                                     .kind = domain::UnionKind::MARRIAGE,
                                                     .start = LifeEvent({.date = PartialDate(1900)})}));
  Person last = added("Paul", "Zola");
  // The constructor makes the plan, and the records are read later, by next(). The three changes
  // below fall between the two: Paul is planned and then deleted, Pierre is stored too late to be
  // planned, and the union loses its row while its family is already planned.
  GedcomExportStream stream(repository_, "Famille Dupont", {}, MOMENT);
  repository_.delete_person(last.identifier());
  added("Pierre", "Durand");
  repository_.remove_union(union_.identifier());

  std::string text;
  while (auto piece = stream.next()) text += *piece;
  auto lines = lines_of(text);
  EXPECT_TRUE(has_line(lines, "1 NAME Jean /Dupont/"));
  EXPECT_TRUE(has_line(lines, "1 NAME Marie /Dupont/"));
  EXPECT_FALSE(has_line(lines, "1 NAME Paul /Zola/"));
  EXPECT_FALSE(has_line(lines, "1 NAME Pierre /Durand/"));
  // The family outlives its union, so Jean's link to it still leads somewhere; what goes is the
  // marriage and its date, which were read from the deleted row.
  EXPECT_TRUE(has_line(lines, "1 HUSB @I1@"));
  EXPECT_FALSE(has_line(lines, "1 MARR"));
  EXPECT_FALSE(has_line(lines, "2 DATE 1900"));
}

// A profile file gives the export readers of its own: the tree is walked in
// parts and its records read in the order of their rows, several steps of
// them, on threads, then put back in the file's order. A profile held in
// memory gives none: everything is read in turn under the lock, in the
// file's order. Both give the same text, under each policy.
TEST(GedcomExportReaders, ReadInPartsOnThreadsItIsTheTextReadInTurn) {
  test::TemporaryDirectory directory;
  auto tree = bench::generate_synthetic_tree({.persons = 20000, .seed = 11});
  // One person in ten, 2,000 of the 20,000 asked for, is declared living with an empty death, so
  // masking and exclusion have many people to act on whatever the generated dates are.
  for (std::size_t index = 0; index < tree.persons.size(); index += 10) {
    tree.persons[index].set_death(LifeEvent());
    tree.persons[index].set_vital_status(VitalStatus::LIVING);
  }
  auto file = storage::open_database(directory.path() / "arborel.sqlite3");
  bench::write_synthetic_tree(file, tree);
  // Both databases receive the same tree, and a ":memory:" database in SQLite belongs to its one
  // connection, which is why this repository can't open further readers on it.
  auto memory = storage::open_database(":memory:");
  bench::write_synthetic_tree(memory, tree);
  storage::FamilyRepository on_file(std::move(file));
  storage::FamilyRepository in_memory(std::move(memory));
  for (auto living : {LivingPolicy::INCLUDE, LivingPolicy::MASK, LivingPolicy::EXCLUDE}) {
    ExportOptions options;
    options.living = living;
    options.presumed_living_from = 1930;
    auto from_file = export_gedcom(on_file, "Synthétique", options, MOMENT);
    auto from_memory = export_gedcom(in_memory, "Synthétique", options, MOMENT);
    EXPECT_GT(from_file.text.size(), std::size_t{3'000'000});  // several steps of persons
    // The two texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
    // failure, several megabytes each.
    EXPECT_TRUE(from_file.text == from_memory.text) << "policy " << static_cast<int>(living);
    EXPECT_EQ(from_file.masked, from_memory.masked);
    EXPECT_EQ(from_file.excluded, from_memory.excluded);
    if (living != LivingPolicy::INCLUDE) {
      // Two exports that masked or left out nobody would also be equal; this makes sure that the
      // policy did act. The counts are added since each policy fills its own.
      EXPECT_GT(from_file.masked + from_file.excluded, 100);
    }
  }
}

TEST_F(GedcomExportTest, MediaListedInTheOrderOfTheText) {
  Person jean = added("Jean", "Dupont", {.photo_file_name = "p1.jpg"});
  repository_.add_document(domain::Document({.identifier = generate_identifier(),
                                             .person_identifier = jean.identifier(),
                                             .title = "Acte",
                                             .file_name = "a1.pdf"}));
  // Without a media directory in the options no media is listed, although a photo and a document
  // are stored.
  EXPECT_TRUE(exported().media.empty());
  ExportOptions options;
  options.media_directory = std::string(DEFAULT_MEDIA_DIRECTORY);
  auto result = exported(options);
  // The photo comes before the document, as in the text. The folder of a person joins the
  // reference without its signs to the name, "I1 Jean Dupont", and the FILE line checked below
  // holds the same path as the list, so that a reader of the file finds the media.
  EXPECT_EQ(result.media, (std::vector<MediaFile>{{"medias/I1 Jean Dupont/Photo.jpg", "p1.jpg"},
                                                  {"medias/I1 Jean Dupont/Acte.pdf", "a1.pdf"}}));
  EXPECT_TRUE(has_line(lines_of(result.text), "2 FILE medias/I1 Jean Dupont/Acte.pdf"));
}

// A repository record reached only through another kept record is written
// too: leaving it out would leave the other one pointing at nothing.
TEST_F(GedcomExportTest, KeptRecordsReachedThroughOthersAreKept) {
  // Jean's own kept line leads to @S1@, whose record leads to @R1@; the second step is found by
  // following the kept records themselves. Nothing leads to @N1@, which shows that masking still
  // filters. Jean is deceased so that his kept line is not masked away.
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
  // Each call stands for one imported file: the source name appears in the file and in the
  // external reference of the person, which is how a person's "@S1@" can be tied to the right
  // file. The title also serves as the first name, so both can be looked up by the same word.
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
  // TITL is the first line under the source, so the line before it is the head of the record. An
  // absent title would give the last line of the file, which fails the comparison.
  auto record_of = [&](const std::string& title) {
    auto found = std::find(lines.begin(), lines.end(), "1 TITL " + title);
    return *(found - 1);
  };
  EXPECT_EQ(record_of("Premier"), "0 @S1@ SOUR");
  EXPECT_EQ(record_of("Second"), "0 @K1@ SOUR");
  // Each person's own kept line follows its file's source.
  auto person_source = [&](const std::string& name) {
    // The search starts at the person's NAME line and takes the first source pointer after it. The
    // person must have one, as the search does not stop at the end of the record.
    auto found = std::find(lines.begin(), lines.end(), "1 NAME " + name + " /X/");
    return *std::find_if(found, lines.end(), [](const std::string& line) { return line.starts_with("1 SOUR @"); });
  };
  EXPECT_EQ(person_source("Premier"), "1 SOUR @S1@");
  EXPECT_EQ(person_source("Second"), "1 SOUR @K1@");
}

TEST_F(GedcomExportTest, InvalidUtf8StoredByAnotherProgramNeverReachesTheFile) {
  Person jean = added("Jean", "Dupont");
  // SQLite's CAST makes text of the bytes without checking their encoding, and the byte FF can't
  // occur in UTF-8. The export puts U+FFFD, the bytes EF BF BD, in its place and keeps the letters
  // on either side.
  connection().execute("UPDATE persons SET last_name = CAST(X'4475706FFF6E74' AS TEXT)");
  auto text = exported().text;
  EXPECT_NE(text.find("1 NAME Jean /Dupo\xEF\xBF\xBDnt/"), std::string::npos);
}

// Two real imports whose files both use @S1@ and @I1@: the second file's
// source and person take new references, and every pointer of that file
// (a source of a person, an association) follows them.
TEST_F(GedcomExportTest, PointersOfAnImportFollowItsRenamedRecords) {
  importers::gedcom::import_gedcom(
      "0 HEAD\n1 SOUR LOGA\n2 DATA a\n0 @I1@ INDI\n1 NAME Alice /A/\n1 SOUR @S1@\n0 @S1@ SOUR\n1 TITL Registre A\n"
      "0 TRLR\n",
      repository_, "a");
  importers::gedcom::import_gedcom(
      "0 HEAD\n1 SOUR LOGB\n2 DATA b\n0 @I1@ INDI\n1 NAME Bernard /B/\n1 SOUR @S1@\n0 @I2@ INDI\n"
      "1 NAME Claire /B/\n1 ASSO @I1@\n2 RELA Parrain\n0 @S1@ SOUR\n1 TITL Registre B\n0 TRLR\n",
      repository_, "b");
  auto lines = lines_of(exported().text);
  // The lines of the record whose NAME line is `name`, from its INDI line.
  auto record = [&](const std::string& name) {
    // NAME directly follows INDI, so the record starts one line before the match and ends before
    // the next line of level 0, which is left out.
    auto found = std::find(lines.begin(), lines.end(), "1 NAME " + name);
    EXPECT_NE(found, lines.end()) << name;
    auto end = std::find_if(found, lines.end(), [](const std::string& line) { return line.starts_with("0 "); });
    return Lines(found - 1, end);
  };
  // The reference starts at position 2, after the level and a space, and runs to the next space:
  // in "0 @I1@ INDI" that space is at 6, so four characters are taken, "@I1@".
  auto head_reference = [](const Lines& record) { return record.front().substr(2, record.front().find(' ', 2) - 2); };
  auto source_record = [&](const std::string& title) {
    auto found = std::find(lines.begin(), lines.end(), "1 TITL " + title);
    EXPECT_NE(found, lines.end()) << title;
    return *(found - 1);
  };
  EXPECT_EQ(source_record("Registre A"), "0 @S1@ SOUR");
  EXPECT_EQ(source_record("Registre B"), "0 @K1@ SOUR");
  EXPECT_TRUE(has_line(record("Alice /A/"), "1 SOUR @S1@"));
  EXPECT_TRUE(has_line(record("Bernard /B/"), "1 SOUR @K1@"));
  // Bernard's new reference is read from the file instead of being fixed here. What counts is that
  // it differs from Alice's @I1@ and that Claire's association, written as @I1@ in the import, now
  // points to it.
  std::string bernard = head_reference(record("Bernard /B/"));
  EXPECT_NE(bernard, "@I1@");
  EXPECT_TRUE(has_line(record("Claire /B/"), "1 ASSO " + bernard));
}

// A birth (death) that the import deduced from a baptism (burial) comes
// back whole from the exported file, whatever was changed since.
struct DeducedCase {
  std::string name;
  // The change works on the repository as well as on the person read from it, and must store its
  // own result: the test reads the person again afterwards and ignores what was changed in memory
  // alone.
  std::function<void(storage::FamilyRepository&, Person&)> change;
};

TEST_F(GedcomExportTest, DeducedBirthAndDeathComeBackFromTheFile) {
  // The file has a baptism and a burial but no BIRT or DEAT, so the birth and death of the stored
  // person can come from nowhere else than those two events.
  const std::string file =
      "0 HEAD\n0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 BAPM\n2 DATE 12 MAR 1850\n2 PLAC Lyon\n1 BURI\n2 DATE 1920\n"
      "2 PLAC Bron\n0 TRLR\n";
  auto remove_event = [](domain::EventKind kind) {
    // The kind is captured by value because the returned function runs in the loop below, long
    // after this call has ended.
    return [kind](storage::FamilyRepository& repository, Person& person) {
      for (const auto& event : repository.list_events(person.identifier())) {
        if (event.kind() == kind) repository.remove_event(event.identifier());
      }
    };
  };
  // Each change after the first breaks the tie between a fact and its event. A source added to the
  // birth makes it say more than the baptism does, and a removed baptism leaves nothing to deduce
  // the birth from. The export then has to write the fact itself, or the second import would lose
  // it; the same holds for the death and the burial.
  const std::vector<DeducedCase> cases{
      {"unchanged", [](storage::FamilyRepository&, Person&) {}},
      {"source_added_to_the_birth",
       [](storage::FamilyRepository& repository, Person& person) {
         person.set_birth(
             LifeEvent({.date = person.birth().date(), .place = person.birth().place(), .source = "Acte"}));
         repository.update_person(person);
       }},
      {"source_added_to_the_death",
       [](storage::FamilyRepository& repository, Person& person) {
         person.set_death(
             LifeEvent({.date = person.death().date(), .place = person.death().place(), .source = "Acte"}));
         repository.update_person(person);
       }},
      {"baptism_removed", remove_event(domain::EventKind::BAPTISM)},
      {"burial_removed", remove_event(domain::EventKind::BURIAL)},
  };
  int number = 0;
  for (const auto& test : cases) {
    ++number;
    // Each case has two database files of its own, numbered, so that no change carries over to the
    // next case.
    storage::FamilyRepository first(storage::open_database(directory_.path() / ("first" + std::to_string(number))));
    importers::gedcom::import_gedcom(file, first, "jean");
    Person stored = first.all_persons().at(0);
    // If the import deduced nothing, the comparisons below would set an empty birth against an
    // empty one and pass; the test stops here instead.
    ASSERT_TRUE(stored.birth().date()) << test.name;
    test.change(first, stored);
    stored = first.all_persons().at(0);
    auto text = export_gedcom(first, "Dupont", {}, MOMENT).text;
    if (test.name == "unchanged") {
      EXPECT_FALSE(has_line(lines_of(text), "1 BIRT")) << "a deduced birth is left to the baptism";
      EXPECT_FALSE(has_line(lines_of(text), "1 DEAT")) << "a deduced death is left to the burial";
    }

    // The second repository starts empty and knows the exported text alone, so whatever matches at
    // the end was carried by the file.
    storage::FamilyRepository second(storage::open_database(directory_.path() / ("second" + std::to_string(number))));
    importers::gedcom::import_gedcom(text, second, "jean");
    Person read = second.all_persons().at(0);
    EXPECT_EQ(read.birth(), stored.birth()) << test.name;
    EXPECT_EQ(read.death(), stored.death()) << test.name;
    EXPECT_EQ(read.vital_status(), stored.vital_status()) << test.name;
  }
}

// Another connection can store any control character: none reaches a
// line of the file, where GEDCOM allows none. A tab becomes a space, any
// other control character U+FFFD.
struct ControlCase {
  std::string field;
  std::string sql;
  std::string line;  // as written
};

TEST_F(GedcomExportTest, ControlCharactersStoredByAnotherConnectionNeverReachTheFile) {
  Person jean = added("Jean", "Dupont");
  repository_.add_event(domain::PersonEvent({.person_identifier = jean.identifier(), .date = PartialDate(1900)}));
  const std::string replacement = "\xEF\xBF\xBD";
  // The cases use different paths into the file: a name, a place, a source, a note, and kept lines
  // stored as JSON. Each has its own control character, and char(9), the tab, is the one that
  // comes out as a space. The kept "0 _MARK" is stored at level 0 and written at level 1, under
  // the person.
  const std::vector<ControlCase> cases{
      {"name", "UPDATE persons SET first_name = 'Nul' || char(0) || 'Octet'",
       "1 NAME Nul" + replacement + "Octet /Dupont/"},
      {"birth_place", "UPDATE persons SET birth_year = 1850, birth_place = 'Ly' || char(27) || 'on'",
       "2 PLAC Ly" + replacement + "on"},
      {"source", "UPDATE persons SET source = 'Acte' || char(9) || 'civil'", "1 SOUR Acte civil"},
      {"event_description", "UPDATE events SET description = 'Note' || char(31) || 'libre'",
       "2 NOTE Note" + replacement + "libre"},
      {"kept_lines", "UPDATE persons SET gedcom_extra = json_object('', '0 _MARK a' || char(7) || 'b')",
       "1 _MARK a" + replacement + "b"},
  };
  // Every value is stored before the one export: the tree read once stays
  // in memory until a write of the repository.
  for (const auto& test : cases) connection().execute(test.sql);
  auto text = exported().text;
  for (std::size_t position = 0; position < text.size(); ++position) {
    // The cast matters where char is signed: the bytes of an accented letter or of U+FFFD would be
    // negative there and pass for control characters.
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte >= 0x20) continue;
    // CR and LF are accepted as a pair alone: a CR needs an LF after it and an LF a CR before it,
    // so either one coming from a stored value is reported.
    bool line_end = (byte == '\r' && position + 1 < text.size() && text[position + 1] == '\n') ||
                    (byte == '\n' && position > 0 && text[position - 1] == '\r');
    ASSERT_TRUE(line_end) << "byte " << int(byte) << " at " << position << " in\n" << text;
  }
  auto lines = lines_of(text);
  for (const auto& test : cases) EXPECT_TRUE(has_line(lines, test.line)) << test.field << " in\n" << text;
}

}  // namespace
}  // namespace arborel::exporters::gedcom
