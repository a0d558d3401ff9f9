// Read-only connections handed out in one state for work spread over threads.
#include <future>
#include <string>
#include <vector>

#include "arborel/storage/piece_reader.hpp"
#include "storage/repository_fixture.hpp"

namespace arborel::storage {
namespace {

class StateReadersTest : public RepositoryTest {
 protected:
  ProfileDatabase::StateReaders begin(std::size_t count) {
    auto& database = repository_.database();
    MutexLock guard(database.mutex());
    return database.begin_state_readers(count);
  }

  // The surnames of every stored person, as `reader` sees them, read on a
  // thread of its own.
  static std::vector<std::string> surnames_read_apart(Connection& reader) {
    return std::async(std::launch::async,
                      [&reader] {
                        std::vector<std::string> names;
                        for (const auto& row : reader.query("SELECT last_name FROM persons ORDER BY last_name")) {
                          names.push_back(text(row[0]));
                        }
                        return names;
                      })
        .get();
  }
};

TEST_F(StateReadersTest, EveryReaderKeepsTheStateItWasGivenWhateverIsWrittenAfter) {
  added("Jean", "Martin");
  {
    auto readers = begin(3);
    ASSERT_EQ(readers.size(), 3U);
    // Committed after the readers were given, before any of them reads.
    added("Paul", "Bernard");
    for (std::size_t index = 0; index < readers.size(); ++index) {
      EXPECT_EQ(surnames_read_apart(readers[index]), std::vector<std::string>{"Martin"}) << index;
    }
    auto persons = PieceReader::persons_at(readers[1], {1, 2}, {});
    ASSERT_EQ(persons.size(), 2U);
    ASSERT_TRUE(persons[0].has_value());
    EXPECT_EQ(persons[0]->first_name(), "Jean");
    EXPECT_FALSE(persons[1].has_value());
  }
  // Given back at the end, and the next ones see the later state.
  auto readers = begin(2);
  ASSERT_EQ(readers.size(), 2U);
  EXPECT_EQ(surnames_read_apart(readers[0]), (std::vector<std::string>{"Bernard", "Martin"}));
}

TEST_F(StateReadersTest, NoneForAWritingThreadOrADatabaseInMemory) {
  added("Jean", "Martin");
  repository_.database().transaction([&](Connection& writing) {
    writing.execute("UPDATE persons SET last_name = 'Durand'");
    // Readers would not see the uncommitted name.
    EXPECT_EQ(begin(2).size(), 0U);
  });
  FamilyRepository in_memory(open_database(":memory:"));
  auto& database = in_memory.database();
  MutexLock guard(database.mutex());
  EXPECT_EQ(database.begin_state_readers(2).size(), 0U);
}

TEST_F(StateReadersTest, ClosingWaitsForReadersGivenBack) {
  auto readers = std::make_unique<ProfileDatabase::StateReaders>(begin(1));
  ASSERT_EQ(readers->size(), 1U);
  auto closing = std::async(std::launch::async, [&] { repository_.close(); });
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(surnames_read_apart((*readers)[0]), std::vector<std::string>{});
  readers.reset();
  closing.get();
}

}  // namespace
}  // namespace arborel::storage
