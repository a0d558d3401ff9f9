// The persons an import builds, by the cross reference of their INDI record,
// in file order. Owned by one import, on its one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/person.hpp"

namespace arborel::importers::gedcom {

class ImportedPersons {
 public:
  // Adds `person` under `reference`. Throws DomainError naming the reference
  // when a person is already filed under it: two INDI records of one file
  // may not share a cross reference.
  domain::Person& add(std::string reference, domain::Person&& person);

  // Makes room for `count` persons, so that filing them moves none.
  void reserve(std::size_t count);

  // The person filed under `reference` exactly, or null.
  domain::Person* find(std::string_view reference);

  std::size_t size() const { return persons_.size(); }
  bool empty() const { return persons_.empty(); }
  const std::string& reference(std::size_t index) const { return references_[index]; }
  domain::Person& person(std::size_t index) { return persons_[index]; }
  const std::vector<domain::Person>& persons() const { return persons_; }
  // Hands the persons over, in order; nothing may be looked up afterwards.
  std::vector<domain::Person> release() { return std::move(persons_); }

 private:
  std::vector<std::string> references_;
  std::vector<domain::Person> persons_;
  std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace arborel::importers::gedcom
