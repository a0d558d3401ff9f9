// Document records of persons.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class DocumentStore {
 public:
  DocumentStore(ProfileDatabase& database, PersonStore& persons) : database_(database), persons_(persons) {}

  // Only records: stored files are the callers' business. "Oldest first" is
  // the order of insertion time, then of insertion.

  // Stores `document` and returns it. A missing person or an identifier in
  // use gives the database's ConstraintError.
  const domain::Document& add_document(const domain::Document& document);

  // The stored document. Throws NotFoundError with `identifier`.
  domain::Document get_document(std::string_view identifier);

  // Replaces the title, file name, media type, description and source URL
  // (never the person or the provenance) and returns `document`. Throws
  // NotFoundError with its identifier.
  const domain::Document& update_document(const domain::Document& document);

  // Throws NotFoundError with `identifier`.
  void remove_document(std::string_view identifier);

  // The documents of a person, oldest first; empty for an unknown person.
  std::vector<domain::Document> list_documents(std::string_view person_identifier);

  // Every document by person, each list oldest first; keys in the order of
  // each person's oldest document.
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_by_person();

  // The stored file names of the person's documents, oldest first, then of
  // its photo when it has a non-empty one. Throws NotFoundError with
  // `identifier` for an unknown person.
  std::vector<std::string> file_names_of_person(std::string_view identifier);

  // Of `file_names`, those that a stored person (its photo) or document
  // names, in the order given. Counts no write.
  std::vector<std::string> file_names_in_use(const std::vector<std::string>& file_names);

 private:
  ProfileDatabase& database_;
  PersonStore& persons_;
};

}  // namespace arborel::storage
