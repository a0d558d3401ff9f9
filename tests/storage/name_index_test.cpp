// The names loaded ahead of the live state.
#include "arborel/storage/name_index.hpp"

#include <gtest/gtest.h>

#include "arborel/storage/live_state.hpp"
#include "storage/repository_fixture.hpp"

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

}  // namespace
}  // namespace arborel::storage
