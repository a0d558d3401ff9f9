// The person list's display order kept apart from its records: persons put
// in, taken out and moved far, with readers holding former lists.
#include "arborel/storage/person_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "storage/repository_fixture.hpp"

namespace arborel::storage {
namespace {

// What a reader sees at one position.
struct Seen {
  std::string identifier;
  std::string first_name;
  std::string stored_first_name;
  std::int64_t rowid;
  const domain::Person* record;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const PersonList& list) {
  std::vector<Seen> result;
  for (std::size_t at = 0; at < list.size(); ++at) {
    result.push_back(
        {list[at].identifier(), list[at].first_name(), list.stored_first_name(at), list.rowid(at), &list[at]});
  }
  // The range walks the same records as the positions.
  std::size_t at = 0;
  for (const auto& person : list) EXPECT_EQ(&person, result.at(at++).record);
  EXPECT_EQ(at, list.size());
  return result;
}

// One change of the list: a person put in at `at`; the one at `at` taken
// out; or the one at `at` renamed and moved to `to` (a position without it).
// With `hold`, a reader takes the list before the change and keeps it.
struct Step {
  enum Kind { INSERT, REMOVE, MOVE } kind;
  std::size_t at;
  std::size_t to = 0;
  bool hold = false;
};

struct OrderCase {
  std::string name;
  std::size_t persons;
  std::vector<Step> steps;
};

// The list beside a plain model of it: the persons in order, each with its
// slot.
class Driven {
 public:
  explicit Driven(std::size_t persons) {
    for (std::size_t at = 0; at < persons; ++at) insert(at);
  }

  void apply(const Step& step) {
    switch (step.kind) {
      case Step::INSERT:
        insert(step.at);
        break;
      case Step::REMOVE: {
        const std::uint32_t slot = list_.slot_at(step.at);
        const auto removed = list_.remove(step.at);
        EXPECT_EQ(removed.identifier(), model_[step.at].person.identifier());
        model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(step.at));
        free_.push_back(slot);
        break;
      }
      case Step::MOVE: {
        auto entry = fresh("R");
        entry.person = domain::Person({.first_name = entry.stored_first_name,
                                       .last_name = "L",
                                       .identifier = model_[step.at].person.identifier()});
        list_.move(step.at, step.to, entry);
        model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(step.at));
        model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(step.to), entry);
        break;
      }
    }
  }

  const PersonList& list() const { return list_; }
  // What the list must show, without the records' addresses.
  std::vector<Seen> expected() const {
    std::vector<Seen> result;
    for (const auto& entry : model_) {
      result.push_back(
          {entry.person.identifier(), entry.person.first_name(), entry.stored_first_name, entry.rowid, nullptr});
    }
    return result;
  }

 private:
  PersonList::Entry fresh(const std::string& prefix) {
    ++made_;
    const std::string name = prefix + std::to_string(made_);
    return {domain::Person({.first_name = name, .last_name = "L"}), name, "L", made_};
  }

  void insert(std::size_t at) {
    auto entry = fresh("P");
    std::uint32_t slot = static_cast<std::uint32_t>(list_.slots());
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    }
    list_.insert(at, slot, entry);
    model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(at), entry);
  }

  PersonList list_;
  std::vector<PersonList::Entry> model_;
  std::vector<std::uint32_t> free_;
  std::int64_t made_ = 0;
};

std::vector<Seen> without_records(std::vector<Seen> seen) {
  for (auto& one : seen) one.record = nullptr;
  return seen;
}

class PersonOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PersonOrder, ListShowsEachChangeAndHeldListsKeepWhatTheyShowed) {
  Driven driven(GetParam().persons);
  struct Held {
    PersonList list;
    std::vector<Seen> shown;  // records' addresses included
  };
  std::vector<Held> held;
  for (std::size_t number = 0; number < GetParam().steps.size(); ++number) {
    const auto& step = GetParam().steps[number];
    if (step.hold) {
      PersonList copy = driven.list();
      auto shown = seen(copy);
      held.push_back({std::move(copy), std::move(shown)});
    }
    driven.apply(step);
    ASSERT_EQ(without_records(seen(driven.list())), driven.expected()) << "step " << number;
    for (const auto& reader : held) ASSERT_EQ(seen(reader.list), reader.shown) << "step " << number;
  }
}

constexpr auto INSERT = Step::INSERT;
constexpr auto REMOVE = Step::REMOVE;
constexpr auto MOVE = Step::MOVE;

// 2,500 persons fill three blocks of records.
INSTANTIATE_TEST_SUITE_P(
    Changes, PersonOrder,
    ::testing::Values(
        OrderCase{"InsertFirstLastAndBetween", 5, {{INSERT, 0}, {INSERT, 6}, {INSERT, 3}}},
        OrderCase{"InsertIntoAnEmptyList", 0, {{INSERT, 0}, {INSERT, 0}, {INSERT, 2}}},
        OrderCase{"RenameFarForwardAndBack", 2500, {{MOVE, 0, 2499}, {MOVE, 2499, 0}, {MOVE, 1200, 5}, {MOVE, 7, 7}}},
        OrderCase{"RemoveThenReuseTheSlots", 10, {{REMOVE, 0}, {REMOVE, 8}, {INSERT, 4}, {INSERT, 0}, {INSERT, 10}}},
        OrderCase{"RemoveEveryPerson", 3, {{REMOVE, 1}, {REMOVE, 0}, {REMOVE, 0}, {INSERT, 0}}},
        OrderCase{"ReaderHoldsWhileWritesHappen",
                  2500,
                  {{MOVE, 0, 2000, true}, {REMOVE, 10, 0, true}, {INSERT, 7, 0, true}, {MOVE, 2400, 1}, {REMOVE, 0}}},
        OrderCase{"AcrossABlockBoundary", 1024, {{INSERT, 1024, 0, true}, {MOVE, 1023, 0, true}, {REMOVE, 1024, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(PersonOrderCopies, ACopySharesTheRecordsItDoesNotChange) {
  Driven driven(3000);
  const PersonList original = driven.list();
  const auto before = seen(original);
  driven.apply({Step::MOVE, 0, 2999});
  // Only the renamed person's block was copied: every other record is the
  // original's own, and the original still shows the former record.
  const auto after = seen(driven.list());
  std::size_t shared = 0;
  for (std::size_t at = 1; at < before.size(); ++at) shared += after[at - 1].record == before[at].record ? 1 : 0;
  EXPECT_GE(shared, before.size() - (std::size_t{1} << PersonList::BLOCK_BITS));
  EXPECT_NE(after.back().record, before.front().record);
  EXPECT_EQ(seen(original), before);
}

class PersonListRead : public RepositoryTest {};

// Each person's professions come in the order of their positions, whether
// its rows lie together in the table in any order or apart.
TEST_F(PersonListRead, ProfessionsComeInTheOrderOfTheirPositions) {
  const auto anne = added("Anne", "Martin").identifier();
  const auto paul = added("Paul", "Martin").identifier();
  using Rows = std::vector<std::tuple<std::string, std::int64_t, std::string>>;
  const std::vector<std::pair<std::string, Rows>> cases{
      {"together, in order", {{anne, 0, "A"}, {anne, 1, "B"}, {paul, 0, "X"}}},
      {"together, reversed", {{anne, 2, "C"}, {anne, 1, "B"}, {anne, 0, "A"}, {paul, 0, "X"}}},
      {"apart", {{anne, 1, "B"}, {paul, 0, "X"}, {anne, 0, "A"}}},
  };
  for (const auto& [name, rows] : cases) {
    connection().execute("DELETE FROM professions");
    for (const auto& [person, position, profession] : rows) {
      connection().execute("INSERT INTO professions (person_identifier, position, name) VALUES (?, ?, ?)",
                           {person, position, profession});
    }
    std::vector<std::string> expected{"A", "B"};
    if (rows.size() == 4) expected.emplace_back("C");
    connection().execute_script("BEGIN");
    const auto list = read_person_list(connection());
    connection().rollback();
    ASSERT_EQ(list.size(), 2U) << name;
    EXPECT_EQ(list[0].professions(), expected) << name;
    EXPECT_EQ(list[1].professions(), std::vector<std::string>{"X"}) << name;
  }
}

}  // namespace
}  // namespace arborel::storage
