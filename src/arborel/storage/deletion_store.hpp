// Deletion of persons with what hangs on them.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/storage/document_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

// What deleting a set of persons removes with them (filled by the removal
// summary of the records store). Immutable value.
struct RemovalSummary {
  std::int64_t persons = 0;           // given identifiers that are stored persons
  std::int64_t handmade_persons = 0;  // of those, persons of provenance "user"
  std::int64_t photos = 0;            // of those, persons with a photo file name
  std::int64_t parent_links = 0;      // links whose parent or child is among them
  std::int64_t unions = 0;            // unions whose first or second partner is among them
  std::int64_t events = 0;            // events of those persons
  std::int64_t documents = 0;         // documents of those persons
  bool root_removed = false;          // whether the root person is among them

  friend bool operator==(const RemovalSummary&, const RemovalSummary&) = default;
};

class DeletionStore {
 public:
  DeletionStore(ProfileDatabase& database, DocumentStore& documents) : database_(database), documents_(documents) {}

  // Deletes a person with everything that hangs on it (the database's
  // cascade), the root setting when it names the person, and the age rules
  // of the partners' births stated at its unions. Stored files are not
  // touched. Throws NotFoundError with `identifier`.
  void delete_person(std::string_view identifier);

  // Deletes the person as delete_person does and returns the stored file
  // names it used (as DocumentStore::file_names_of_person gives them), read
  // in the same hold of the lock and transaction, so that a document
  // attached meanwhile cannot be left out. Throws NotFoundError with
  // `identifier`, writing nothing.
  std::vector<std::string> delete_person_returning_files(std::string_view identifier);

  // What delete_persons would remove, without writing; unknown identifiers
  // count nothing, a repeated one counts once. Counts no write.
  RemovalSummary removal_summary(const std::vector<std::string>& identifiers);

  // Deletes the stored persons among `identifiers` (unknown ones are
  // ignored), all or nothing, and returns, sorted, the non-empty stored file
  // names that they used and that no remaining person or document uses.
  std::vector<std::string> delete_persons(const std::vector<std::string>& identifiers);

 private:
  ProfileDatabase& database_;
  DocumentStore& documents_;
};

}  // namespace arborel::storage
