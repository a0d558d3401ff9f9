// The names loaded ahead of the live state.
#include "arborel/storage/name_index.hpp"

#include <gtest/gtest.h>

#include "arborel/storage/live_state.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/profile_database.hpp"
#include "storage/repository_fixture.hpp"
#include "storage/repository_internals.hpp"

namespace arborel::storage {
namespace {

class NameIndexLoad : public RepositoryTest {};

// Position by position, the index holds the rows and folded names of the
// live person list: the same display order, ties of names in row order,
// case and unknown names included, and its keys fold as the live ones do.
TEST_F(NameIndexLoad, OrderAndKeysAreThoseOfTheLivePersonList) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"Jean", "Martin"}, {"jean", "MARTIN"},  {"?", "Martin"},     {"Jean", "Martin"},
      {"Anne", "?"},      {"Zoé", "bernard"},  {"Paul", "Bernard"}, {"Jean", "Martin"},
      {"?", "?"},         {"Émile", "Martin"}, {"Marie", "Lœuvre"}, {" Luc ", "Straße"}};
  for (const auto& [first, last] : names) added(first, last);
  // A row rewritten keeps its place in the table but not in the order.
  connection().execute("UPDATE persons SET last_name = 'Albert' WHERE rowid = 2");
  Connection reader(path_, Connection::Access::READ_ONLY);
  reader.execute_script("BEGIN");
  const auto index = load_name_index(reader);
  const auto list = LiveState::load(reader)->persons();
  reader.rollback();
  ASSERT_EQ(index->rowids.size(), list->size());
  for (std::size_t position = 0; position < list->size(); ++position) {
    EXPECT_EQ(index->rowids[position], list->rowid(position)) << position;
    EXPECT_EQ(index->first_name_keys[position], list->first_name_keys[position]) << position;
    EXPECT_EQ(index->last_name_keys[position], list->last_name_keys[position]) << position;
  }
  EXPECT_GE(index->sequence, 0);
}

// A search that arrives while the names still load waits for them instead
// of searching the whole table: right after the load starts, the names of
// every person are at hand.
TEST_F(NameIndexLoad, NamesStillLoadingAreWaitedFor) {
  constexpr int PERSONS = 20000;
  RepositoryInternals::transaction(repository_, [&](Connection&) {
    for (int number = 0; number < PERSONS; ++number) added("Jean", "Martin " + std::to_string(number % 300));
  });
  ProfileDatabase database(open_database(path_));
  LiveSync live(database);
  ASSERT_TRUE(live.loading_in_background());
  const auto index = live.name_index_while_loading(std::chrono::seconds(60));
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->rowids.size(), std::size_t{PERSONS});
  live.stop_background_load();
}

}  // namespace
}  // namespace arborel::storage
