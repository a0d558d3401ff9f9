// Person rows and person records.
#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "storage/repository_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::storage {
namespace {

using domain::BirthFromAge;
using domain::DateQualifier;
using domain::Gender;
using domain::LifeEvent;
using domain::PartialDate;
using domain::Person;
using domain::PersonSituation;
using domain::Provenance;

using PersonRecords = RepositoryTest;

// Round trip through the person row and its child tables, then a second save that shrinks those
// tables. Whole-object equality is used so that a field lost on either path fails the test.
TEST_F(PersonRecords, StoredPersonReadsBackEqual) {
  // The record takes the awkward shapes together: a date between 1820 and 1822, a death with a
  // place but no date, the same profession twice, and an extra entry under an empty key.
  auto jeanne = person(
      "Jeanne", "Lefèvre",
      {.gender = Gender::FEMALE,
       .birth =
           LifeEvent({.date = PartialDate(1820, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1822)),
                      .place = "Besançon",
                      .source = "Registre 4"}),
       .death = LifeEvent({.date = {}, .place = "Lyon", .source = {}}),
       .professions = {"Couturière", "Tisserande", "Couturière"},
       .photo_file_name = "photo.jpg",
       .situations = {PersonSituation::ORPHAN, PersonSituation::FOUNDLING},
       .provenance = Provenance::AI,
       .source = "Archives",
       .gedcom_extra = {{"", "1 NOTE Née à Nîmes"}}});
  repository_.add_person(jeanne);
  EXPECT_EQ(repository_.get_person(jeanne.identifier()), jeanne);
  // "Couturière" occurs twice, so name alone cannot tell the rows apart; positions 0, 1 and 2 must
  // each exist for order and repeats to survive.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM professions WHERE person_identifier = ? AND position IN (0, 1, 2)",
                   {jeanne.identifier()}),
            3);
  // The extra is stored as JSON with its accents written as they are, not as escapes, and the
  // empty key is kept.
  EXPECT_EQ(text_scalar("SELECT gedcom_extra FROM persons"), "{\"\": \"1 NOTE Née à Nîmes\"}");

  // Saved again with only its former second profession.
  jeanne.set_professions({"Tisserande"});
  // An empty list has to delete the two stored situations, not be taken as "leave unchanged".
  jeanne.set_situations({});
  repository_.update_person(jeanne);
  // No filter is needed because only one person exists. "Tisserande" was at position 1 and must
  // now be at 0, so the old rows are replaced and numbered afresh.
  auto rows = connection().query("SELECT position, name FROM professions");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(integer(rows[0]["position"]), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM person_situations"), 0);
  EXPECT_EQ(repository_.get_person(jeanne.identifier()), jeanne);
}

// The name is changed between reading the person and replacing the photo, so a replacement that
// saved a whole stale record would be caught.
TEST_F(PersonRecords, ReplacingThePhotoWritesThatColumnAloneAndGivesThePreviousName) {
  auto jean = added("Jean", "Martin", {.professions = {"Meunier"}});
  // Another writer changed the person since it was read above.
  auto edited = jean;
  // If the photo change rewrote the row from the older copy, "Jean" would come back over
  // "Jeannot".
  edited.set_first_name("Jeannot");
  repository_.update_person(edited);
  // Each call returns the name it displaced: nothing at first, then "a.png", then "b.png" when the
  // photo is cleared below.
  EXPECT_EQ(repository_.replace_photo(jean.identifier(), "a.png"), std::nullopt);
  EXPECT_EQ(repository_.replace_photo(jean.identifier(), "b.png"), "a.png");
  auto stored = repository_.get_person(jean.identifier());
  EXPECT_EQ(stored.photo_file_name(), "b.png");
  EXPECT_EQ(stored.first_name(), "Jeannot");
  EXPECT_EQ(stored.professions(), std::vector<std::string>{"Meunier"});
  EXPECT_EQ(repository_.replace_photo(jean.identifier(), std::nullopt), "b.png");
  EXPECT_EQ(repository_.get_person(jean.identifier()).photo_file_name(), std::nullopt);
  // An empty stored name is no photo to remove.
  connection().execute("UPDATE persons SET photo_file_name = ''", {});
  // The empty string in the column is reported as no previous name, so the result matches that of
  // a row holding NULL.
  EXPECT_EQ(repository_.replace_photo(jean.identifier(), "c.png"), std::nullopt);
  // A well-formed identifier that no row has raises the error instead of updating zero rows
  // silently; its message is the bare identifier.
  EXPECT_EQ(test::message_of<NotFoundError>([&] { repository_.replace_photo(std::string(32, 'f'), "d.png"); }),
            std::string(32, 'f'));
}

TEST_F(PersonRecords, RepeatedIdentifierIsRefusedAndChangesNothing) {
  auto first = added("Jean", "Martin", {.professions = {"Meunier"}, .situations = {PersonSituation::ORPHAN}});
  // Same identifier but another name and profession, so a partial write would show in either
  // table.
  auto second = person("Paul", "Roux", {.identifier = first.identifier(), .professions = {"Forgeron"}});
  EXPECT_EQ(test::message_of<DomainError>([&] { repository_.add_person(second); }),
            "L'identifiant " + first.identifier() + " existe déjà.");
  // Comparing the whole person proves that "Forgeron" was not added beside "Meunier" and that the
  // situation is still there.
  EXPECT_EQ(repository_.get_person(first.identifier()), first);
}

TEST_F(PersonRecords, UpdateKeepsProvenanceExtraAndCreationAndMovesUpdatedAt) {
  auto assistant = added("Jean", "Martin", {.provenance = Provenance::AI, .gedcom_extra = {{"", "1 NOTE x"}}});
  // Both times are moved far into the past, since an update made within the same second as the
  // insert could otherwise leave an equal timestamp.
  connection().execute("UPDATE persons SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
  // The edited copy says USER and carries no extra, yet the stored AI provenance and extra must
  // win: an update does not take these two from the object it is given.
  Person edited = person("Jean", "Martin", {.identifier = assistant.identifier(), .provenance = Provenance::USER});
  repository_.update_person(edited);
  auto stored = repository_.get_person(assistant.identifier());
  EXPECT_EQ(stored.provenance(), Provenance::AI);
  EXPECT_EQ(stored.gedcom_extra(), assistant.gedcom_extra());
  EXPECT_EQ(text_scalar("SELECT created_at FROM persons"), "2000-01-01 00:00:00");
  EXPECT_NE(text_scalar("SELECT updated_at FROM persons"), "2000-01-01 00:00:00");
}

TEST_F(PersonRecords, UnknownPersonIsNotFoundAndNothingIsWritten) {
  auto ghost = person("Jean", "Martin", {.professions = {"Meunier"}});
  // The identifier was generated but never saved, and the update must not fall back to inserting
  // it.
  EXPECT_EQ(test::message_of<NotFoundError>([&] { repository_.update_person(ghost); }), ghost.identifier());
  // Child rows count too: the ghost's profession must not remain after the failure.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM professions"), 0);
  // A well-formed but unknown identifier and a text that is no identifier at all end in the same
  // error, so callers have one case to handle.
  for (const char* identifier : {"0123456789abcdef0123456789abcdef", "pas un identifiant"}) {
    EXPECT_EQ(test::message_of<NotFoundError>([&] { repository_.get_person(identifier); }), identifier);
  }
}

TEST_F(PersonRecords, GetPersonsFollowsTheGivenOrder) {
  auto a = added("A", "A");
  auto b = added("B", "B");
  EXPECT_TRUE(repository_.get_persons({}).empty());
  // Four identifiers give three persons: the unknown "x" is skipped without an error, and b, asked
  // for twice, is returned twice. Results therefore cannot be matched to the request by index.
  auto persons = repository_.get_persons({b.identifier(), "x", a.identifier(), b.identifier()});
  ASSERT_EQ(persons.size(), 3u);
  EXPECT_EQ(persons[0], b);
  EXPECT_EQ(persons[1], a);
  EXPECT_EQ(persons[2], b);
}

TEST_F(PersonRecords, LongListsOfIdentifiersDoNotHitTheParameterLimit) {
  auto a = added("A", "A", {.professions = {"Meunier"}});
  // With the real identifier added the list has 40001 entries, too many to count on binding one
  // parameter for each in a single statement. The real one comes last, so reading just a first
  // batch would miss it.
  std::vector<std::string> identifiers(40000, "missing");
  identifiers.push_back(a.identifier());
  auto persons = repository_.get_persons(identifiers);
  ASSERT_EQ(persons.size(), 1u);
  // The child tables are looked up for the same long list, so the professions must arrive as well.
  EXPECT_EQ(persons[0].professions(), std::vector<std::string>{"Meunier"});
}

TEST_F(PersonRecords, ProfessionsAndSituationsByPerson) {
  auto a = added("A", "A", {.professions = {"Meunier", "Forgeron"}, .situations = {PersonSituation::ORPHAN}});
  auto b = added("B", "B");
  EXPECT_TRUE(RepositoryInternals::professions_by_person(repository_, {}).empty());
  auto professions = RepositoryInternals::professions_by_person(repository_, {a.identifier(), b.identifier()});
  EXPECT_EQ(professions.at(a.identifier()), (std::vector<std::string>{"Meunier", "Forgeron"}));
  // A requested person without professions still has an entry, an empty one, so at() does not
  // throw.
  EXPECT_TRUE(professions.at(b.identifier()).empty());
  // An empty list asks for nobody, whereas nullopt below asks for everyone; the vector type is
  // spelled out to keep the two apart.
  EXPECT_TRUE(RepositoryInternals::situations_by_person(repository_, std::vector<std::string>{}).empty());
  auto situations = RepositoryInternals::situations_by_person(repository_, std::nullopt);
  EXPECT_EQ(situations.size(), 1u);
  // Unlike professions, situations have no entry for a person without one, so callers must test
  // for the key before reading it.
  EXPECT_FALSE(situations.contains(b.identifier()));
}

TEST_F(PersonRecords, AllPersonsInDisplayOrder) {
  added("Zoé", "Dupont");
  added("?", "dupont");
  added("Anne", "Dupont");
  added("Paul", "Étienne");
  added("Luc", "?");
  added("Marc", "Roux");
  std::vector<std::string> names;
  for (const auto& person : repository_.all_persons()) names.push_back(person.first_name() + " " + person.last_name());
  // Last names are compared without case, then first names, and "?" goes after the known names at
  // both levels. Accents do count here: "Étienne" follows "Roux" instead of standing among the E
  // names.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Anne Dupont", "Zoé Dupont", "? dupont", "Marc Roux", "Paul Étienne", "Luc ?"}));
}

TEST_F(PersonRecords, CountsAndRefusedTables) {
  added("A", "A");
  added("B", "B");
  EXPECT_EQ(repository_.count_persons(), 2);
  EXPECT_EQ(repository_.count_rows("persons"), 2);
  EXPECT_EQ(repository_.count_rows("unions"), 0);
  // A table name cannot be bound as a parameter, so it is matched exactly against accepted names:
  // a different case is refused, and so is a name with further SQL behind it.
  for (const char* table : {"places", "Persons", "persons; DROP TABLE persons"}) {
    try {
      repository_.count_rows(table);
      // Reached when nothing was thrown; without it an accepted table would pass unnoticed.
      FAIL();
    } catch (const InvalidValue& error) {
      EXPECT_STREQ(error.what(), table);
      // InvalidValue must stay outside the DomainError family, or handlers for domain errors would
      // also catch this one.
      EXPECT_EQ(dynamic_cast<const DomainError*>(&error), nullptr);
    }
  }
}

TEST_F(PersonRecords, LastModifiedAndRecentlyUpdated) {
  EXPECT_EQ(repository_.last_modified(), std::nullopt);
  auto a = added("A", "A");
  auto b = added("B", "B");
  auto c = added("C", "C");
  // Fixed times replace the real ones, leaving a and c tied in 2020 while b alone moves to 2021.
  connection().execute("UPDATE persons SET updated_at = '2020-01-01 00:00:00'");
  connection().execute("UPDATE persons SET updated_at = '2021-01-01 00:00:00' WHERE identifier = ?", {b.identifier()});
  EXPECT_EQ(repository_.last_modified(), "2021-01-01 00:00:00");
  auto recent = repository_.recently_updated(3);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].first, b.identifier());
  EXPECT_EQ(recent[1].first, c.identifier());  // same second: inserted later first
  EXPECT_EQ(recent[2].first, a.identifier());
  // A limit of zero gives no rows and a negative one gives them all.
  EXPECT_TRUE(repository_.recently_updated(0).empty());
  EXPECT_EQ(repository_.recently_updated(-1).size(), 3u);
  connection().execute("DELETE FROM persons WHERE identifier = ?", {b.identifier()});
  // With b deleted the value goes back to 2020, so it comes from the rows that remain and is not a
  // highest time remembered.
  EXPECT_EQ(repository_.last_modified(), "2020-01-01 00:00:00");
}

TEST_F(PersonRecords, SharedPersonsFollowTheWrites) {
  added("A", "A");
  auto first = repository_.shared_persons();
  // The same pointer, not just an equal list: with no write in between, the loaded list is reused.
  EXPECT_EQ(repository_.shared_persons().get(), first.get());
  added("B", "B");
  auto second = repository_.shared_persons();
  EXPECT_EQ(second->size(), 2u);
  // The older list keeps its single person after the write. A reader holding it is undisturbed,
  // because a write leads to a new list instead of changing the shared one.
  EXPECT_EQ(first->size(), 1u);
  // A write by another program is seen too.
  Connection assistant(path_);
  // Waits up to five seconds for a lock held by the other connection instead of failing at once.
  assistant.set_busy_timeout(5000);
  assistant.execute("INSERT INTO persons (identifier, first_name, last_name) VALUES (?, 'C', 'C')",
                    {std::string(32, 'c')});
  EXPECT_EQ(repository_.shared_persons()->size(), 3u);
}

TEST_F(PersonRecords, BrokenRowsFailTheReadAndAreNotRepaired) {
  auto a = added("A", "A");
  // An age without its reference date is tolerated: the person loads and simply has no birth
  // derived from age.
  connection().execute("UPDATE persons SET birth_age = 30, birth_age_reference = '' WHERE identifier = ?",
                       {a.identifier()});
  EXPECT_EQ(repository_.get_person(a.identifier()).birth_from_age(), std::nullopt);
  // Gender texts are matched by exact case, so "Male" is an error and not a variant of "male".
  connection().execute("UPDATE persons SET gender = 'Male'");
  EXPECT_THROW(repository_.get_person(a.identifier()), InvalidValue);
  // The gender is made valid again so that the blank first name is the sole cause of the next
  // failure.
  connection().execute("UPDATE persons SET gender = 'male', first_name = '  '");
  // One bad row fails the whole listing; it is not skipped, and the message is the domain's own.
  EXPECT_EQ(test::message_of<DomainError>([&] { repository_.all_persons(); }),
            "Le nom et le prénom sont obligatoires.");
}

}  // namespace
}  // namespace arborel::storage

namespace arborel::storage {
namespace {

// A kept GEDCOM line in another encoding than UTF-8, and the same repaired.
const std::string LATIN1_LINE = "Caf\xe9 de la gare";
// The single byte E9 is not valid UTF-8 before a space, so it becomes U+FFFD, which takes the
// three bytes EF BF BD.
const std::string REPAIRED_LINE = "Caf\xef\xbf\xbd de la gare";

// Goes through the single read, the full list and the graph, because one unreadable text must not
// block any of them. It expects exactly one person in the database.
void expect_tree_readable(FamilyRepository& repository, const std::string& identifier) {
  EXPECT_EQ(repository.get_person(identifier).gedcom_extra().at("_PLAC"), REPAIRED_LINE);
  EXPECT_EQ(repository.all_persons().size(), 1u);
  EXPECT_EQ(repository.load_graph().person_count(), 1u);
}

TEST_F(PersonRecords, TextThatIsNotUtf8IsStoredRepairedAndTheTreeStaysReadable) {
  domain::GedcomExtra extra;
  extra.insert_or_assign("_PLAC", LATIN1_LINE);
  auto person = added("Jean", "Martin", {.gedcom_extra = extra});
  // The repair happens before storage: the column already holds the replacement character, not the
  // raw byte.
  EXPECT_EQ(text_scalar("SELECT gedcom_extra FROM persons"), "{\"_PLAC\": \"" + REPAIRED_LINE + "\"}");
  expect_tree_readable(repository_, person.identifier());
}

TEST_F(PersonRecords, JsonWithRawBytesWrittenByAnotherProgramIsReadRepaired) {
  auto person = added("Jean", "Martin");
  // Writing the column directly bypasses the repair made on saving, so here the reading side has
  // to do it.
  connection().execute("UPDATE persons SET gedcom_extra = ?", {"{\"_PLAC\": \"" + LATIN1_LINE + "\"}"});
  expect_tree_readable(repository_, person.identifier());
}

}  // namespace
}  // namespace arborel::storage
