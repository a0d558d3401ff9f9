// Parent links of one profile, checked against the graph's rules.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <string_view>

#include "arborel/domain/parent_link.hpp"
#include "arborel/storage/graph_store.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class LinkStore {
 public:
  LinkStore(ProfileDatabase& database, PersonStore& persons, GraphStore& graph)
      : database_(database), persons_(persons), graph_(graph) {}

  // A link is named by its pair; a missing one is reported by NotFoundError
  // carrying "<parent> -> <child>".

  // The stored link. Throws NotFoundError with the link's pair.
  domain::ParentLink get_parent_link(std::string_view parent_identifier, std::string_view child_identifier);

  // Stores `link` with its kind and provenance, and returns it. Checked, in
  // the same transaction as the write, against the graph of the tree as it
  // stands under the write lock (the cached graph when its state is still
  // the file's, else one loaded then).
  // Throws NotFoundError with the parent's, then the child's identifier for a
  // missing person; DomainError "Un lien existe déjà entre ces deux
  // personnes.", "Ce lien créerait un cycle : une personne serait son propre
  // ancêtre." or "Une personne a au plus deux parents biologiques.".
  const domain::ParentLink& add_parent_link(const domain::ParentLink& link);

  // Changes the kind of the stored link of the pair of `link` (its stored
  // provenance stays) and returns `link`. Checked as add_parent_link is,
  // as if that link were absent. Throws NotFoundError with the link's pair, or the
  // DomainError of the cycle or biological parents rule.
  const domain::ParentLink& update_parent_link(const domain::ParentLink& link);

  // Throws NotFoundError with the link's pair.
  void remove_parent_link(std::string_view parent_identifier, std::string_view child_identifier);

 private:
  ProfileDatabase& database_;
  PersonStore& persons_;
  GraphStore& graph_;
};

}  // namespace arborel::storage
