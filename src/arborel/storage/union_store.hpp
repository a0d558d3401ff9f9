// Unions of one profile.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <string_view>

#include "arborel/domain/union.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class UnionStore {
 public:
  UnionStore(ProfileDatabase& database, PersonStore& persons) : database_(database), persons_(persons) {}

  // Stores `union_` and returns it. Throws NotFoundError with the first
  // missing partner (the first partner tested first).
  const domain::Union& add_union(const domain::Union& union_);

  // The stored union. Throws NotFoundError with `identifier`; a stored row
  // that breaks a Union rule gives its DomainError.
  domain::Union get_union(std::string_view identifier);

  // Replaces the stored union's partners, kind, start, end and end reason,
  // and recalculates, in the same transaction, the births stated as an age
  // at this union. Throws NotFoundError with the first missing partner, then
  // with the union's identifier when no union has it.
  const domain::Union& update_union(const domain::Union& union_);

  // Removes the union; births stated as an age at it keep their date and
  // lose their age rule. Throws NotFoundError with `identifier`.
  void remove_union(std::string_view identifier);

 private:
  ProfileDatabase& database_;
  PersonStore& persons_;
};

}  // namespace arborel::storage
