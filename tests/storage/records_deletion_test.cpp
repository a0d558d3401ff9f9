// Deletion of persons, the summary of what goes, and the backup of the
// database.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::BirthFromAge;
using domain::Document;
using domain::LifeEvent;
using domain::ParentLink;
using domain::PartialDate;
using domain::PersonEvent;
using domain::Provenance;
using domain::Union;

// Checks what deleting persons takes along and what it must leave, and how the database is copied
// while it is being read. The fixture stores two parents, their child and an unrelated cousin,
// with photos and documents shared across them, so that each deletion has rows to drop and others
// to keep. Tests call prime_cache before an action and ask cache_recomputed after it, which tells
// whether the action counted as a write. Comparing two snapshots shows whether stored data
// changed. The backup tests start from their own data and not from this family.
class Deletion : public RecordsTest {
 protected:
  std::string father_ = person_id("Jean", {.photo_file_name = "jean.jpg"});
  std::string mother_ = person_id("Marie", {.photo_file_name = "", .provenance = Provenance::AI_REVIEWED});
  std::string child_ = person_id("Paul", {.photo_file_name = "partagee.jpg"});
  std::string cousin_ = person_id("Luc", {.photo_file_name = "partagee.jpg"});
  // Declared after father_ and mother_ because members are initialised in declaration order and
  // the union copies both identifiers.
  Union union_{{.first_partner_identifier = father_,
                .second_partner_identifier = mother_,
                .start = LifeEvent({.date = PartialDate(1850), .place = {}, .source = {}})}};

  void SetUp() override {
    repository_.add_parent_link(ParentLink(father_, child_));
    repository_.add_parent_link(ParentLink(mother_, child_));
    repository_.add_union(union_);
    repository_.add_event(PersonEvent({.person_identifier = father_, .date = PartialDate(1870)}));
    add_document(father_, "lettre.pdf");
    // The same file name hangs on both parents, so the file stays in use until the second of them
    // is deleted.
    add_document(mother_, "lettre.pdf");
    add_document(child_, "acte.pdf");
    // Marie's birth is stated as an age at the union.
    auto marie = repository_.get_person(mother_);
    // Age 20 at a union of 1850 gives the birth year 1830, the value
    // mother_keeps_birth_without_rule looks for.
    marie.set_birth_from_age(BirthFromAge(20, "union:" + union_.identifier()));
    repository_.update_person(marie);
  }

  void add_document(const std::string& person, std::string file_name) {
    repository_.add_document(Document({.identifier = arborel::generate_identifier(),
                                       .person_identifier = person,
                                       .title = "Pièce",
                                       .file_name = std::move(file_name),
                                       .media_type = "application/pdf"}));
  }

  // True when the computed year 1830 is still stored while both columns of the age rule are NULL.
  // Checking the three in one query rules out a birth that was wiped together with its rule.
  bool mother_keeps_birth_without_rule() {
    return scalar(
               "SELECT COUNT(*) FROM persons WHERE identifier = ? AND birth_year = 1830 "
               "AND birth_age IS NULL AND birth_age_reference IS NULL",
               {mother_}) == 1;
  }
};

TEST_F(Deletion, OnePersonGoesWithWhatHangsOnIt) {
  repository_.set_root(father_);
  prime_cache();
  repository_.delete_person(father_);
  EXPECT_TRUE(cache_recomputed());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM unions"), 0);
  // Of the two links to Paul, the father's goes and the mother's stays.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM parent_links"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE person_identifier = ?", {father_}), 0);
  EXPECT_EQ(repository_.root_identifier(), std::nullopt);
  // Clearing the root removes its settings row instead of leaving one with an empty value.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tree_settings"), 0);
  EXPECT_TRUE(mother_keeps_birth_without_rule());
}

TEST_F(Deletion, DeletingAnotherPersonLeavesTheRoot) {
  repository_.set_root(father_);
  repository_.delete_person(cousin_);
  EXPECT_EQ(repository_.root_identifier(), father_);
}

// The error message is the bare identifier that was not found. The cache is dropped even though
// the snapshot stays equal, because the failed attempt already counts as a write.
TEST_F(Deletion, UnknownPersonIsNotFoundAndStillCountsAsAWrite) {
  auto ghost = arborel::generate_identifier();
  auto before = snapshot();
  prime_cache();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.delete_person(ghost); }), ghost);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed());
}

TEST_F(Deletion, SummaryCountsWithoutWriting) {
  repository_.set_root(child_);
  auto before = snapshot();
  prime_cache();
  // Paul is given twice and one identifier is unknown, so four entries come down to two persons.
  // The two photos are Paul's partagee.jpg and Marie's empty name, which counts here. Both parent
  // links touch Paul, the union is Marie's, and the one event belongs to Jean, hence 0.
  auto summary = repository_.removal_summary({child_, mother_, arborel::generate_identifier(), child_});
  EXPECT_EQ(summary, (RemovalSummary{.persons = 2,
                                     .handmade_persons = 1,
                                     .photos = 2,
                                     .parent_links = 2,
                                     .unions = 1,
                                     .events = 0,
                                     .documents = 2,
                                     .root_removed = true}));
  EXPECT_EQ(snapshot(), before);
  // The summary is a pure read, so results cached before it stay valid.
  EXPECT_FALSE(cache_recomputed());
  EXPECT_EQ(repository_.removal_summary({}), RemovalSummary{});
  // A parent and a child linked to each other: their link counts once.
  EXPECT_EQ(repository_.removal_summary({father_, child_}).parent_links, 2);
}

// Marie is listed twice to show that a repeated identifier does no harm. A file is returned when
// no remaining person or document names it, so the caller can remove it from disk.
TEST_F(Deletion, SetOfPersonsReturnsOnlyFilesNobodyUses) {
  repository_.set_root(mother_);
  prime_cache();
  // Marie's empty photo name is no file: it must never be handed back.
  auto unused = repository_.delete_persons({mother_, child_, mother_});
  EXPECT_TRUE(cache_recomputed());
  // lettre.pdf is still Jean's; partagee.jpg still Luc's.
  EXPECT_EQ(unused, std::vector<std::string>{"acte.pdf"});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons"), 2);
  EXPECT_EQ(repository_.root_identifier(), std::nullopt);

  // The last users of the shared files go now, so names held back by the first call are returned.
  // The comparison is on a vector, so the order counts too; here it is alphabetical.
  unused = repository_.delete_persons({father_, cousin_});
  EXPECT_EQ(unused, (std::vector<std::string>{"jean.jpg", "lettre.pdf", "partagee.jpg"}));
}

TEST_F(Deletion, PartnerDeletedAloneLeavesTheOtherBirthWithoutRule) {
  auto unused = repository_.delete_persons({father_});
  // The union that the rule refers to is gone, so the rule is cleared while the year worked out
  // from it stays.
  EXPECT_TRUE(mother_keeps_birth_without_rule());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM unions"), 0);
  // lettre.pdf is missing from the result because Marie's document still names it.
  EXPECT_EQ(unused, std::vector<std::string>{"jean.jpg"});
}

TEST_F(Deletion, EmptySetChangesNothingButCountsAsAWrite) {
  auto before = snapshot();
  prime_cache();
  EXPECT_TRUE(repository_.delete_persons({}).empty());
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed());
}

TEST_F(Deletion, FailureRollsBackEveryDeletion) {
  // A table of the assistant that refuses the cascade makes the deletion of
  // Paul fail after Jean's rows are gone.
  outside().execute_script(
      "CREATE TABLE notes (person TEXT NOT NULL REFERENCES persons (identifier));"
      "INSERT INTO notes VALUES ('" +
      child_ + "')");
  auto before = snapshot();
  // One transaction covers the whole set, so the error for Paul also brings back Jean, his links,
  // his union and his event.
  EXPECT_THROW(repository_.delete_persons({father_, child_}), ConstraintError);
  EXPECT_EQ(snapshot(), before);
}

class Backup : public RecordsTest {};

TEST_F(Backup, CopyOpensWithTheSameDataWhileAnotherThreadReads) {
  for (int index = 0; index < 200; ++index) person_id("Personne " + std::to_string(index));
  auto target = directory_.path() / "copie.sqlite3";
  // An older database at the target is replaced whole.
  { open_database(target).execute_script("CREATE TABLE ancienne (x); INSERT INTO ancienne VALUES (1)"); }
  prime_cache();

  // Atomic because the main thread writes the flag while both readers poll it; the readers also
  // share the counter below.
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  // One reader through the repository (it waits for the lock), one through
  // its own connection (it reads the file while the copy runs).
  std::thread reader([&] {
    while (!done) {
      if (repository_.count_persons() != 200) ADD_FAILURE() << "reader saw another tree";
      ++reads;
    }
  });
  // The connection is opened on the main thread and moved into the closure, so this reader owns
  // it. The closure is mutable so that the captured connection can be used as non-const.
  std::thread outside_reader([&, connection = outside()]() mutable {
    while (!done) {
      if (integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]) != 200) ADD_FAILURE();
      ++reads;
    }
  });
  // Repeating the copy gives the readers more chances to overlap with it, and lets later rounds
  // replace a target that is itself a backup.
  for (int copy = 0; copy < 5; ++copy) repository_.backup_to(target);
  // Must be set before the joins, since both loops run until they see it. Both joins must be
  // reached, because destroying a joinable std::thread ends the program.
  done = true;
  reader.join();
  outside_reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_FALSE(cache_recomputed()) << "a backup is no write";

  FamilyRepository copy(open_database(target));
  EXPECT_EQ(copy.count_persons(), 200);
  EXPECT_EQ(copy.all_persons(), repository_.all_persons());
  // The old table no longer appears in the schema, so the copy replaced the target and was not
  // merged into it.
  EXPECT_EQ(integer((*RepositoryInternals::connection(copy).query_one(
                "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ancienne'"))[0]),
            0);
}

TEST_F(Backup, PathInMissingDirectoryFailsAndLeavesTheTree) {
  person_id("Jean");
  // SQLite can create a database file but not its parent directory, so opening the target fails.
  EXPECT_THROW(repository_.backup_to(directory_.path() / "absent" / "copie.sqlite3"), SqliteError);
  EXPECT_EQ(repository_.count_persons(), 1);
}

}  // namespace
}  // namespace arborel::storage
