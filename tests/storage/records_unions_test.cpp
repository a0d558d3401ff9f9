// Unions: rows and records, partners checked before the write, births stated
// as an age at a union kept in step in the union's own transaction.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::BirthFromAge;
using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;
using domain::Provenance;
using domain::Union;
using domain::UnionEndReason;
using domain::UnionKind;

// Each test starts with two stored persons and no union. Records are built in memory by union_of
// and in_year and reach the database through the repository; the SQL in the tests checks columns,
// or plants values that the repository would not write.
class Unions : public RecordsTest {
 protected:
  std::string first_ = person_id("Jean");
  std::string second_ = person_id("Marie");

  // Overwrites the partners in the given fields, so a test names just the fields it is about. A
  // union given no identifier gets its own; passing the identifier of a stored union makes the
  // result a new version of that union, ready for update_union.
  Union union_of(std::string first, std::string second, Union::Fields fields = {}) {
    fields.first_partner_identifier = std::move(first);
    fields.second_partner_identifier = std::move(second);
    return Union(std::move(fields));
  }

  LifeEvent in_year(int year, std::optional<std::string> place = std::nullopt) {
    return LifeEvent({.date = PartialDate(year), .place = std::move(place), .source = {}});
  }

  // A person whose birth is stated as an age at `union_`.
  std::string aged_at(const Union& union_, std::string_view partner, int age) {
    // The union has to be stored first, with this person as a partner, because a save refuses an
    // age whose reference is not the person's own. The save then works out the birth year from the
    // start of the union.
    auto person = repository_.get_person(partner);
    person.set_birth_from_age(BirthFromAge(age, "union:" + union_.identifier()));
    repository_.update_person(person);
    return person.identifier();
  }

  // Reads the column itself, past the record. The person must exist, since the row is dereferenced
  // without a test; a NULL year gives an empty optional.
  std::optional<std::int64_t> birth_year(const std::string& identifier) {
    return optional_integer(
        (*connection().query_one("SELECT birth_year FROM persons WHERE identifier = ?", SqlValues{identifier}))[0]);
  }
};

TEST_F(Unions, RecordReadsBackEqualThroughItsRow) {
  const std::vector<std::pair<const char*, Union>> cases = {
      {"no dates: every date column NULL, places kept",
       union_of(first_, second_,
                {.kind = UnionKind::COHABITATION,
                 .start = LifeEvent({.date = {}, .place = "Lyon", .source = "Acte"}),
                 .end = LifeEvent({.date = {}, .place = {}, .source = "Jugement"})})},
      {"start between two years, end with a reason",
       union_of(first_, second_,
                {.kind = UnionKind::MARRIAGE,
                 .start = LifeEvent(
                     {.date = PartialDate(1850, std::nullopt, std::nullopt, DateQualifier::BETWEEN, PartialDate(1852)),
                      .place = "Nîmes",
                      .source = {}}),
                 .end = in_year(1870),
                 .end_reason = UnionEndReason::DIVORCE,
                 .provenance = Provenance::AI_REVIEWED})},
      {"second union of the same two persons", union_of(second_, first_, {.kind = UnionKind::CIVIL_PARTNERSHIP})},
  };
  for (const auto& [fault, union_] : cases) {
    SCOPED_TRACE(fault);
    // Compares addresses: the union returned is the very object passed in, not a copy.
    EXPECT_EQ(&repository_.add_union(union_), &union_);
    EXPECT_EQ(repository_.get_union(union_.identifier()), union_);
  }
  // Matches the first case alone. A place or a source without a date must be kept, while the
  // missing date leaves the year and the qualifier NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM unions WHERE start_year IS NULL AND start_qualifier IS NULL "
                   "AND end_qualifier IS NULL AND start_place = 'Lyon' AND end_source = 'Jugement'"),
            1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM unions WHERE start_qualifier = 'between' AND start_second_year = 1852"), 1);
  // The first and third cases have no end reason and store NULL; the second has a divorce. That
  // makes 2 of the 3 rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM unions WHERE end_reason IS NULL"), 2);
}

TEST_F(Unions, KeptGedcomLinesAreStoredAsJsonOrNull) {
  auto kept = union_of(first_, second_, {.gedcom_extra = {{"MARR", "2 NOTE À l'église"}, {"DIV", ""}}});
  auto empty = union_of(first_, second_, {.gedcom_extra = {{"DIV", ""}}});
  repository_.add_union(kept);
  repository_.add_union(empty);
  // The DIV entry has an empty text and is dropped from the stored object. The accented letter is
  // stored as it is, not as an escape.
  EXPECT_EQ(text_scalar("SELECT gedcom_extra FROM unions WHERE identifier = ?", {kept.identifier()}),
            "{\"MARR\": \"2 NOTE À l'église\"}");
  // Once the empty entry is dropped nothing remains, and the column holds NULL, not an empty JSON
  // object. The read turns that back into an empty map.
  EXPECT_EQ(text_scalar("SELECT gedcom_extra FROM unions WHERE identifier = ?", {empty.identifier()}), std::nullopt);
  EXPECT_TRUE(repository_.get_union(empty.identifier()).gedcom_extra().empty());
  // An empty end reason, as another program may leave it, reads as none.
  connection().execute("UPDATE unions SET end_reason = '' WHERE identifier = ?", SqlValues{kept.identifier()});
  EXPECT_EQ(repository_.get_union(kept.identifier()).end_reason(), std::nullopt);
}

TEST_F(Unions, MissingPartnersAreRefusedBeforeAnyWrite) {
  auto ghost = arborel::generate_identifier();
  auto other_ghost = arborel::generate_identifier();
  auto stored = union_of(first_, second_);
  repository_.add_union(stored);
  struct Case {
    const char* fault;
    std::function<void()> call;
    std::string expected;
  };
  // In the last case the union is not stored either, as union_of gave it a new identifier. Both
  // the union and a partner are missing, and the partner is reported, which fixes the order of the
  // two checks.
  const std::vector<Case> cases = {
      {"both partners missing names the first", [&] { repository_.add_union(union_of(ghost, other_ghost)); }, ghost},
      {"second partner missing", [&] { repository_.add_union(union_of(first_, other_ghost)); }, other_ghost},
      {"update with a missing partner names the partner, not the union",
       [&] { repository_.update_union(union_of(first_, ghost)); }, ghost},
  };
  for (const auto& [fault, call, expected] : cases) {
    SCOPED_TRACE(fault);
    auto before = snapshot();
    prime_cache();
    EXPECT_EQ(message_of<NotFoundError>(call), expected);
    EXPECT_EQ(snapshot(), before);
    // The cached value survives because the partners are checked before anything is opened for
    // writing. A failure later, inside the scope, does make the cache recompute.
    EXPECT_FALSE(cache_recomputed());
  }
}

TEST_F(Unions, RepeatedIdentifierFailsWithTheDatabaseError) {
  auto stored = union_of(first_, second_, {.kind = UnionKind::MARRIAGE});
  repository_.add_union(stored);
  auto before = snapshot();
  // The partners are swapped, so the identifier is the only thing the two unions share. The
  // unchanged snapshot shows that the second one did not replace the first.
  EXPECT_THROW(repository_.add_union(union_of(second_, first_, {.identifier = stored.identifier()})), ConstraintError);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Unions, UnknownUnionIsRefusedAndNothingChanges) {
  auto aged = repository_.get_person(first_);
  // Both partners exist, so the partner check passes and the missing union is what gets reported.
  auto unknown = union_of(first_, second_);
  auto before = snapshot();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.update_union(unknown); }), unknown.identifier());
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.remove_union(unknown.identifier()); }), unknown.identifier());
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.get_union(unknown.identifier()); }), unknown.identifier());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Unions, UpdateRecalculatesBirthsAndKeepsProvenanceAndKeptLines) {
  auto stored = union_of(
      first_, second_, {.start = in_year(1850), .provenance = Provenance::AI, .gedcom_extra = {{"MARR", "2 NOTE x"}}});
  repository_.add_union(stored);
  aged_at(stored, first_, 25);
  aged_at(stored, second_, 30);
  // The start year less the age: 1850 - 25 = 1825. The same rule gives 1820 for the second
  // partner, aged 30.
  EXPECT_EQ(birth_year(first_), 1825);
  // Gives both persons an old date. The count of 0 further down then proves that the recalculation
  // dated each of the two rows.
  connection().execute("UPDATE persons SET updated_at = '2000-01-01 00:00:00'");

  // Carries neither the AI provenance nor the kept lines. If the update wrote these fields from
  // its argument, the checks at the end would find the defaults.
  auto moved = union_of(first_, second_, {.identifier = stored.identifier(), .start = in_year(1852, "Arles")});
  EXPECT_EQ(&repository_.update_union(moved), &moved);
  // The start moved by two years and both births follow: 1852 - 25 = 1827 and 1852 - 30 = 1822.
  EXPECT_EQ(birth_year(first_), 1827);
  EXPECT_EQ(birth_year(second_), 1822);
  EXPECT_EQ(text_scalar("SELECT birth_qualifier FROM persons WHERE identifier = ?", {first_}), "calculated");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE updated_at = '2000-01-01 00:00:00'"), 0);
  auto read = repository_.get_union(stored.identifier());
  EXPECT_EQ(read.provenance(), Provenance::AI);
  EXPECT_EQ(read.gedcom_extra(), stored.gedcom_extra());
  EXPECT_EQ(read.start().place(), "Arles");
}

TEST_F(Unions, PartnerWhoLeavesKeepsBirthAndLosesAgeRule) {
  auto third = person_id("Paul");
  auto stored = union_of(first_, second_, {.start = in_year(1850)});
  repository_.add_union(stored);
  aged_at(stored, second_, 30);
  // Replaces Marie by Paul and moves the start in the same update. If her age still applied, her
  // birth would become 1851 - 30 = 1821; it has to stay at 1820.
  repository_.update_union(union_of(first_, third, {.identifier = stored.identifier(), .start = in_year(1851)}));
  EXPECT_EQ(birth_year(second_), 1820);
  EXPECT_EQ(text_scalar("SELECT birth_age_reference FROM persons WHERE identifier = ?", {second_}), std::nullopt);
  // Its next save is accepted.
  auto marie = repository_.get_person(second_);
  repository_.update_person(marie);
}

TEST_F(Unions, RefusedRecalculationRollsTheUnionBack) {
  auto stored = union_of(first_, second_, {.start = in_year(1850)});
  repository_.add_union(stored);
  aged_at(stored, first_, 25);
  // Another program left, on a third person, an age at this union that
  // breaks the rule of BirthFromAge: the recalculation fails inside the
  // scope, after the union row was rewritten.
  auto third = person_id("Paul");
  connection().execute("UPDATE persons SET birth_age = 400, birth_age_reference = ? WHERE identifier = ?",
                       SqlValues{"union:" + stored.identifier(), third});
  // Taken after the bad age was planted, so the comparison covers exactly what the update tried to
  // change.
  auto before = snapshot();
  prime_cache();
  EXPECT_THROW(
      repository_.update_union(union_of(first_, second_, {.identifier = stored.identifier(), .start = in_year(1860)})),
      DomainError);
  // Without the rollback the union would start in 1860, and Jean's birth could have moved to 1860
  // - 25 = 1835.
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed()) << "a rolled-back scope counts as a write";
}

TEST_F(Unions, RemovalForgetsAgeRulesAndKeepsBirths) {
  auto stored = union_of(first_, second_, {.start = in_year(1850)});
  repository_.add_union(stored);
  aged_at(stored, first_, 25);
  connection().execute("UPDATE persons SET updated_at = '2000-01-01 00:00:00'");
  prime_cache();
  repository_.remove_union(stored.identifier());
  EXPECT_TRUE(cache_recomputed());
  EXPECT_EQ(birth_year(first_), 1825);
  // Counts both persons: Jean, whose age was cleared, and Marie, who never had one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE birth_age IS NULL AND birth_age_reference IS NULL"), 2);
  // Clearing the age here does not date the row, so both keep the old date.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM persons WHERE updated_at = '2000-01-01 00:00:00'"), 2);
  EXPECT_THROW(repository_.get_union(stored.identifier()), NotFoundError);
}

TEST_F(Unions, StoredRowsThatBreakRulesKeepTheirErrorKinds) {
  auto stored = union_of(first_, second_, {.start = in_year(1850), .end = in_year(1860)});
  repository_.add_union(stored);
  auto assistant = outside();
  // No WHERE is needed with a single union in the database. The union now ends in 1840, before its
  // start in 1850, and the database accepts the row; it is the read that refuses it.
  assistant.execute("UPDATE unions SET end_year = 1840");
  EXPECT_EQ(message_of<DomainError>([&] { repository_.get_union(stored.identifier()); }),
            "La fin de l'union ne peut pas précéder son début.");
  // The end year is cleared in the same statement, otherwise the read would break the date rule as
  // well and the bad kind might not be what is reported.
  assistant.execute("UPDATE unions SET end_year = NULL, kind = 'wedding'");
  // Not a broken rule of the tree and not a missing record: a plain error.
  try {
    // The handlers are tried in order. InvalidValue comes last, so an error that also belonged to
    // one of the first two types would stop there and fail the test.
    repository_.get_union(stored.identifier());
    FAIL();
  } catch (const DomainError&) {
    FAIL() << "a bad stored value is no DomainError";
  } catch (const NotFoundError&) {
    FAIL() << "a bad stored value is no NotFoundError";
  } catch (const InvalidValue&) {
  }
}

}  // namespace
}  // namespace arborel::storage
