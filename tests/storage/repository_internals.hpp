// White-box access to FamilyRepository for the tests: the database's scope,
// the connection and the steps that the records stores call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/domain/age_reference.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::storage {

// Lets tests run single steps of the repository directly: a write scope, the bare connection, the
// age updates and two reads of the person store. The age steps work on a connection the caller
// passes and take no lock, while the two reads hold the database's mutex until their result is
// made.
struct RepositoryInternals {
  template <typename Block>
  static auto transaction(FamilyRepository& repository, Block&& block) {
    return repository.database_.transaction(std::forward<Block>(block));
  }
  static Connection& connection(FamilyRepository& repository) NO_THREAD_SAFETY_ANALYSIS {
    // Takes no lock, so the caller must see to it that no other thread is using the connection.
    return repository.database_.connection();
  }
  // The references in their text form, as the tests write them.
  static void refresh_ages(Connection& connection, std::string_view reference) {
    // The namespace is needed, as the plain name would find this member instead. A reference that
    // cannot be parsed throws in value().
    storage::refresh_ages(connection, domain::AgeReference::parse(reference).value());
  }
  static void forget_ages(Connection& connection, const std::vector<std::string>& references) {
    std::vector<domain::AgeReference> parsed;
    parsed.reserve(references.size());
    // All are parsed before the call, so a bad one throws before anything is forgotten.
    for (const auto& reference : references) parsed.push_back(domain::AgeReference::parse(reference).value());
    storage::forget_ages(connection, parsed);
  }
  static auto professions_by_person(FamilyRepository& repository, const std::vector<std::string>& identifiers) {
    MutexLock guard(repository.database_.mutex());
    return PersonStore::professions_by_person(repository.database_.connection(), identifiers);
  }
  static auto situations_by_person(FamilyRepository& repository,
                                   const std::optional<std::vector<std::string>>& identifiers) {
    MutexLock guard(repository.database_.mutex());
    return PersonStore::situations_by_person(repository.database_.connection(), identifiers);
  }
};

}  // namespace arborel::storage
