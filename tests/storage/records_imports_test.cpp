// The bulk writer of imports and what imports leave behind.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "arborel/storage/change_log.hpp"
#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::Document;
using domain::EventKind;
using domain::ParentLink;
using domain::PartialDate;
using domain::Person;
using domain::PersonEvent;
using domain::PersonSituation;
using domain::Provenance;
using domain::Union;

// Feeds the repository's two bulk writers, one taking whole record sets and one pulling batches
// from a callback, and compares the database before and after. The tests start from family(), a
// small consistent record set, or from hand-made records; refusal tests spoil one thing in them
// and expect the snapshot to stay equal. The content hash decides whether a file counts as
// imported already, so a second family in the same database needs another hash. Cache probes, the
// change log and direct SQL queries show effects that the repository's own reads would not.
class Imports : public RecordsTest {
 protected:
  // A small imported family: two parents, a child, their union, an event,
  // a document, references and kept records.
  ImportedRecords family(const std::string& content_hash = std::string(64, 'a')) {
    // The parents, the child and all the rows about them take their identifiers from the persons
    // built here, so the set is complete in itself. Families built by two calls can stand in one
    // database as long as their hashes differ.
    ImportedRecords records;
    records.persons = {person("Jean", "Roux",
                              {.professions = {"Meunier", "Boulanger"},
                               .situations = {PersonSituation::ORPHAN, PersonSituation::FOUNDLING},
                               .provenance = Provenance::AI,
                               .gedcom_extra = {{"", "1 NOTE x"}}}),
                       person("Marie", "Roux"), person("Paul", "Roux")};
    const auto& father = records.persons[0].identifier();
    const auto& mother = records.persons[1].identifier();
    const auto& child = records.persons[2].identifier();
    records.parent_links = {ParentLink(father, child), ParentLink(mother, child)};
    records.unions = {Union({.first_partner_identifier = father,
                             .second_partner_identifier = mother,
                             .gedcom_extra = {{"MARR", "2 NOTE y"}}})};
    // The source joins the file name and the first 12 characters of the hash, for example
    // "famille.ged@aaaaaaaaaaaa" for the default. Two families can therefore both use "@I1@"
    // without clashing. The child gets no reference, which is why readers of this set expect two
    // entries for three persons.
    records.references = {{father, "famille.ged@" + content_hash.substr(0, 12), "@I1@"},
                          {mother, "famille.ged@" + content_hash.substr(0, 12), "@I2@"}};
    records.events = {PersonEvent({.person_identifier = child, .kind = EventKind::BAPTISM, .date = PartialDate(1850)})};
    records.documents = {Document({.identifier = arborel::generate_identifier(),
                                   .person_identifier = child,
                                   .title = "Acte",
                                   .file_name = "acte.pdf",
                                   .media_type = "application/pdf"})};
    records.imported_file = ImportedFile{content_hash, "famille.ged"};
    // The second record has no xref, so a kept record must survive being stored and read back with
    // a null there.
    records.gedcom_records = {{"@S1@", "SOUR", "0 @S1@ SOUR\n1 TITL Registre"}, {std::nullopt, "NOTE", "0 NOTE z"}};
    return records;
  }
};

TEST_F(Imports, WholeFamilyReadsBackLikeSingleWrites) {
  auto records = family();
  prime_cache();
  repository_.import_records(records);
  EXPECT_TRUE(cache_recomputed());
  for (const auto& person : records.persons) EXPECT_EQ(repository_.get_person(person.identifier()), person);
  // The professions are checked by position as well as by name: a count of 2 needs "Meunier" at 0
  // and "Boulanger" at 1, so swapped or renumbered rows would fail.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM professions WHERE person_identifier = ? AND "
                   "((position = 0 AND name = 'Meunier') OR (position = 1 AND name = 'Boulanger'))",
                   {records.persons[0].identifier()}),
            2);
  EXPECT_EQ(repository_.get_parent_link(records.persons[0].identifier(), records.persons[2].identifier()),
            records.parent_links[0]);
  EXPECT_EQ(repository_.get_union(records.unions[0].identifier()).gedcom_extra(), records.unions[0].gedcom_extra());
  EXPECT_EQ(repository_.get_event(records.events[0].identifier()), records.events[0]);
  EXPECT_EQ(repository_.get_document(records.documents[0].identifier()), records.documents[0]);
  EXPECT_EQ(repository_.gedcom_records(), records.gedcom_records);
  // Kept records carry the bare file name as their source, unlike references, whose source also
  // holds the start of the hash.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM gedcom_records WHERE import_source = 'famille.ged'"), 2);
  auto references = repository_.external_references();
  ASSERT_EQ(references.size(), 2u);
  // The map is keyed by person and gives the xrefs alone, without their source.
  EXPECT_EQ(*references.find(records.persons[0].identifier()), std::vector<std::string>{"@I1@"});
  EXPECT_NE(repository_.import_date(std::string(64, 'a')), std::nullopt);
  EXPECT_EQ(repository_.import_date(std::string(64, 'b')), std::nullopt);
}

// The write is counted even though no row changes, so callers cannot take a recomputed cache as
// proof that the content differs.
TEST_F(Imports, EmptyCallWritesNothingButCountsAsAWrite) {
  auto before = snapshot();
  prime_cache();
  repository_.import_records({});
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed());
}

// Records may come without a file. Nothing then marks an import, so no hash could refuse the same
// records later, and the two kept records are stored with a null source instead of an empty one.
TEST_F(Imports, WithoutImportedFileNoMarkAndNoSource) {
  auto records = family();
  records.imported_file.reset();
  repository_.import_records(records);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM imports"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM gedcom_records WHERE import_source IS NULL"), 2);
}

// Each case breaks one rule in an otherwise acceptable family, so the refusal can only come from
// that fault. The faults reach different tables, and whatever was written before the refusal must
// be undone with it.
TEST_F(Imports, AnyRefusedRowLeavesNothingOfTheCall) {
  auto stored = family();
  repository_.import_records(stored);
  struct Case {
    const char* fault;
    std::function<void(ImportedRecords&)> spoil;
  };
  const std::vector<Case> cases = {
      {"file imported twice (the last statement)",
       [](ImportedRecords& records) {
         // The hash goes back to the one already stored, while persons, links and references stay
         // new. All the other rows are acceptable, so this refusal has the most to undo.
         records.imported_file = ImportedFile{std::string(64, 'a'), "famille.ged"};
       }},
      {"reference already stored",
       [&](ImportedRecords& records) {
         // The person is new but the source and xref are those of a stored reference. The pair
         // alone must be unique, whoever it points to.
         records.references.push_back({records.persons[0].identifier(), stored.references[0].source, "@I1@"});
       }},
      {"person already stored", [&](ImportedRecords& records) { records.persons.push_back(stored.persons[0]); }},
      {"link to a person neither stored nor imported",
       [&](ImportedRecords& records) {
         records.parent_links.push_back(ParentLink(arborel::generate_identifier(), records.persons[0].identifier()));
       }},
      {"child neither stored nor imported (the link's second reference)",
       [&](ImportedRecords& records) {
         records.parent_links.push_back(ParentLink(records.persons[0].identifier(), arborel::generate_identifier()));
       }},
      {"union with a partner neither stored nor imported",
       [&](ImportedRecords& records) {
         // The first partner is stored, so the refusal can only come from the second one.
         records.unions.push_back(Union({.first_partner_identifier = stored.persons[0].identifier(),
                                         .second_partner_identifier = arborel::generate_identifier()}));
       }},
      {"event of a person neither stored nor imported",
       [&](ImportedRecords& records) {
         records.events.push_back(PersonEvent({.person_identifier = arborel::generate_identifier(),
                                               .kind = EventKind::BAPTISM,
                                               .date = PartialDate(1850)}));
       }},
      {"reference of a person neither stored nor imported",
       [&](ImportedRecords& records) {
         // Neither the source nor the xref occurs anywhere else, so the uniqueness of references
         // cannot be what refuses this row.
         records.references.push_back({arborel::generate_identifier(), "autre.ged@cccccccccccc", "@I9@"});
       }},
      {"document of a person neither stored nor imported",
       [&](ImportedRecords& records) {
         records.documents.push_back(Document({.identifier = arborel::generate_identifier(),
                                               .person_identifier = arborel::generate_identifier(),
                                               .title = "Acte",
                                               .file_name = "acte.pdf",
                                               .media_type = "application/pdf"}));
       }},
  };
  for (const auto& [fault, spoil] : cases) {
    SCOPED_TRACE(fault);
    // The same hash serves every case because a refused import leaves no mark. If one case did get
    // stored, the next would be refused for its hash as well and would no longer test its own
    // fault.
    auto records = family(std::string(64, 'c'));
    spoil(records);
    auto before = snapshot();
    EXPECT_THROW(repository_.import_records(records), ConstraintError);
    EXPECT_EQ(snapshot(), before);
  }
}

// The bulk writer checks the rows that name persons once, before its
// commit, instead of at each statement: the checks of every other write
// must be on again afterwards, whether the bulk write passed or failed.
TEST_F(Imports, ForeignKeysAreCheckedAgainAfterABulkWrite) {
  // One write that passes and one that fails come first, so the checks below run after both ways
  // out of the bulk writer.
  repository_.import_records(family());
  auto refused = family(std::string(64, 'c'));
  refused.events.push_back(
      PersonEvent({.person_identifier = arborel::generate_identifier(), .kind = EventKind::BAPTISM}));
  EXPECT_THROW(repository_.import_records(refused), ConstraintError);
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  auto before = snapshot();
  // This goes straight to the connection, past any check made by the repository. Only SQLite's own
  // foreign key check can refuse the unknown person, and it does so at the statement.
  EXPECT_THROW(connection().execute("INSERT INTO professions (person_identifier, position, name) VALUES (?, 0, 'x')",
                                    {arborel::generate_identifier()}),
               ConstraintError);
  EXPECT_EQ(snapshot(), before);
}

// Into an empty tree the bulk writer builds the indexes beside the keys
// after the rows: whether the write is refused or committed, the same
// indexes stand afterwards, and a committed one's entries match its rows.
TEST_F(Imports, WriteIntoAnEmptyTreeLeavesTheSameIndexesMatchingTheRows) {
  // Describes every index by name, table and defining SQL, sorted by name so that the order of
  // creation does not matter. SQLite stores no SQL for the indexes it makes itself for unique and
  // primary keys, hence the "NULL" branch.
  auto indexes = [this] {
    std::string result;
    for (const auto& row : connection().query("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' "
                                              "ORDER BY name")) {
      for (std::size_t index = 0; index < row.size(); ++index) {
        const auto* text = std::get_if<std::string>(&row[index]);
        result.append(text ? *text : "NULL").append("|");
      }
      result += '\n';
    }
    return result;
  };
  const auto schema = indexes();
  // Makes sure the description really holds an index that the test relies on. Without it, two
  // empty descriptions would compare equal and prove nothing.
  ASSERT_NE(schema.find("parent_links_child"), std::string::npos);
  auto refused = family();
  // The unknown person makes the write fail after rows have gone in, so the rollback has to bring
  // back the indexes too.
  refused.events.push_back(
      PersonEvent({.person_identifier = arborel::generate_identifier(), .kind = EventKind::BAPTISM}));
  const auto before = snapshot();
  EXPECT_THROW(repository_.import_records(refused), ConstraintError);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(indexes(), schema);
  // The refusal left the tree empty, so this second import again starts from an empty tree, this
  // time with a write that is committed.
  const auto records = family();
  repository_.import_records(records);
  EXPECT_EQ(indexes(), schema);
  // SQLite answers with the single row "ok" only when it finds no problem, and missing or surplus
  // index entries count as problems.
  const auto check = connection().query("PRAGMA integrity_check");
  ASSERT_EQ(check.size(), 1U);
  EXPECT_EQ(std::get<std::string>(check[0][0]), "ok");
  // INDEXED BY makes the statement fail if the named index cannot be used, so the count is read
  // through the index rather than from a table scan. Paul has two parents, hence 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM parent_links INDEXED BY parent_links_child WHERE child_identifier = ?",
                   {records.persons[2].identifier()}),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons INDEXED BY persons_names WHERE last_name = 'Roux'"), 3);
}

// An import that writes more rows than the live state patches one by one,
// or more than the persons stored, logs one mark instead of a row per
// record: the next read loads the whole tree again. Later writes are
// logged and patched as before.
TEST_F(Imports, LargeImportLogsOneMarkAndTheLiveStateStillSeesEverything) {
  // Builds the given number of persons plus one link from the first to the second, so the records
  // number count + 1. The count must be at least 2 for the link to have both ends.
  auto plain_persons = [](std::size_t count) {
    ImportedRecords records;
    for (std::size_t index = 0; index < count; ++index) {
      records.persons.push_back(person("Jean" + std::to_string(index), "Roux"));
    }
    records.parent_links = {ParentLink(records.persons[0].identifier(), records.persons[1].identifier())};
    return records;
  };
  struct Case {
    const char* what;
    ImportedRecords records;
    std::int64_t log_rows;
  };
  // The order matters because each case grows the tree for the next. The first two leave 3 +
  // MOST_CHANGES_APPLIED + 1 persons, so the third case, a small family, is below both limits and
  // is logged row by row. After it there are MOST_CHANGES_APPLIED + 7 persons, and the fourth case
  // writes MOST_CHANGES_APPLIED + 1 records: fewer than the persons stored, so only the patch
  // limit can bring the single mark.
  std::vector<Case> cases;
  cases.push_back({"more rows than the persons stored", family(std::string(64, 'a')), 1});
  cases.push_back({"past what is patched", plain_persons(MOST_CHANGES_APPLIED + 1), 1});
  cases.push_back({"a few rows into a large tree", family(std::string(64, 'b')), 11});
  cases.push_back({"past what is patched, into a larger tree", plain_persons(MOST_CHANGES_APPLIED), 1});
  for (auto& [what, records, log_rows] : cases) {
    SCOPED_TRACE(what);
    // Besides comparing the sizes, this loads the live state before the import. The same call
    // after the import then has to bring an existing state up to date.
    ASSERT_EQ(repository_.shared_persons()->size(), static_cast<std::size_t>(scalar("SELECT COUNT(*) FROM persons")));
    // The log is empty before the first import and MAX gives NULL there, so COALESCE turns it into
    // 0 and every later sequence counts as new.
    const auto seen = scalar("SELECT COALESCE(MAX(sequence), 0) FROM change_log");
    repository_.import_records(records);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM change_log WHERE sequence > ?", {seen}), log_rows);
    EXPECT_EQ(repository_.shared_persons()->size(), static_cast<std::size_t>(scalar("SELECT COUNT(*) FROM persons")));
    const auto& link = records.parent_links.front();
    // The person counts alone would not show a lost link, so one link of each import is also
    // followed through the graph.
    EXPECT_EQ(repository_.load_graph().children_of(link.parent_identifier()),
              std::vector<std::string>{link.child_identifier()});
  }
  const auto seen = scalar("SELECT MAX(sequence) FROM change_log");
  added("Zoé", "Roux");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM change_log WHERE sequence > ?", {seen}), 1);
  EXPECT_EQ(repository_.shared_persons()->size(), static_cast<std::size_t>(scalar("SELECT COUNT(*) FROM persons")));
}

TEST_F(Imports, KeptRecordsAccumulateInWritingOrder) {
  repository_.import_records(family(std::string(64, 'a')));
  auto second = family(std::string(64, 'b'));
  // The xref "@S1@" is the one the first family used. Both records are kept side by side, since an
  // xref only has meaning within its own file: 2 + 1 gives 3.
  second.gedcom_records = {{"@S1@", "SOUR", "0 @S1@ SOUR\n1 TITL Autre"}};
  repository_.import_records(second);
  auto kept = repository_.gedcom_records();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].text, "0 @S1@ SOUR\n1 TITL Registre");
  EXPECT_EQ(kept[1].xref, std::nullopt);
  EXPECT_EQ(kept[2].text, "0 @S1@ SOUR\n1 TITL Autre");
}

TEST_F(Imports, PersonImportedFromTwoFilesHasBothReferencesOldestFirst) {
  // The xrefs are chosen so that the order of writing, "@I7@" then "@I3@", is the reverse of their
  // sorted order. A result sorted by xref would fail.
  auto jean = added("Jean", "Roux");
  ImportedRecords first{.references = {{jean.identifier(), "a.ged@111111111111", "@I7@"}}};
  ImportedRecords second{.references = {{jean.identifier(), "b.ged@222222222222", "@I3@"}}};
  repository_.import_records(first);
  repository_.import_records(second);
  EXPECT_EQ(*repository_.external_references().find(jean.identifier()), (std::vector<std::string>{"@I7@", "@I3@"}));
}

TEST_F(Imports, CountReferencesMatchesTheSourceLiterally) {
  auto jean = added("Jean", "Roux");
  std::vector<ExternalReference> references;
  int number = 0;
  // Some sources are there only to be wrongly matched. "100XYvrai.ged@abc" would fit
  // "100%_vrai.ged" if "%" took the X and "_" the Y, and "ab.ged@1" would fit "a\b.ged" if the
  // backslash were swallowed as an escape.
  for (const char* source : {"100%_vrai.ged@abc", "100%_vrai.ged", "100XYvrai.ged@abc", "a\\b.ged@1", "ab.ged@1",
                             "Famille.ged@1", "famille.ged", "@orphan", ""}) {
    references.push_back({jean.identifier(), source, "@I" + std::to_string(++number) + "@"});
  }
  repository_.import_records({.references = references});
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"100%_vrai.ged", 2},  // "%" and "_" are no wildcards
      {"a\\b.ged", 1},       // the backslash is itself
      {"famille.ged", 2},    // exact, and "Famille.ged@" through LIKE's ASCII case blindness
      {"FAMILLE.GED", 1},    // only the prefixed row: the exact test respects case
      {"", 2},               // the empty source and every row starting with "@"
      {"inconnu.ged", 0},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(repository_.count_references(source), expected);
  }
}

// Deleting persons takes their references with them, but the import mark and the kept records
// belong to the file and stay. The file therefore still counts as imported after its persons are
// gone.
TEST_F(Imports, DeletedImportedPersonsLeaveTheImportMark) {
  auto records = family();
  repository_.import_records(records);
  std::vector<std::string> identifiers;
  for (const auto& person : records.persons) identifiers.push_back(person.identifier());
  repository_.delete_persons(identifiers);
  EXPECT_NE(repository_.import_date(std::string(64, 'a')), std::nullopt);
  EXPECT_EQ(repository_.count_references("famille.ged"), 0);
  EXPECT_EQ(repository_.gedcom_records().size(), 2u);
  EXPECT_TRUE(repository_.external_references().empty());
}

// Batches of one write, however the records are cut, store what one call
// stores, in the order given; a person written again keeps its place.
TEST_F(Imports, BatchesStoreTheirRecordsInOrderAndRewritePersonsInPlace) {
  // The batches hold spans, not copies. The records, the rewritten person and the array of
  // pointers must all outlive the import, which is why they are locals of the loop below.
  struct Case {
    const char* cut;
    std::function<std::vector<ImportBatch>(const ImportedRecords&, std::span<const Person* const>)> batches;
  };
  const std::vector<Case> cases = {
      {"one batch",
       [](const ImportedRecords& records, std::span<const Person* const> rewritten) {
         return std::vector<ImportBatch>{{.persons = records.persons,
                                          .parent_links = records.parent_links,
                                          .unions = records.unions,
                                          .references = records.references,
                                          .events = records.events,
                                          .documents = records.documents,
                                          .gedcom_records = records.gedcom_records,
                                          .rewritten_persons = rewritten}};
       }},
      {"links, events and documents before the persons they name",
       [](const ImportedRecords& records, std::span<const Person* const> rewritten) {
         const std::span<const Person> persons(records.persons);
         // Here the links, the event and the document arrive while their persons are still
         // unwritten. This only works because persons are not looked up until all batches are in.
         return std::vector<ImportBatch>{
             {.parent_links = records.parent_links, .events = records.events, .documents = records.documents},
             {.persons = persons.first(1), .references = records.references},
             {.persons = persons.subspan(1), .unions = records.unions},
             {.gedcom_records = records.gedcom_records, .rewritten_persons = rewritten}};
       }},
  };
  // Advances from 'a' to 'b' between the cases, because the second import would otherwise be
  // refused as a file already stored.
  char hash = 'a';
  for (const auto& [cut, batches_of] : cases) {
    SCOPED_TRACE(cut);
    auto records = family(std::string(64, hash++));
    // The first person's birth set once its row is written, as an age read
    // later would set it.
    Person rewritten = records.persons[0];
    rewritten.set_birth(domain::LifeEvent({.date = PartialDate(1820)}));
    const std::vector<const Person*> places{&rewritten};
    auto batches = batches_of(records, places);
    std::size_t asked = 0;
    // New persons must take the rowids just after this one: 1, 2, 3 in the first case and 4, 5, 6
    // in the second. Had the rewrite deleted and inserted the first person again, its rowid would
    // have moved.
    const auto first_row = scalar("SELECT COALESCE(MAX(rowid), 0) FROM persons");
    // The writer pulls: each call hands out the next batch and a null pointer ends the import. The
    // pointers lead into the batches vector, which stays unchanged during the call.
    repository_.import_batches(records.imported_file, 3, [&]() -> const ImportBatch* {
      return asked < batches.size() ? &batches[asked++] : nullptr;
    });
    EXPECT_EQ(repository_.get_person(records.persons[0].identifier()), rewritten);
    for (std::size_t index = 0; index < records.persons.size(); ++index) {
      EXPECT_EQ(scalar("SELECT rowid FROM persons WHERE identifier = ?", {records.persons[index].identifier()}),
                first_row + static_cast<std::int64_t>(index) + 1);
      // The first person is skipped because its stored form is the rewritten one, compared above.
      if (index > 0) {
        EXPECT_EQ(repository_.get_person(records.persons[index].identifier()), records.persons[index]);
      }
    }
    EXPECT_EQ(repository_.get_parent_link(records.persons[0].identifier(), records.persons[2].identifier()),
              records.parent_links[0]);
    EXPECT_EQ(repository_.get_union(records.unions[0].identifier()), records.unions[0]);
    EXPECT_EQ(repository_.get_event(records.events[0].identifier()), records.events[0]);
    EXPECT_EQ(repository_.get_document(records.documents[0].identifier()), records.documents[0]);
    EXPECT_EQ(*repository_.external_references().find(records.persons[1].identifier()),
              std::vector<std::string>{"@I2@"});
    EXPECT_NE(repository_.import_date(records.imported_file->content_hash), std::nullopt);
  }
}

// A write in batches refused at its end, or given up by its source midway,
// leaves nothing of the batches written before; a file imported already is
// refused before any batch is asked for.
TEST_F(Imports, BatchWriteRefusedOrGivenUpLeavesNothing) {
  auto stored = family();
  repository_.import_records(stored);
  // A type of its own shows that the source's exception comes out of the import unchanged, not
  // wrapped in or replaced by a storage error.
  struct GivenUp : std::exception {};
  auto records = family(std::string(64, 'c'));
  const ImportBatch persons{.persons = records.persons};
  // The child is in the first batch but the parent is nowhere, so the fault lies only in the
  // second batch, after persons have been written.
  const ParentLink stray(arborel::generate_identifier(), records.persons[0].identifier());
  const ImportBatch links{.parent_links = std::span(&stray, 1)};
  // (fault, content hash, whether the source gives up, which refusal)
  const std::vector<std::tuple<const char*, std::string, bool, int>> cases = {
      {"a link to a person neither stored nor written", std::string(64, 'c'), false, 0},
      {"the source gives up after the persons", std::string(64, 'c'), true, 1},
      {"the file is imported already", std::string(64, 'a'), false, 2}};
  for (const auto& [fault, content_hash, source_gives_up, refused] : cases) {
    SCOPED_TRACE(fault);
    // A plain copy for the lambda to capture, since not every compiler accepts the capture of a
    // structured binding.
    const bool gives_up = source_gives_up;
    const auto before = snapshot();
    std::size_t asked = 0;
    // The first call gives the persons. The second either throws or gives the stray link, and the
    // third ends the import, so both failures come after a batch has been handed over.
    auto next = [&]() -> const ImportBatch* {
      ++asked;
      if (asked == 1) return &persons;
      if (gives_up) throw GivenUp();
      return asked == 2 ? &links : nullptr;
    };
    const ImportedFile file{content_hash, "famille.ged"};
    switch (refused) {
      case 0:
        EXPECT_THROW(repository_.import_batches(file, 3, next), ConstraintError);
        break;
      case 1:
        EXPECT_THROW(repository_.import_batches(file, 3, next), GivenUp);
        break;
      default:
        EXPECT_THROW(repository_.import_batches(file, 3, next), AlreadyImported);
        // The source was never called, so a caller can leave costly reading to the callback and
        // still have a repeated file refused first.
        EXPECT_EQ(asked, 0u);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  }
}

}  // namespace
}  // namespace arborel::storage
