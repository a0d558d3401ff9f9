// Read-modify-write steps that the repository runs as one operation.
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

}  // namespace
}  // namespace arborel::storage
