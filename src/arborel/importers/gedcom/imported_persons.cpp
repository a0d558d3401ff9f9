/*
 * Holds persons in the pieces they arrive in and indexes them by cross reference, with pointers
 * into those pieces. All adding and looking up must come before release, which empties the pieces
 * but leaves the index as it is.
 */
#include "arborel/importers/gedcom/imported_persons.hpp"

#include "arborel/base/errors.hpp"

namespace arborel::importers::gedcom {

void ImportedPersons::add(Piece piece) {
  // The piece's vectors keep their buffers when moved in: the views and
  // addresses taken below stay good.
  Piece& added = pieces_.emplace_back(std::move(piece));
  for (std::size_t index = 0; index < added.persons.size(); ++index) {
    const std::string& reference = added.references[index];
    if (!positions_.emplace(reference, &added.persons[index]).second) {
      throw DomainError("Ce fichier contient plusieurs personnes (INDI) sous la même référence " + reference + ".");
    }
  }
}

domain::Person* ImportedPersons::find(std::string_view reference) const {
  auto found = positions_.find(reference);
  return found == positions_.end() ? nullptr : found->second;
}

std::vector<domain::Person> ImportedPersons::release() {
  std::vector<domain::Person> persons;
  persons.reserve(positions_.size());
  for (auto& piece : pieces_) {
    for (auto& person : piece.persons) persons.push_back(std::move(person));
    // The swap frees the piece's buffer at once, which clear() need not do, so emptied pieces do
    // not pile up beside the new vector.
    std::vector<domain::Person>().swap(piece.persons);
  }
  return persons;
}

}  // namespace arborel::importers::gedcom
