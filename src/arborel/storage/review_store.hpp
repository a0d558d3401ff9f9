// Provenance of the pieces of a tree and what is left to review.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

// The kind of a reviewable piece ("person", "union", "event", "document") and
// its table.
const std::map<std::string, std::string, std::less<>>& REVIEWABLE_TABLES();

class ReviewStore {
 public:
  explicit ReviewStore(ProfileDatabase& database) : database_(database) {}

  // Gives one piece its provenance. `kind` is "person", "union", "event",
  // "document" (by identifier) or "parent_link" (identifier "<parent>:<child>",
  // split at the first colon). Throws NotFoundError with `identifier` as
  // passed when no piece matches; MissingKey (not NotFoundError) for any
  // other kind.
  void set_provenance(std::string_view kind, std::string_view identifier, domain::Provenance provenance);

  // The provenances of what hangs on a person, under exactly the keys
  // "parent_link" (as parent or child), "union" (either partner), "event",
  // "document", in that order. An unknown person gives four empty lists.
  arborel::InsertionOrderedMap<std::vector<domain::Provenance>> items_of_person(std::string_view identifier);

  // (person identifier, number of pieces the assistant entered and nobody
  // reviewed), most pieces first, then by identifier. A parent link counts
  // for its child, a union for its first partner.
  std::vector<std::pair<std::string, std::int64_t>> pending_review();

 private:
  ProfileDatabase& database_;
};

}  // namespace arborel::storage
