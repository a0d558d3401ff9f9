// Places, the root person and the ignored anomalies.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::places::Place;
using domain::places::PlaceStatus;

using TreeSettings = RecordsTest;

// An untouched database answers with an empty map, an empty optional and an empty set; none of the
// three reads throws.
TEST_F(TreeSettings, NewDatabaseHoldsNothing) {
  EXPECT_TRUE(repository_.all_places().empty());
  EXPECT_EQ(repository_.root_identifier(), std::nullopt);
  EXPECT_TRUE(repository_.ignored_anomalies().empty());
}

TEST_F(TreeSettings, SavingAPlaceAgainReplacesItsWholeRow) {
  Place found{.key = "lyon",
              .label = "Lyon",
              .status = PlaceStatus::FOUND,
              .query = "Lyon, France",
              .latitude = 45.76,
              .longitude = 4.84,
              .display_name = "Lyon, Rhône, France"};
  repository_.save_place(found);
  EXPECT_EQ(repository_.all_places().at("lyon"), found);
  // Plants an old date so that the second save has to overwrite it. Without this line, two saves
  // within the same second could carry equal dates and the check on updated_at would prove
  // nothing.
  connection().execute("UPDATE places SET updated_at = '2000-01-01 00:00:00'");
  // Sets no query, coordinates or display name. Equality with this value below shows that nothing
  // of the FOUND row survives: the save replaces the row and does not merge into it.
  Place lost{.key = "lyon", .label = "Lyon", .status = PlaceStatus::NOT_FOUND};
  repository_.save_place(lost);
  auto places = repository_.all_places();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places.at("lyon"), lost);
  // Looks at the columns directly, so that absent coordinates are known to be stored as NULL and
  // not as 0, which would be a real position.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM places WHERE latitude IS NULL AND display_name IS NULL "
                   "AND updated_at <> '2000-01-01 00:00:00'"),
            1);
  // Keys are opaque: case makes two rows.
  Place manual{.key = "Lyon", .label = "Lyon", .status = PlaceStatus::MANUAL, .latitude = 1.5, .longitude = -2.25};
  repository_.save_place(manual);
  EXPECT_EQ(repository_.all_places().size(), 2u);
  EXPECT_EQ(repository_.all_places().at("Lyon"), manual);
}

TEST_F(TreeSettings, NewPlaceIsSavedOnlyWhileItsKeyHasNoRow) {
  Place manual{.key = "nantes", .label = "Nantes", .status = PlaceStatus::MANUAL, .latitude = 47.2, .longitude = -1.5};
  // The return value is the row that stands after the call. The caller learns from it which place
  // won: its own here, the earlier one when the key was already taken.
  EXPECT_EQ(repository_.save_new_place(manual), manual);
  Place looked_up{.key = "nantes", .label = "Nantes", .status = PlaceStatus::NOT_FOUND};
  // A lookup finishing after the hand placing keeps the user's row.
  EXPECT_EQ(repository_.save_new_place(looked_up), manual);
  EXPECT_EQ(repository_.all_places().at("nantes"), manual);
}

TEST_F(TreeSettings, UnknownStoredStatusFailsTheWholeRead) {
  repository_.save_place(Place{.key = "a", .label = "A", .status = PlaceStatus::FOUND});
  // Written as raw SQL through the second connection, because the text has to be one that
  // PlaceStatus does not know. The row with key 'a' is valid, yet it is not returned either: one
  // bad row makes the read throw.
  outside().execute("INSERT INTO places (key, label, status) VALUES ('b', 'B', 'guessed')");
  EXPECT_THROW(repository_.all_places(), InvalidValue);
}

TEST_F(TreeSettings, RootNamesAnExistingPerson) {
  auto first = person_id("Jean");
  auto second = person_id("Marie");
  repository_.set_root(std::nullopt);  // none set: no error
  repository_.set_root(first);
  EXPECT_EQ(repository_.root_identifier(), first);

  // Two identifiers without a person: a well-formed one and the empty string. The empty string is
  // not a way to say "no root"; that is what nullopt is for.
  for (const std::string& unknown : {arborel::generate_identifier(), std::string()}) {
    // Primed again in each round, since the round before has already made the cache recompute.
    prime_cache();
    EXPECT_EQ(message_of<NotFoundError>([&] { repository_.set_root(unknown); }), unknown);
    EXPECT_EQ(repository_.root_identifier(), first);
    // Even a refused root makes the cache recompute, although the root itself is still the first
    // person.
    EXPECT_TRUE(cache_recomputed());
  }
  repository_.set_root(second);
  EXPECT_EQ(repository_.root_identifier(), second);
  // Changing the root from first to second leaves one settings row, so there is no question of
  // which row holds the current root.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tree_settings"), 1);
  repository_.set_root(std::nullopt);
  EXPECT_EQ(repository_.root_identifier(), std::nullopt);
}

TEST_F(TreeSettings, RootDeletedByAnotherConnectionReadsAsNone) {
  auto first = person_id("Jean");
  auto second = person_id("Marie");
  repository_.set_root(first);
  outside().execute("DELETE FROM persons WHERE identifier = ?", SqlValues{first});
  EXPECT_EQ(repository_.root_identifier(), std::nullopt);
  // The settings row outlives the deleted person. The root therefore reads as none while a row
  // exists, and the next set_root has to work on that leftover row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tree_settings"), 1);
  repository_.set_root(second);
  EXPECT_EQ(repository_.root_identifier(), second);
}

TEST_F(TreeSettings, IgnoredAnomaliesAreASetOfKeys) {
  // Primed once for the three calls that follow, so the check after them shows that the group of
  // calls refreshed the cache, not which call did.
  prime_cache();
  repository_.set_anomaly_ignored("naissance-après-décès:x", true);
  repository_.set_anomaly_ignored("naissance-après-décès:x", true);
  // Lifting the ignore from a key that was never ignored is accepted and adds nothing, just as
  // ignoring a key twice is accepted.
  repository_.set_anomaly_ignored("jamais", false);
  EXPECT_TRUE(cache_recomputed());
  EXPECT_EQ(repository_.ignored_anomalies(), std::unordered_set<std::string>{"naissance-après-décès:x"});
  repository_.set_anomaly_ignored("naissance-après-décès:x", false);
  EXPECT_TRUE(repository_.ignored_anomalies().empty());
}

}  // namespace
}  // namespace arborel::storage
