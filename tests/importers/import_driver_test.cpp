/*
 * Runs whole GEDCOM imports against a real SQLite profile and compares three things: the returned
 * report, the French message of a refusal, and the rows the database then holds. The `TEST_F`
 * cases build a text with `gedcom`, pass it to the importer and read the outcome back, through the
 * repository or through `rows`, which opens a connection of its own. A few plain `TEST` cases need
 * no profile and exercise source names, dates and the report's own counting and merging. The tests
 * with thousands of persons check that work split into pieces still gives the result of a reading
 * in file order, and that a refusal found late leaves nothing written.
 */
#include "arborel/importers/gedcom/gedcom_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "arborel/base/identifiers.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "importers/import_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::gedcom_content_hash;
using arborel::gedcom::LATIN1_WARNING;
using arborel::gedcom::parse_gedcom;
namespace {

// Tests rely on the positions here: index 4 is the NAME line, which one test replaces to get a
// different content. The SOUR and DATA lines make the source name "LOGICIEL/base".
const std::vector<std::string> ONE_PERSON{"0 HEAD",      "1 SOUR LOGICIEL",      "2 DATA base",
                                          "0 @I1@ INDI", "1 NAME Jean /Dupont/", "0 TRLR"};

TEST_F(ImportTest, RefusesWhatIsNoGedcomFileWithItsMessage) {
  // The cases share one repository, so the check for no persons after the loop covers all of them:
  // a single case that wrote before refusing would fail it.
  const std::vector<test::RefusalCase> cases{
      {"empty_file", [&] { import_text(""); }, "Ce fichier n'est pas un fichier GEDCOM (en-tête HEAD absent)."},
      {"indi_before_head",
       [&] {
         // HEAD is present but comes second, and the message is the one for a missing header: the
         // header has to be the first record.
         import_text(gedcom({"0 @I1@ INDI", "0 HEAD"}));
       },
       "Ce fichier n'est pas un fichier GEDCOM (en-tête HEAD absent)."},
      {"no_indi_with_reference",
       [&] {
         // The INDI record has no @...@ reference, so it does not count as a person and the file
         // is refused as holding none.
         import_text(gedcom({"0 HEAD", "0 INDI", "1 NAME A /B/", "0 TRLR"}));
       },
       "Aucune personne (INDI) dans ce fichier."},
      {"bad_line",
       [&] {
         // No space parts the level from the tag. Lines are numbered from 1 in the messages, so
         // the second line is reported as 2.
         import_text(gedcom({"0 HEAD", "1NAME x"}));
       },
       "Ligne GEDCOM 2 illisible."},
      {"jump_of_levels",
       [&] {
         // A level may rise by one at most: after level 0, level 1 would be accepted and level 2
         // is not.
         import_text(gedcom({"0 HEAD", "2 SOUR x"}));
       },
       "Ligne GEDCOM 2 : niveau 2 inattendu."},
      {"indi_reference_twice",
       [&] {
         // The two records differ in content; sharing the reference is enough for the refusal,
         // since a family line naming @I1@ could mean either.
         import_text(gedcom({"0 HEAD", "0 @I1@ INDI", "1 RESI", "0 @I1@ INDI", "1 NAME B /C/"}));
       },
       "Ce fichier contient plusieurs personnes (INDI) sous la même référence @I1@."},
  };
  test::expect_refusals(cases);
  EXPECT_TRUE(repository_.all_persons().empty());
}

// Tags are matched whatever their case. The text also has no TRLR line and its person no NAME
// line, and neither prevents the import.
TEST_F(ImportTest, LowerCaseHeadIsAHeader) { EXPECT_EQ(import_text(gedcom({"0 head", "0 @I1@ INDI"})).persons, 1); }

TEST_F(ImportTest, SameContentIsRefusedWhateverItsLineBreaksAndByteOrderMark) {
  std::string text = gedcom(ONE_PERSON);
  import_text(text);
  // SQLite's `substr` counts from 1, so a stored "2026-11-04 ..." becomes "04/11/2026". The day is
  // read from the stored row, not from the clock, so a run that crosses midnight still expects the
  // right message.
  std::string day = rows(
                        "SELECT substr(imported_at, 9, 2) || '/' || substr(imported_at, 6, 2) || '/' || "
                        "substr(imported_at, 1, 4) FROM imports")
                        .at(0);
  std::string message = "Ce fichier a déjà été importé dans ce profil (le " + day + ").";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Four spellings of one content: the text itself, the same with CRLF line breaks, with a UTF-8
  // byte order mark in front, and without its last newline. They must all be recognised as the
  // import already made, so the content hash cannot depend on these bytes.
  for (const std::string& variant : {text, crlf, "\xEF\xBB\xBF" + text, text.substr(0, text.size() - 1)}) {
    EXPECT_EQ(test::refusal_of([&] { import_text(variant); }), message);
  }
  EXPECT_EQ(repository_.all_persons().size(), 1u);
}

// Holds the import that reads its media until the test lets it go on.
class HeldMediaSource : public MediaSource {
 public:
  // Runs on the importing thread: it first signals that the import has got as far as its media,
  // then blocks until the test releases it. A `std::latch` cannot be reset nor counted below zero,
  // so one object serves one call, and the text given to it must name a single file.
  std::optional<std::string> read(std::string_view, std::size_t) override {
    reached.count_down();
    released.wait();
    return std::string("%PDF-1.4");
  }
  std::latch reached{1};
  std::latch released{1};
};

// Two imports of one file at once: both pass the look before the
// conversion, and the one that writes second is refused inside its own
// write, with the French message and without a file left behind.
TEST_F(ImportTest, SameFileImportedTwiceAtOnceGivesOneImportAndOneRefusal) {
  // The OBJE with its FILE line is what makes the import ask the media source for bytes, and so
  // stop inside `read`. Without it the import would never reach the latch.
  std::string text = gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Dupont/", "1 OBJE", "2 FILE acte.pdf", "0 TRLR"});
  HeldMediaSource media;
  std::string held_outcome;
  // The catch is needed because an exception that leaves a thread's function ends the whole
  // program; here it becomes a text that the comparison below reports. `held_outcome` is written
  // by this thread alone and read after `join`, so it needs no lock.
  std::thread held([&] {
    try {
      held_outcome = test::refusal_of([&] { import_gedcom(text, repository_, "arbre", &media, &files_); });
    } catch (const std::exception& error) {
      held_outcome = std::string("not a refusal: ") + error.what();
    }
  });
  // From here the held import is known to be past its start and not yet done, so the second import
  // can run from beginning to end in between. The order matters: wait, import, release, then join.
  // Joining before the release would block forever.
  media.reached.wait();
  std::string other_outcome = test::refusal_of([&] { import_text(text); });
  media.released.count_down();
  held.join();

  // The import that started later wins, because it is the first to write.
  EXPECT_EQ(other_outcome, test::ACCEPTED);
  std::string day = rows(
                        "SELECT substr(imported_at, 9, 2) || '/' || substr(imported_at, 6, 2) || '/' || "
                        "substr(imported_at, 1, 4) FROM imports")
                        .at(0);
  EXPECT_EQ(held_outcome, "Ce fichier a déjà été importé dans ce profil (le " + day + ").");
  EXPECT_EQ(repository_.all_persons().size(), 1u);
  // The held import had already received the bytes of acte.pdf when it was refused, so this shows
  // that none of them remain in the file store.
  EXPECT_TRUE(stored_files().empty());
}

TEST_F(ImportTest, SourceReferencesAndSameSourceWarning) {
  auto first = import_text(gedcom(ONE_PERSON));
  EXPECT_EQ(first.source, "LOGICIEL/base");
  EXPECT_TRUE(first.warnings.empty());
  // The source stored with each reference is the source name, "@" and the first 12 characters of
  // the content hash. Two files from the same software and database therefore keep their @I1@
  // apart. The "|" in the expected row is only the column separator of `rows`.
  std::string hash = gedcom_content_hash(gedcom(ONE_PERSON));
  EXPECT_EQ(rows("SELECT source, reference FROM external_references"),
            std::vector<std::string>{"LOGICIEL/base@" + hash.substr(0, 12) + "|@I1@"});

  // Another first name gives another content hash, so this file is not refused as a repeat
  // although its source name is the same. The byte E9 followed by a newline is not valid UTF-8 but
  // is "é" in Latin-1, which brings the encoding warning.
  auto changed = ONE_PERSON;
  changed[4] = "1 NAME Jeanne /Dupont/";
  std::string latin1 = gedcom(changed) + "0 NOTE caf\xE9\n";
  auto second = import_text(latin1);
  // The order is part of what is checked: the warning from reading the bytes comes before the one
  // about the profile's earlier import. The assertion on the size stops the test before an index
  // could run past the end.
  ASSERT_EQ(second.warnings.size(), 2u);
  EXPECT_EQ(second.warnings[0], LATIN1_WARNING);
  EXPECT_EQ(second.warnings[1],
            "Un import précédent de la même source (LOGICIEL/base) existe dans ce profil : les personnes de ce "
            "fichier sont ajoutées à côté des précédentes, sans fusion. Pour repartir de zéro, importez-le dans un "
            "profil vide.");
  // Both files call their person @I1@, yet the second import adds a person and merges nothing.
  EXPECT_EQ(repository_.all_persons().size(), 2u);
}

TEST(SourceName, SoftwareAndDatabaseOrFallback) {
  struct Case {
    // A label for the case, printed when its comparison fails.
    const char* fault;
    std::vector<std::string> lines;
    std::string fallback;
    std::string source;
  };
  // Software and database are joined by "/". The fallback takes the place of a missing or blank
  // database, and stands alone when there is no software. With an empty fallback no trailing slash
  // is left: the result is "LOGICIEL", not "LOGICIEL/".
  const std::vector<Case> cases{
      {"software_and_database", {"0 HEAD", "1 SOUR LOGICIEL", "2 DATA base"}, "arbre", "LOGICIEL/base"},
      {"software_and_fallback", {"0 HEAD", "1 SOUR  LOGICIEL "}, "arbre", "LOGICIEL/arbre"},
      {"empty_data_takes_fallback", {"0 HEAD", "1 SOUR LOGICIEL", "2 DATA  "}, "arbre", "LOGICIEL/arbre"},
      {"no_software", {"0 HEAD"}, "arbre", "arbre"},
      {"software_alone", {"0 HEAD", "1 SOUR LOGICIEL"}, "", "LOGICIEL"},
      {"no_header", {"0 @I1@ INDI"}, "arbre", "arbre"},
  };
  for (const auto& [fault, lines, fallback, source] : cases) {
    EXPECT_EQ(source_name(parse_gedcom(gedcom(lines)), fallback), source) << fault;
  }
  EXPECT_EQ(french_date("2026-11-04 13:05:00"), "04/11/2026");
}

TEST_F(ImportTest, KeptRecordsAndLinkedFilesWithoutMedia) {
  auto report = import_text(gedcom({"0 HEAD",
                                    "0 @SUBM_ARBOREL@ SUBM",
                                    "1 NAME Arborel",
                                    "0 @U1@ SUBM",
                                    "1 NAME Autre",
                                    "0 @I1@ INDI",
                                    "1 OBJE @O1@",
                                    "0 @I2@ INDI",
                                    "1 OBJE",
                                    "2 FILE b.jpg",
                                    "0 @I3@ INDI",
                                    "1 OBJE",
                                    "2 FILE c.pdf",
                                    "0 INDI",
                                    "1 NAME Sans /Référence/",
                                    "0 @O1@ OBJE",
                                    "1 FILE a.jpg",
                                    "0 @S1@ SOUR",
                                    "1 TITL Registre",
                                    "0 NOTE libre",
                                    "0 TRLR"}));
  // Four INDI records stand in the text; the one without a reference is not imported.
  EXPECT_EQ(report.persons, 3);
  // a.jpg is both pointed at by @I1@ and described by the record @O1@, but adds one to the count.
  // With b.jpg and c.pdf that makes 3, the number repeated in the warning.
  EXPECT_EQ(report.kept["OBJE"], 3);
  EXPECT_EQ(report.warnings,
            std::vector<std::string>{"3 fichier(s) lié(s) (OBJE) gardé(s) comme simples références : importez "
                                     "l'archive .zip qui contient le fichier GEDCOM et ses médias pour récupérer "
                                     "les fichiers."});
  // Records that are neither persons nor families are stored whole, in file order, with NULL for a
  // missing reference. @SUBM_ARBOREL@ is left out while the other SUBM record is kept. The last
  // column is "arbre", the fallback, since this HEAD names no software.
  EXPECT_EQ(rows("SELECT xref, tag, text, import_source FROM gedcom_records ORDER BY position"),
            (std::vector<std::string>{"@U1@|SUBM|0 @U1@ SUBM\n1 NAME Autre|arbre",
                                      "@O1@|OBJE|0 @O1@ OBJE\n1 FILE a.jpg|arbre",
                                      "@S1@|SOUR|0 @S1@ SOUR\n1 TITL Registre|arbre", "NULL|NOTE|0 NOTE libre|arbre"}));
}

TEST_F(ImportTest, CountsOfTheReport) {
  auto report =
      import_text(gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Martin/", "1 BIRT", "2 DATE ABT 1820", "1 RESI",
                          "2 DATE 1850", "0 @I2@ INDI", "1 NAME Anne /Roux/", "1 DEAT Y", "0 @I3@ INDI",
                          "1 NAME /Martin/", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "0 TRLR"}));
  EXPECT_EQ(report.persons, 3);
  // Only the RESI line is an event here: births and deaths belong to the person and are not
  // counted.
  EXPECT_EQ(report.events, 1);
  EXPECT_EQ(report.unions, 1);
  // One child with two parents gives two links.
  EXPECT_EQ(report.parent_links, 2);
  EXPECT_EQ(report.unknown_first_names, 1);
  EXPECT_EQ(report.unknown_last_names, 0);
  // @I2@ is the one: "DEAT Y" states a death without dating it. She counts again in
  // `without_any_date`, together with @I3@, who has no facts at all.
  EXPECT_EQ(report.deceased_without_date, 1);
  EXPECT_EQ(report.without_any_date, 2);
  EXPECT_EQ(report.approximate_dates, 1);
  // Asking for a tag that was never counted gives 0.
  EXPECT_EQ(report.ignored["anything"], 0);
}

TEST(ImportReport, KeepsTwoHundredWarningsAndOneClosingLine) {
  for (int count : {199, 200, 201, 250}) {
    ImportReport report{.source = "s"};
    for (int index = 0; index < count; ++index) report.warn("w" + std::to_string(index));
    // The first 200 warnings are kept and the 201st is replaced by one closing line, after which
    // nothing is added: 201 and 250 calls both leave 201 entries. Exactly 200 calls leave 200
    // entries and no closing line, so the last one is "w199".
    std::size_t expected = count <= 200 ? static_cast<std::size_t>(count) : 201u;
    ASSERT_EQ(report.warnings.size(), expected) << count;
    EXPECT_EQ(report.warnings.back(), count <= 200 ? "w" + std::to_string(count - 1) : std::string(MORE_WARNINGS))
        << count;
  }
}

// A file of many persons is converted on several threads: the persons,
// counts and warnings come as a reading in file order gives them, and the
// first faulty record in file order is the one named.
TEST_F(ImportTest, LargeFileGivesPersonsReportAndErrorsInFileOrder) {
  // Large enough to spread over several threads, and divisible by both periods used below: 12000 /
  // 40 = 300 persons lack a first name, and 12000 / 30 = 400 die before their birth. Those 400
  // warnings overflow the limit, so which ones survive shows the order they were merged in.
  constexpr int COUNT = 12000;
  auto file = [](std::vector<std::string> extra) {
    std::vector<std::string> lines{"0 HEAD"};
    for (int index = 0; index < COUNT; ++index) {
      const auto number = std::to_string(index);
      lines.push_back("0 @I" + number + "@ INDI");
      lines.push_back(index % 40 == 0 ? "1 NAME /Roux" + number + "/" : "1 NAME Jean /Roux" + number + "/");
      if (index % 30 == 0) {
        for (std::string line : {"1 BIRT", "2 DATE 1900", "1 DEAT", "2 DATE 1850"}) lines.push_back(line);
      }
      lines.push_back("1 _MARK " + number);
    }
    for (auto& line : extra) lines.push_back(std::move(line));
    lines.emplace_back("0 TRLR");
    return gedcom(lines);
  };
  // Both added records repeat an earlier reference. @I7@ is the lower number and was first used
  // much earlier, but the repeat of @I11000@ comes first in the file, so it is the one named.
  EXPECT_EQ(test::refusal_of([&] {
              import_text(file({"0 @I11000@ INDI", "0 @I7@ INDI"}));
            }),
            "Ce fichier contient plusieurs personnes (INDI) sous la même référence @I11000@.");

  auto report = import_text(file({}));
  EXPECT_EQ(report.persons, COUNT);
  EXPECT_EQ(report.unknown_first_names, COUNT / 40);
  EXPECT_EQ(report.kept["_MARK"], COUNT);
  ASSERT_EQ(report.warnings.size(), MAXIMUM_WARNINGS + 1);
  for (std::size_t index = 0; index < MAXIMUM_WARNINGS; ++index) {
    // Warning number `index` must be about person 30 * index, so the last one kept is about
    // Roux5970. The space after the number prevents "Roux30" from being found inside "Roux300".
    EXPECT_NE(report.warnings[index].find("Roux" + std::to_string(30 * index) + " "), std::string::npos)
        << report.warnings[index];
  }
  EXPECT_EQ(report.warnings.back(), MORE_WARNINGS);
  std::vector<std::string> references;
  for (const auto& [person, held] : repository_.external_references()) references.push_back(held.front());
  ASSERT_EQ(references.size(), static_cast<std::size_t>(COUNT));
  // `ASSERT` leaves the test at the first mismatch, where `EXPECT` could print thousands of
  // failures for one shift in the order.
  for (int index = 0; index < COUNT; ++index) ASSERT_EQ(references[index], "@I" + std::to_string(index) + "@");
}

// A large file's first persons are written while the rest converts: a
// refusal found afterwards, in a later piece of persons or among the
// families, leaves the profile exactly as it was, and the file once mended
// imports whole.
TEST_F(ImportTest, RefusalFoundAfterTheFirstPersonsAreWrittenLeavesTheProfileAsItWas) {
  constexpr int COUNT = 7000;
  // The profile starts with a person and an import of its own, so "as it was" is more than
  // "empty": a rollback that cleared the tables would fail too.
  import_text(gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Anne /Avant/", "0 TRLR"}), "avant");
  auto file = [](const std::vector<std::string>& extra) {
    std::vector<std::string> lines{"0 HEAD"};
    for (int index = 0; index < COUNT; ++index) {
      lines.push_back("0 @I" + std::to_string(index) + "@ INDI");
      lines.push_back("1 NAME Jean /Roux" + std::to_string(index) + "/");
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.emplace_back("0 TRLR");
    return gedcom(lines);
  };
  // Dumps every column of the five tables in rowid order. Comparing two dumps shows an added,
  // changed or missing row alike, links and import entries included.
  auto profile = [&] {
    std::vector<std::string> all;
    for (const char* table : {"persons", "external_references", "parent_links", "unions", "imports"}) {
      for (auto& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) all.push_back(std::move(row));
    }
    return all;
  };
  const auto before = profile();
  // The faults are put after all 7000 persons. The first repeats the very last reference, found
  // while persons convert; the second makes @I1@ both husband and child of one family, found only
  // once families are converted.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"0 @I6999@ INDI"}, "Ce fichier contient plusieurs personnes (INDI) sous la même référence @I6999@."},
      {{"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I1@"}, "Une personne ne peut pas être son propre parent."},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.first.front());
    EXPECT_EQ(test::refusal_of([&] { import_text(file(refused.first)); }), refused.second);
    EXPECT_EQ(profile(), before);
  }
  // These same persons were in both refused files. Their acceptance now shows that a refused
  // import leaves no entry that would make the next one look like a repeat. The total is one
  // higher because of the person imported at the start.
  EXPECT_EQ(import_text(file({})).persons, COUNT);
  EXPECT_EQ(repository_.all_persons().size(), static_cast<std::size_t>(COUNT + 1));
}

// The unions and links of many families are written as the families
// convert: every one lands in file order, and a refusal found among the
// last families, once the first ones are written, leaves nothing behind.
TEST_F(ImportTest, FamiliesWrittenAsTheyConvertKeepFileOrderOrLeaveNothing) {
  // Each family owns three persons in a row: family f has husband 3f, wife 3f + 1 and child 3f +
  // 2. Their first names carry the same numbers, so a row of names tells which family it came
  // from.
  constexpr int FAMILIES = 5000;
  auto file = [](const std::vector<std::string>& extra) {
    std::vector<std::string> lines{"0 HEAD"};
    for (int index = 0; index < 3 * FAMILIES; ++index) {
      lines.push_back("0 @I" + std::to_string(index) + "@ INDI");
      lines.push_back("1 NAME P" + std::to_string(index) + " /Roux/");
    }
    for (int family = 0; family < FAMILIES; ++family) {
      lines.push_back("0 @F" + std::to_string(family) + "@ FAM");
      lines.push_back("1 HUSB @I" + std::to_string(3 * family) + "@");
      lines.push_back("1 WIFE @I" + std::to_string(3 * family + 1) + "@");
      lines.push_back("1 CHIL @I" + std::to_string(3 * family + 2) + "@");
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.emplace_back("0 TRLR");
    return gedcom(lines);
  };
  // The faulty family follows 5000 good ones. The profile was empty before, so each table must
  // count 0 afterwards.
  EXPECT_EQ(test::refusal_of([&] {
              import_text(file({"0 @FX@ FAM", "1 HUSB @I0@", "1 WIFE @I4@", "1 CHIL @I0@"}));
            }),
            "Une personne ne peut pas être son propre parent.");
  for (const char* table : {"persons", "parent_links", "unions", "imports"}) {
    EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM ") + table), std::vector<std::string>{"0"}) << table;
  }

  const ImportReport report = import_text(file({}));
  EXPECT_EQ(report.unions, FAMILIES);
  EXPECT_EQ(report.parent_links, 2 * FAMILIES);
  std::vector<std::string> expected_unions;
  std::vector<std::string> expected_links;
  // The father's link comes before the mother's. Family 1, for example, expects the union "P3>P4"
  // and then the links "P3>P5" and "P4>P5".
  for (int family = 0; family < FAMILIES; ++family) {
    const std::string child = "P" + std::to_string(3 * family + 2);
    expected_unions.push_back("P" + std::to_string(3 * family) + ">P" + std::to_string(3 * family + 1));
    expected_links.push_back("P" + std::to_string(3 * family) + ">" + child);
    expected_links.push_back("P" + std::to_string(3 * family + 1) + ">" + child);
  }
  // The joins turn identifiers back into first names, and ordering by rowid gives the order in
  // which the rows were inserted, which has to be the order of the families in the file.
  EXPECT_EQ(rows("SELECT a.first_name || '>' || b.first_name FROM unions u JOIN persons a ON a.identifier = "
                 "u.first_partner_identifier JOIN persons b ON b.identifier = u.second_partner_identifier ORDER BY "
                 "u.rowid"),
            expected_unions);
  EXPECT_EQ(rows("SELECT p.first_name || '>' || c.first_name FROM parent_links l JOIN persons p ON p.identifier = "
                 "l.parent_identifier JOIN persons c ON c.identifier = l.child_identifier ORDER BY l.rowid"),
            expected_links);
}

// Identifiers ascend in file order, across the threads that convert a
// large file, and a second file's persons get identifiers of their own.
TEST_F(ImportTest, PersonsGetIdentifiersAscendingInFileOrder) {
  constexpr int COUNT = 9000;
  auto file = [](const std::string& surname) {
    std::vector<std::string> lines{"0 HEAD"};
    for (int index = 0; index < COUNT; ++index) {
      lines.push_back("0 @I" + std::to_string(index) + "@ INDI");
      lines.push_back("1 NAME Jean /" + surname + "/");
    }
    lines.emplace_back("0 TRLR");
    return gedcom(lines);
  };
  // The two files differ in surname alone. With the same one, the second would have the same
  // content and be refused.
  import_text(file("Roux"));
  import_text(file("Blanc"));
  std::vector<std::string> identifiers;
  for (const auto& [person, held] : repository_.external_references()) identifiers.push_back(person);
  ASSERT_EQ(identifiers.size(), static_cast<std::size_t>(2 * COUNT));
  // Each file's persons are checked on their own, so no order between the two imports is asserted.
  // In a sorted range equal values stand side by side, so `adjacent_find` reaching the end proves
  // that the half has no duplicates.
  for (auto half : {std::span(identifiers).first(COUNT), std::span(identifiers).last(COUNT)}) {
    EXPECT_TRUE(
        std::all_of(half.begin(), half.end(), [](const auto& identifier) { return is_identifier(identifier); }));
    EXPECT_TRUE(std::is_sorted(half.begin(), half.end()));
    EXPECT_EQ(std::adjacent_find(half.begin(), half.end()), half.end());
  }
  EXPECT_EQ(repository_.all_persons().size(), static_cast<std::size_t>(2 * COUNT));
}

TEST_F(ImportTest, ImportByACallerHoldingTheProfileWritesOnItsThread) {
  // Into an empty tree, an import writes its rows on a thread of its own
  // unless its caller holds the profile, as an import inside a larger write
  // does: that thread would wait for the caller forever.
  const std::string file = gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Roux/", "0 @I2@ INDI", "1 NAME Anne /Roux/",
                                   "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"});
  // `in_one_state` holds the profile while the callback runs the entire import. A wait between the
  // two threads would show as a test that never ends, not as a failed comparison.
  const ImportReport report = repository_.in_one_state([&] { return import_text(file); });
  EXPECT_EQ(report.persons, 2);
  EXPECT_EQ(report.unions, 1);
  EXPECT_EQ(repository_.all_persons().size(), 2U);
}

TEST(ImportReport, PartsMergedInOrderCountAndWarnAsOneReport) {
  // The points where the first part ends: empty, below the limit of 200, exactly at it without a
  // closing line, and past it with one. The second part has 250 warnings each time, so it arrives
  // already cut and closed. With 150, the merge must take 50 more warnings and then close once.
  for (int first : {0, 150, 200, 230}) {
    ImportReport whole{.source = "s"};
    ImportReport merged{.source = "s"};
    ImportReport part{.source = "autre"};
    for (int index = 0; index < first + 250; ++index) {
      // `whole` receives everything, while the same calls are shared out: the first ones to
      // `merged`, the rest to `part`. The merge is right when the two can no longer be told apart.
      ImportReport& target = index < first ? merged : part;
      for (ImportReport* report : {&whole, &target}) {
        report->warn("w" + std::to_string(index));
        report->kept.add(index % 2 ? "NOTE" : "_UID");
        ++report->approximate_dates;
      }
    }
    merged.merge(part);
    EXPECT_EQ(merged.source, "s");
    EXPECT_EQ(merged.warnings, whole.warnings) << first;
    EXPECT_EQ(merged.approximate_dates, whole.approximate_dates);
    // Compared as sequences, so the tags must come in the same order as well as with the same
    // totals.
    EXPECT_EQ(std::vector(merged.kept.begin(), merged.kept.end()), std::vector(whole.kept.begin(), whole.kept.end()));
  }
}

// Texts longer than the bounds of request bodies are stored as read.
TEST_F(ImportTest, LongTextsAreStoredAsRead) {
  std::string place(700, 'p');
  std::string note(5000, 'n');
  // The lengths differ, 700, 400 and 5000, so a text stored in the wrong column would be noticed.
  // TYPE becomes the event's title and NOTE its description.
  import_text(gedcom({"0 HEAD", "0 @I1@ INDI", "1 NAME Jean /Dupont/", "1 BIRT", "2 PLAC " + place, "1 EVEN",
                      "2 TYPE " + std::string(400, 't'), "2 NOTE " + note}));
  auto persons = repository_.all_persons();
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].birth().place(), place);
  EXPECT_EQ(rows("SELECT length(title), length(description) FROM events"), std::vector<std::string>{"400|5000"});
}

}  // namespace
}  // namespace arborel::importers::gedcom
