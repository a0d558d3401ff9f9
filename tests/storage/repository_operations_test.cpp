// Read-modify-write steps that the repository runs as one operation.
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "arborel/base/identifiers.hpp"
#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::Document;

class RepositoryOperations : public RecordsTest {};

TEST_F(RepositoryOperations, EditPersonStoresWhatTheEditMakesOfTheStoredRecord) {
  auto identifier = person_id("Jean", {.photo_file_name = "jean.jpg"});
  auto stored = repository_.edit_person(identifier, [&](const domain::Person& current) {
    return person("Paul", "Durand", {.identifier = identifier, .photo_file_name = current.photo_file_name()});
  });
  EXPECT_EQ(stored.first_name(), "Paul");
  auto read = repository_.get_person(identifier);
  EXPECT_EQ(read.first_name(), "Paul");
  EXPECT_EQ(read.last_name(), "Durand");
  EXPECT_EQ(read.photo_file_name(), std::optional<std::string>("jean.jpg"));
}

TEST_F(RepositoryOperations, EditPersonRefusedWritesNothingAndCountsNoWrite) {
  auto identifier = person_id("Jean");
  const auto before = snapshot();
  prime_cache();
  EXPECT_EQ(message_of<DomainError>([&] {
              repository_.edit_person(identifier,
                                      [](const domain::Person&) -> domain::Person { throw DomainError("refusé"); });
            }),
            "refusé");
  EXPECT_EQ(message_of<NotFoundError>(
                [&] { repository_.edit_person("inconnu", [&](const domain::Person& current) { return current; }); }),
            "inconnu");
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(cache_recomputed());
  EXPECT_FALSE(connection().in_transaction());
}

TEST_F(RepositoryOperations, DeletePersonReturnsTheFilesItUsed) {
  auto identifier = person_id("Jean", {.photo_file_name = "jean.jpg"});
  auto kept = person_id("Marie", {.photo_file_name = "marie.jpg"});
  Document document({.identifier = arborel::generate_identifier(),
                     .person_identifier = identifier,
                     .title = "Acte",
                     .file_name = "acte.pdf",
                     .media_type = "application/pdf"});
  repository_.add_document(document);
  EXPECT_EQ(repository_.delete_person_returning_files(identifier), (std::vector<std::string>{"acte.pdf", "jean.jpg"}));
  EXPECT_THROW(repository_.get_person(identifier), NotFoundError);
  EXPECT_EQ(repository_.get_person(kept).photo_file_name(), std::optional<std::string>("marie.jpg"));

  const auto before = snapshot();
  prime_cache();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.delete_person_returning_files(identifier); }), identifier);
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(cache_recomputed());
}

TEST_F(RepositoryOperations, TwoWritesThatEachReadTheOtherTreeNeverWaitOnEachOther) {
  FamilyRepository other{open_database(directory_.path() / "other.sqlite3")};
  // Each write holds both locks while it reads the other tree and writes its
  // own; taken in one order, two of them run one after the other.
  auto write_reading = [](FamilyRepository& target, FamilyRepository& source) {
    target.durably_together_reading({&source, &target}, [&] {
      source.count_persons();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      domain::Person added({.first_name = "Paul", .last_name = "Martin"});
      target.add_person(added);
    });
  };
  for (int round = 0; round < 20; ++round) {
    auto first = std::async(std::launch::async, [&] { write_reading(repository_, other); });
    auto second = std::async(std::launch::async, [&] { write_reading(other, repository_); });
    first.get();
    second.get();
  }
  EXPECT_EQ(repository_.count_persons(), 20);
  EXPECT_EQ(other.count_persons(), 20);
}

TEST_F(RepositoryOperations, ReadsGoOnWhileAWriteWaitsForAnotherConnectionsLock) {
  person_id("Jean");
  for (bool nested : {false, true}) {
    Connection assistant = outside();
    assistant.execute_script("BEGIN IMMEDIATE");
    // The write waits for the assistant's lock; a write inside a scope of
    // its caller waits holding that scope, as it must.
    auto write = std::async(std::launch::async, [&] {
      domain::Person added({.first_name = "Paul", .last_name = "Martin"});
      if (nested) {
        repository_.exclusively([&] { repository_.add_person(added); });
      } else {
        repository_.add_person(added);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!nested) {
      // Served from memory while the write still waits.
      EXPECT_EQ(repository_.search_persons("jean").total, 1);
      EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    assistant.execute_script("COMMIT");
    write.get();
  }
  EXPECT_EQ(repository_.search_persons("paul").total, 2);
  EXPECT_FALSE(connection().in_transaction());
}

// Writes that wait for another connection's lock hold no lock of the
// profile meanwhile, and go on in the order they asked once it is free.
TEST_F(RepositoryOperations, WritesWaitingForAnotherConnectionsLockGoInTheirOrderWithoutHoldingTheProfile) {
  const std::vector<std::string> names{"Alice", "Bruno", "Claire", "Denis", "Emma", "Fanny"};
  Connection assistant = outside();
  assistant.execute_script("BEGIN IMMEDIATE");
  std::vector<std::future<void>> writes;
  for (const auto& name : names) {
    writes.push_back(std::async(std::launch::async, [this, name] {
      domain::Person added({.first_name = name, .last_name = "Martin"});
      repository_.add_person(added);
    }));
    // The next write asks only once this one is in line (a write that gave
    // up leaves the line: the check below then fails).
    for (int waited = 0; repository_.database().writes_in_line() < writes.size() && waited < 20000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(repository_.database().writes_in_line(), writes.size());
  }
  // The profile's own connection serves another thread meanwhile.
  auto read = std::async(std::launch::async, [this] {
    MutexLock guard(repository_.database().mutex());
    return repository_.database().connection().query("SELECT count(*) FROM persons").size();
  });
  const bool read_went_on = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(read_went_on);
  assistant.execute_script("COMMIT");
  for (auto& write : writes) write.get();
  read.get();
  std::vector<std::string> stored;
  for (const auto& row : connection().query("SELECT first_name FROM persons ORDER BY rowid")) {
    stored.push_back(std::get<std::string>(row[0]));
  }
  EXPECT_EQ(stored, names);
  EXPECT_EQ(repository_.database().writes_in_line(), 0U);
}

// Runs `write` on a thread of its own once the writes asked before it are in
// line, and waits until it is in line too.
std::future<void> write_in_line(ProfileDatabase& database, std::function<void()> write) {
  const std::size_t before = database.writes_in_line();
  auto running = std::async(std::launch::async, std::move(write));
  for (int waited = 0; database.writes_in_line() <= before && waited < 20000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return running;
}

// The writes that wait while one runs commit together with it once it is
// done, each with its own outcome, in the order they asked.
TEST_F(RepositoryOperations, WritesWaitingTogetherCommitTogetherEachWithItsOwnOutcome) {
  const auto parent = person_id("Jean");
  const auto child = person_id("Luc");
  auto& database = repository_.database();
  std::promise<void> release;
  auto held = release.get_future().share();
  std::vector<std::future<void>> writes;
  writes.push_back(write_in_line(database, [&] { database.transaction([&](Connection&) { held.wait(); }); }));
  const std::vector<std::string> names{"Alice", "Bruno", "Claire"};
  for (const auto& name : names) {
    writes.push_back(write_in_line(database, [this, name] {
      domain::Person added({.first_name = name, .last_name = "Lagrange"});
      repository_.add_person(added);
    }));
  }
  auto link = write_in_line(database, [&] { repository_.add_parent_link(domain::ParentLink(parent, child)); });
  auto refused_link = write_in_line(database, [&] { repository_.add_parent_link(domain::ParentLink(child, parent)); });
  auto refused_edit = write_in_line(
      database, [&] { repository_.edit_person("inconnu", [](const domain::Person& current) { return current; }); });
  ASSERT_EQ(database.writes_in_line(), 7U);
  release.set_value();
  for (auto& write : writes) write.get();
  link.get();
  EXPECT_THROW(refused_link.get(), DomainError);  // a cycle, seen through the link grouped before it
  EXPECT_THROW(refused_edit.get(), NotFoundError);

  std::vector<std::string> stored;
  for (const auto& row : connection().query("SELECT first_name FROM persons ORDER BY rowid")) {
    stored.push_back(std::get<std::string>(row[0]));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"Jean", "Luc", "Alice", "Bruno", "Claire"}));
  EXPECT_EQ(repository_.search_persons("lagrange").total, 3);
  EXPECT_EQ(repository_.shared_graph()->parents_of(child), std::vector<std::string>{parent});
  EXPECT_EQ(database.writes_in_line(), 0U);
  EXPECT_FALSE(connection().in_transaction());
}

// A group commits without waiting for the disk under the profile's lock and
// syncs the log afterwards: the connection's own level comes back, so a
// write made under the lock (not grouped) still syncs at its commit.
TEST_F(RepositoryOperations, AGroupLeavesTheConnectionSyncingAtItsLevel) {
  auto& database = repository_.database();
  const auto level = [&] {
    return database.exclusively([&] {
      database.mutex().assert_held();
      return std::get<std::int64_t>((*database.connection().query_one("PRAGMA synchronous"))[0]);
    });
  };
  const auto before = level();
  ASSERT_GE(before, 2);  // FULL: each commit syncs the log
  std::promise<void> release;
  auto held = release.get_future().share();
  auto first = write_in_line(database, [&] { database.transaction([&](Connection&) { held.wait(); }); });
  auto added = write_in_line(database, [this] {
    domain::Person person({.first_name = "Alice", .last_name = "Lagrange"});
    repository_.add_person(person);
  });
  release.set_value();
  first.get();
  added.get();
  EXPECT_EQ(level(), before);
  EXPECT_EQ(open_database(path_).query("SELECT 1 FROM persons WHERE first_name = 'Alice'").size(), 1U);
}

// A read about to take the lock goes before the next group of writes, for a
// while only: a write still goes on while reads keep coming.
TEST_F(RepositoryOperations, AWriteGoesOnWhileReadsAreAboutToTakeTheLock) {
  ProfileDatabase::ReaderFirst reading(repository_.database());
  auto added = std::async(std::launch::async, [this] {
    domain::Person person({.first_name = "Alice", .last_name = "Lagrange"});
    repository_.add_person(person);
  });
  ASSERT_EQ(added.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  added.get();
  EXPECT_EQ(repository_.search_persons("lagrange").total, 1);
}

// A write that undoes the transaction of its group takes the writes grouped
// before it along (each reports the error), and nothing kept in memory
// holds their rows; those behind it commit afterwards.
TEST_F(RepositoryOperations, AGroupUndoneLeavesNoRowOfItsWritesInTheFileOrInMemory) {
  const auto parent = person_id("Jean");
  const auto child = person_id("Luc");
  EXPECT_EQ(repository_.search_persons("lagrange").total, 0);  // the live state is kept from here on
  auto& database = repository_.database();
  std::promise<void> release;
  auto held = release.get_future().share();
  auto first = write_in_line(database, [&] { database.transaction([&](Connection&) { held.wait(); }); });
  auto alice = write_in_line(database, [this] {
    domain::Person added({.first_name = "Alice", .last_name = "Lagrange"});
    repository_.add_person(added);
  });
  // Its check brings the kept state to the rows the group wrote so far.
  auto link = write_in_line(database, [&] { repository_.add_parent_link(domain::ParentLink(parent, child)); });
  auto undoing = write_in_line(
      database, [&] { database.transaction([](Connection& connection) { connection.execute_script("ROLLBACK"); }); });
  auto claire = write_in_line(database, [this] {
    domain::Person added({.first_name = "Claire", .last_name = "Lagrange"});
    repository_.add_person(added);
  });
  ASSERT_EQ(database.writes_in_line(), 5U);
  release.set_value();
  EXPECT_THROW(first.get(), SqliteError);
  EXPECT_THROW(alice.get(), SqliteError);
  EXPECT_THROW(link.get(), SqliteError);
  EXPECT_THROW(undoing.get(), SqliteError);
  claire.get();

  EXPECT_EQ(connection().query("SELECT first_name FROM persons WHERE last_name = 'Lagrange'").size(), 1U);
  const auto found = repository_.search_persons("lagrange");
  ASSERT_EQ(found.total, 1);
  EXPECT_EQ(found.persons.at(0).first_name(), "Claire");
  EXPECT_TRUE(repository_.shared_graph()->parents_of(child).empty());
  EXPECT_FALSE(connection().in_transaction());
}

// A read of the live state of its own (no scope open) answers for a state
// no older than the last commit made before it began, and sees each commit
// whole: the assistant adds three persons of one last name per commit,
// while a server write moves the kept state on and other threads read.
TEST_F(RepositoryOperations, LiveReadsSeeEveryEarlierCommitWhole) {
  const auto edited = person_id("Jean");
  std::atomic<bool> done = false;
  auto writer = std::async(std::launch::async, [&] {
    for (int round = 0; !done; ++round) {
      repository_.edit_person(edited, [&](const domain::Person&) {
        return person("Jean", "Dupont" + std::to_string(round % 5), {.identifier = edited});
      });
      // Room for the assistant's commits between two writes.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Stops the writer on every way out, before its end is waited for.
  struct Stop {
    std::atomic<bool>& done;
    ~Stop() { done = true; }
  } stop{done};
  struct LiveRead {
    std::string_view name;
    std::function<std::int64_t()> count;  // persons of the assistant seen
  };
  const std::vector<LiveRead> reads{
      {"search", [&] { return repository_.search_persons("trio").total; }},
      {"list", [&] { return static_cast<std::int64_t>(repository_.shared_persons()->persons().size()) - 1; }},
      {"suggestions",
       [&] { return static_cast<std::int64_t>(repository_.suggest("first_name", "trio", 1000).size()); }},
  };
  Connection assistant = outside();
  constexpr int COMMITS = 25;
  for (int commit = 1; commit <= COMMITS; ++commit) {
    assistant.execute_script("BEGIN IMMEDIATE");
    for (int member = 0; member < 3; ++member) {
      assistant.execute(
          "INSERT INTO persons (identifier, first_name, last_name) VALUES (?, ?, 'Trio')",
          {arborel::generate_identifier(), "Trio" + std::to_string(commit) + "-" + std::to_string(member)});
    }
    assistant.commit();
    std::vector<std::future<void>> readers;
    readers.reserve(reads.size());
    for (const auto& read : reads) {
      readers.push_back(std::async(std::launch::async, [&read, commit] {
        for (int again = 0; again < 3; ++again) EXPECT_EQ(read.count(), 3 * commit) << read.name;
      }));
    }
    for (auto& reader : readers) reader.get();
  }
  done = true;
  writer.get();
}

// Each commit of the outside connection adds a child to the parent and an
// event to the parent in one transaction: in one state of the file, the
// parent has as many children in the graph as events in its rows.
TEST_F(RepositoryOperations, ReadsInOneStateSeeTheLiveValuesAndTheRowsOfOneState) {
  const auto parent = person_id("Parent");
  constexpr int COMMITS = 60;
  std::atomic<bool> done = false;
  auto assistant = std::async(std::launch::async, [&] {
    Connection connection = outside();
    for (int index = 0; index < COMMITS; ++index) {
      const auto child = arborel::generate_identifier();
      connection.execute_script("BEGIN IMMEDIATE");
      connection.execute("INSERT INTO persons (identifier, first_name, last_name) VALUES (?, 'Enfant', 'Martin')",
                         {child});
      connection.execute("INSERT INTO parent_links (parent_identifier, child_identifier, kind) VALUES (?, ?, ?)",
                         {parent, child, "biological"});
      connection.execute("INSERT INTO events (identifier, person_identifier, kind, title) VALUES (?, ?, ?, ?)",
                         {arborel::generate_identifier(), parent, "census", std::to_string(index)});
      connection.commit();
    }
    done = true;
  });
  // Other threads move the shared live state on meanwhile, so that a read
  // in one state must also be served by a state of its own.
  auto mover = std::async(std::launch::async, [&] {
    while (!done) repository_.search_persons("enfant");
  });
  constexpr int READERS = 3;
  std::vector<std::future<int>> readers;
  readers.reserve(READERS);
  for (int thread = 0; thread < READERS; ++thread) {
    readers.push_back(std::async(std::launch::async, [&] {
      int checked = 0;
      while (!done) {
        auto children = [&](const domain::FamilyGraph& graph) { return graph.child_links.records_of(parent).size(); };
        repository_.read_in_one_state([&] { return repository_.shared_graph(); },
                                      [&](const std::shared_ptr<const domain::FamilyGraph>& graph) {
                                        const auto events = repository_.list_events(parent).size();
                                        EXPECT_EQ(children(*graph), events);
                                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                                        EXPECT_EQ(children(*repository_.shared_graph()), events);
                                        EXPECT_EQ(repository_.get_persons({parent}).size(), 1U);
                                        return 0;
                                      });
        ++checked;
      }
      return checked;
    }));
  }
  assistant.get();
  mover.get();
  for (auto& reader : readers) EXPECT_GT(reader.get(), 0);
  EXPECT_EQ(repository_.list_events(parent).size(), static_cast<std::size_t>(COMMITS));
}

}  // namespace
}  // namespace arborel::storage
