#include "arborel/importers/gedcom/imported_persons.hpp"

#include "arborel/base/errors.hpp"

namespace arborel::importers::gedcom {

domain::Person& ImportedPersons::add(std::string reference, domain::Person&& person) {
  if (positions_.contains(reference)) {
    throw DomainError("Ce fichier contient plusieurs personnes (INDI) sous la même référence " + reference + ".");
  }
  positions_.emplace(reference, persons_.size());
  references_.push_back(std::move(reference));
  persons_.push_back(std::move(person));
  return persons_.back();
}

void ImportedPersons::reserve(std::size_t count) {
  references_.reserve(count);
  persons_.reserve(count);
  positions_.reserve(count);
}

domain::Person* ImportedPersons::find(std::string_view reference) {
  auto found = positions_.find(std::string(reference));
  return found == positions_.end() ? nullptr : &persons_[found->second];
}

}  // namespace arborel::importers::gedcom
