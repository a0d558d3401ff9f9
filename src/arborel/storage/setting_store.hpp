// The keyed values of a tree: places found by the geocoder, the root person, the anomalies marked as correct.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "arborel/domain/places/place.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

// The key of the tree setting that names the root person.
inline constexpr std::string_view ROOT_SETTING = "root_person";

class SettingStore {
 public:
  explicit SettingStore(ProfileDatabase& database) : database_(database) {}

  // Place and anomaly keys are opaque texts, stored and compared exactly.

  // Every stored place by key. A stored status that is no PlaceStatus fails
  // the whole read with InvalidValue.
  std::unordered_map<std::string, domain::places::Place> all_places();

  // Stores `place` under its key, replacing the whole row of that key.
  void save_place(const domain::places::Place& place);

  // Stores `place` only while its key has no row (a row written meanwhile,
  // by hand or by another lookup, is kept), and returns the row stored under
  // the key afterwards. One transaction; counts one write.
  domain::places::Place save_new_place(const domain::places::Place& place);

  // The root person, when the setting names a person that exists.
  std::optional<std::string> root_identifier();

  // Names `identifier` as the root person, or removes the setting when
  // absent. Throws NotFoundError with `identifier` (the empty text included)
  // when no person has it; the setting is then unchanged.
  void set_root(const std::optional<std::string>& identifier);

  // The keys of the anomalies marked as correct.
  std::unordered_set<std::string> ignored_anomalies();

  // Adds (`ignored`) or removes `key`; either is no error when already done.
  void set_anomaly_ignored(std::string_view key, bool ignored);

 private:
  ProfileDatabase& database_;
};

}  // namespace arborel::storage
