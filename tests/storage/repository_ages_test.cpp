// Births calculated from an age, kept in step with the date they refer to.
#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "storage/repository_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::storage {
namespace {

using domain::BirthFromAge;
using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;

// Compared letter for letter with the message of the DomainError. One text covers a union of other
// persons, a union that does not exist and an event of someone else.
constexpr const char* NOT_THEIRS = "L'événement de référence de l'âge n'appartient pas à cette personne.";

// Tests the calculation at two levels: when a person is saved, and when the union or event that an
// age refers to changes. For the second, a test updates the row with SQL and then calls
// refresh_ages or forget_ages in the same transaction, because a plain UPDATE recalculates
// nothing.
class BirthsFromAge : public RepositoryTest {
 protected:
  // Inserts the row directly, so no person is recalculated. The age is attached afterwards, by
  // saving the partner with a "union:" reference to the identifier returned.
  std::string add_union(const domain::Person& first, const domain::Person& second, int year) {
    auto identifier = arborel::generate_identifier();
    connection().execute(
        "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, start_year, "
        "start_qualifier) VALUES (?, ?, ?, ?, 'exact')",
        {identifier, first.identifier(), second.identifier(), std::int64_t{year}});
    return identifier;
  }
  // The year and its qualifier go together: with no year both columns are NULL, so the row never
  // holds a qualifier without a date.
  std::string add_event(const domain::Person& person, std::optional<int> year) {
    auto identifier = arborel::generate_identifier();
    connection().execute(
        "INSERT INTO events (identifier, person_identifier, date_year, date_qualifier) VALUES (?, ?, ?, ?)",
        {identifier, person.identifier(), sql_value(std::optional<std::int64_t>(year)),
         year ? SqlValue{"exact"} : SqlValue{}});
    return identifier;
  }
  // The form a birth takes when it comes from an age: a year alone, without month or day, marked
  // as calculated.
  static PartialDate calculated(int year) {
    return PartialDate(year, std::nullopt, std::nullopt, DateQualifier::CALCULATED);
  }
};

TEST_F(BirthsFromAge, AgeAtDeathGivesACalculatedYearAndKeepsThePlace) {
  // The birth given here, 1700 from a register, is overruled by the age: 1850 - 34 = 1816. The
  // place is kept, but the source is emptied, since it vouched for the date that was replaced.
  auto person = this->person("Jean", "Martin",
                             {.birth = LifeEvent({.date = PartialDate(1700), .place = "Lyon", .source = "Registre"}),
                              .death = LifeEvent({.date = PartialDate(1850, 5, 3), .place = {}, .source = {}}),
                              .birth_from_age = BirthFromAge(34, "death")});
  repository_.add_person(person);
  auto expected = LifeEvent({.date = calculated(1816), .place = "Lyon", .source = {}});
  // add_person writes the calculated birth into the caller's object too, so the object and the
  // stored row agree without a new read.
  EXPECT_EQ(person.birth(), expected);
  EXPECT_EQ(repository_.get_person(person.identifier()).birth(), expected);

  // Without a death date: no date, the place stays, no error.
  person.set_death(LifeEvent({.date = {}, .place = "Nîmes", .source = {}}));
  repository_.update_person(person);
  EXPECT_EQ(repository_.get_person(person.identifier()).birth(),
            LifeEvent({.date = {}, .place = "Lyon", .source = {}}));
}

TEST_F(BirthsFromAge, ReferenceThatIsNotThePersonsIsRefusedBeforeAnyWrite) {
  // Three stored persons. The count inside the loop has to stay at 3, which shows that D was never
  // inserted.
  auto a = added("A", "A");
  auto b = added("B", "B");
  auto c = added("C", "C");
  auto union_of_others = add_union(b, c, 1850);
  auto event_of_other = add_event(b, 1850);
  // A union between two other persons, a union with no row, and an event of another person. They
  // are refused alike.
  for (const std::string& reference :
       {"union:" + union_of_others, "union:" + std::string(32, 'f'), "event:" + event_of_other}) {
    auto birth = LifeEvent({.date = PartialDate(1800), .place = "Lyon", .source = {}});
    auto person = this->person(
        "D", "D", {.birth = birth, .professions = {"Meunier"}, .birth_from_age = BirthFromAge(20, reference)});
    EXPECT_EQ(test::message_of<DomainError>([&] { repository_.add_person(person); }), NOT_THEIRS) << reference;
    // The caller's object is untouched too: the reference is checked before the calculated birth
    // replaces the one given.
    EXPECT_EQ(person.birth(), birth);
    EXPECT_EQ(repository_.count_persons(), 3);
    // Professions have their own table, so an insert there would not show in the count of persons.
    // D is given one for this check.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM professions"), 0);
  }
  // Before the existence test of an update.
  auto ghost = person("E", "E", {.birth_from_age = BirthFromAge(20, "event:" + event_of_other)});
  EXPECT_THROW(repository_.update_person(ghost), DomainError);
  (void)a;
}

TEST_F(BirthsFromAge, UnionChangeRecalculatesBothPartners) {
  auto husband = added("Jean", "Martin");
  auto wife = added("Marie", "Roux", {.birth = LifeEvent({.date = {}, .place = "Évreux", .source = {}})});
  // The union has to exist before the partners are saved with their ages, or the reference would
  // be refused.
  auto union_identifier = add_union(husband, wife, 1850);
  husband.set_birth_from_age(BirthFromAge(25, "union:" + union_identifier));
  wife.set_birth_from_age(BirthFromAge(30, "union:" + union_identifier));
  repository_.update_person(husband);
  repository_.update_person(wife);
  EXPECT_EQ(wife.birth().date(), calculated(1820));
  connection().execute("UPDATE persons SET updated_at = '2000-01-01 00:00:00'");

  // The change of the union and the recalculation share one transaction, so no reader can find the
  // new start next to births worked out from the old one.
  RepositoryInternals::transaction(repository_, [&](Connection& connection) {
    connection.execute("UPDATE unions SET start_year = 1852 WHERE identifier = ?", {union_identifier});
    RepositoryInternals::refresh_ages(connection, "union:" + union_identifier);
  });
  // 1852 - 25 = 1827. Read again from the database, because refresh_ages works on rows and the
  // local object still holds the birth of its last save.
  EXPECT_EQ(repository_.get_person(husband.identifier()).birth().date(), calculated(1827));
  auto stored_wife = repository_.get_person(wife.identifier());
  // The wife's year moves from 1820 to 1822 while the place of birth, entered by hand, stays.
  EXPECT_EQ(stored_wife.birth(), LifeEvent({.date = calculated(1822), .place = "Évreux", .source = {}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE updated_at = '2000-01-01 00:00:00'"), 0);
}

TEST_F(BirthsFromAge, PartnerWhoLeftTheUnionKeepsItsBirthAndLosesTheAgeRule) {
  auto husband = added("Jean", "Martin");
  auto wife = added("Marie", "Roux");
  auto other = added("Anne", "Blanc");
  auto union_identifier = add_union(husband, wife, 1850);
  wife.set_birth_from_age(BirthFromAge(30, "union:" + union_identifier));
  repository_.update_person(wife);
  connection().execute("UPDATE persons SET updated_at = '2000-01-01 00:00:00'");
  RepositoryInternals::transaction(repository_, [&](Connection& connection) {
    // The start moves to 1860 in the same statement. Had the age still applied to the wife, her
    // birth would be 1860 - 30 = 1830, not the 1820 expected.
    connection.execute("UPDATE unions SET second_partner_identifier = ?, start_year = 1860 WHERE identifier = ?",
                       {other.identifier(), union_identifier});
    RepositoryInternals::refresh_ages(connection, "union:" + union_identifier);
  });
  auto stored = repository_.get_person(wife.identifier());
  EXPECT_EQ(stored.birth().date(), calculated(1820));
  // The year already calculated stays as an ordinary birth, but the age and its reference go. A
  // later change of the union can then no longer move it.
  EXPECT_EQ(stored.birth_from_age(), std::nullopt);
  // The change of its row is dated.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE identifier = ? AND updated_at = '2000-01-01 00:00:00'",
                   {wife.identifier()}),
            0);
  // Its next save goes through.
  repository_.update_person(stored);
}

TEST_F(BirthsFromAge, EventReferenceFollowsTheEvent) {
  auto person = added("Jean", "Martin");
  auto event = add_event(person, 1900);
  person.set_birth_from_age(BirthFromAge(40, "event:" + event));
  repository_.update_person(person);
  EXPECT_EQ(person.birth().date(), calculated(1860));
  RepositoryInternals::transaction(repository_, [&](Connection& connection) {
    // The event stays and loses its date. It is still the person's own, so the rule goes on
    // applying and leaves the birth without a date; 1860 is not kept as it would be for a partner
    // who left.
    connection.execute("UPDATE events SET date_year = NULL, date_qualifier = NULL WHERE identifier = ?", {event});
    RepositoryInternals::refresh_ages(connection, "event:" + event);
  });
  EXPECT_EQ(repository_.get_person(person.identifier()).birth().date(), std::nullopt);
}

TEST_F(BirthsFromAge, RemovalKeepsTheBirthAndClearsTheAge) {
  // The husband's age refers to his own death, not to the union. He is there to show that
  // forget_ages clears the references it is given and leaves others alone.
  auto husband = added("Jean", "Martin",
                       {.death = LifeEvent({.date = PartialDate(1880), .place = {}, .source = {}}),
                        .birth_from_age = BirthFromAge(60, "death")});
  auto wife = added("Marie", "Roux");
  auto union_identifier = add_union(husband, wife, 1850);
  wife.set_birth_from_age(BirthFromAge(30, "union:" + union_identifier));
  repository_.update_person(wife);
  connection().execute("UPDATE persons SET updated_at = '2000-01-01 00:00:00'");
  RepositoryInternals::transaction(repository_, [&](Connection& connection) {
    // Takes a list of references and changes persons only; the union row is still there
    // afterwards.
    RepositoryInternals::forget_ages(connection, {"union:" + union_identifier});
  });
  auto stored = repository_.get_person(wife.identifier());
  EXPECT_EQ(stored.birth().date(), calculated(1820));
  EXPECT_EQ(stored.birth_from_age(), std::nullopt);
  // Of the two persons, the wife has lost her age and the husband keeps his, hence 1.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE birth_age IS NULL AND birth_age_reference IS NULL"), 1);
  // Neither row is dated, not even the wife's, whose age was cleared. This differs from a partner
  // who leaves a union, where the row gets a new date.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE updated_at = '2000-01-01 00:00:00'"), 2);
}

TEST_F(BirthsFromAge, BrokenStoredAgeRollsTheWholeChangeBack) {
  // Ages that another program stored: out of the rule's range, and beyond any
  // int (which wrapped would read as 30).
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {200, "Âge hors limites : 200 (de 0 à 130 ans)."},
      {4294967326, "Âge hors limites : 2147483647 (de 0 à 130 ans)."},
      {-4294967266, "Âge hors limites : -2147483648 (de 0 à 130 ans)."}};
  // 4294967326 is 2^32 + 30 and -4294967266 is -2^32 + 30, so cutting either to 32 bits would give
  // the valid age 30. The messages show the nearest limit of int instead, which stays out of
  // range. The broken rows of earlier rounds do no harm, since each person refers to an event of
  // its own.
  for (const auto& [age, message] : cases) {
    auto person = added("Jean", "Martin");
    auto event = add_event(person, 1900);
    // Plain SQL, because the constructor of BirthFromAge would refuse such an age before it could
    // be stored.
    connection().execute("UPDATE persons SET birth_age = ?, birth_age_reference = ? WHERE identifier = ?",
                         {age, "event:" + event, person.identifier()});
    // Kept in a lambda so that message_of can run the whole transaction and catch what leaves it.
    // The event is changed first and the refresh fails second, so there is a change to undo.
    auto move_the_event = [&] {
      RepositoryInternals::transaction(repository_, [&](Connection& connection) {
        connection.execute("UPDATE events SET date_year = 1910 WHERE identifier = ?", {event});
        RepositoryInternals::refresh_ages(connection, "event:" + event);
      });
    };
    EXPECT_EQ(test::message_of<DomainError>(move_the_event), message) << age;
    // The event is back at 1900: the error of the refresh also undid the UPDATE made before it in
    // the same transaction.
    EXPECT_EQ(scalar("SELECT date_year FROM events WHERE identifier = ?", {event}), 1900) << age;
  }
}

}  // namespace
}  // namespace arborel::storage
