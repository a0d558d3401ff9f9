// A generated tree of a few thousand persons, written and read back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "storage/repository_fixture.hpp"
#include "support/synthetic_tree.hpp"

namespace arborel::storage {
namespace {

// Keeps the generated tree beside the database filled from it, so the tests compare what is read
// with what was generated. The fixed seed makes a failure repeatable.
class GeneratedTree : public RepositoryTest {
 protected:
  void SetUp() override {
    tree_ = bench::generate_synthetic_tree({.persons = 3000, .seed = 7});
    bench::write_synthetic_tree(connection(), tree_);
  }
  bench::SyntheticTree tree_;
};

// Needs no database, hence a plain test. The third tree, with another seed, shows that the seed is
// really used.
TEST(SyntheticTree, SameSeedGivesTheSameTree) {
  auto first = bench::generate_synthetic_tree({.persons = 500, .seed = 3});
  auto second = bench::generate_synthetic_tree({.persons = 500, .seed = 3});
  auto other = bench::generate_synthetic_tree({.persons = 500, .seed = 4});
  EXPECT_EQ(first.persons, second.persons);
  EXPECT_EQ(first.parent_links, second.parent_links);
  EXPECT_EQ(first.persons.size(), 500u);
  EXPECT_NE(first.persons, other.persons);
  EXPECT_FALSE(first.unions.empty());
}

TEST_F(GeneratedTree, EveryRecordReadsBack) {
  EXPECT_EQ(repository_.count_persons(), 3000);
  auto persons = repository_.all_persons();
  ASSERT_EQ(persons.size(), tree_.persons.size());
  // The list comes back in display order, not in generation order, so persons are paired by
  // identifier. The pointers refer into tree_.persons, which must not change while the map is in
  // use.
  std::unordered_map<std::string, const domain::Person*> written;
  for (const auto& person : tree_.persons) written.emplace(person.identifier(), &person);
  for (const auto& person : persons) EXPECT_EQ(person, *written.at(person.identifier()));

  auto graph = repository_.load_graph();
  EXPECT_EQ(graph.genders.size(), tree_.persons.size());
  // The graph groups parents under each child, so the group sizes are summed to compare with the
  // flat list of links.
  std::size_t links = 0;
  for (const auto& [child, parents] : graph.parent_links) links += parents.size();
  EXPECT_EQ(links, tree_.parent_links.size());
  // A union can be listed under more than one partner; the set counts it once.
  std::unordered_set<std::string> unions;
  for (const auto& [partner, partner_unions] : graph.unions) {
    for (const auto& union_ : partner_unions) unions.insert(union_.identifier());
  }
  EXPECT_EQ(unions.size(), tree_.unions.size());
}

TEST_F(GeneratedTree, SearchAgreesWithAScanOfTheNames) {
  // Every person whose folded last name holds "lefevre" (written Lefèvre).
  auto expected = std::count_if(tree_.persons.begin(), tree_.persons.end(),
                                [](const auto& person) { return person.last_name() == "Lefèvre"; });
  // Without a single Lefèvre in the tree, the comparisons below would hold for an empty result and
  // prove nothing.
  ASSERT_GT(expected, 0);
  // The limit exceeds the 3000 persons, so the page holds every match and its size must equal the
  // total.
  auto page = repository_.search_persons("LEFEVRE", 100000);
  EXPECT_EQ(page.total, expected);
  EXPECT_EQ(static_cast<std::int64_t>(page.persons.size()), expected);
  // The typed "oe" has to reach the ligature in "Lœuvre". This call keeps the default limit, so
  // only the total and the names on the page are checked.
  auto oeuvre = repository_.search_persons("loeuvre");
  EXPECT_GT(oeuvre.total, 0);
  for (const auto& person : oeuvre.persons) EXPECT_EQ(person.last_name(), "Lœuvre");
}

}  // namespace
}  // namespace arborel::storage
