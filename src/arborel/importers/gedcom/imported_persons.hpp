// The persons an import builds, by the cross reference of their INDI record,
// in file order. They are kept in the pieces they were converted in, never
// moved once added: another thread may read the persons added (a writer
// reading them in place) while later pieces are added or persons are looked
// up. Owned by one import; adding and looking up happen on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/domain/person.hpp"

namespace arborel::importers::gedcom {

class ImportedPersons {
 public:
  // Consecutive persons of the file with their cross references, one each.
  struct Piece {
    std::vector<std::string> references;
    std::vector<domain::Person> persons;
  };

  // Adds the persons of `piece` after those added before, where they are.
  // Throws DomainError naming the first reference under which a person is
  // already filed: two INDI records of one file may not share a cross
  // reference.
  void add(Piece piece);

  // Makes room in the index for `count` persons in all.
  void reserve(std::size_t count) { positions_.reserve(count); }

  // The person filed under `reference` exactly, or null.
  domain::Person* find(std::string_view reference) const;

  std::size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  // The pieces, in the order added.
  const std::vector<Piece>& pieces() const { return pieces_; }

  // Calls `visit(reference, person)` for every person in file order.
  template <typename Visit>
  void for_each(Visit&& visit) {
    for (auto& piece : pieces_) {
      for (std::size_t index = 0; index < piece.persons.size(); ++index) {
        visit(std::as_const(piece.references[index]), piece.persons[index]);
      }
    }
  }

  // Hands the persons over, in order; nothing may be looked up afterwards.
  std::vector<domain::Person> release();

 private:
  std::vector<Piece> pieces_;
  // Views of the references of `pieces_`, whose texts never move.
  std::unordered_map<std::string_view, domain::Person*> positions_;
};

}  // namespace arborel::importers::gedcom
