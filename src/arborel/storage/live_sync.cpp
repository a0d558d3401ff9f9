// The live state of a profile, brought to the state of its file.
#include "arborel/storage/live_sync.hpp"

#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"

namespace arborel::storage {

std::shared_ptr<LiveState> LiveSync::synced() {
  const ProfileDatabase::Version current = database_.version();
  if (live_ && live_version_ == current) return live_;
  std::int64_t last = -1;  // no log: every change of the file loads the tree again
  try {
    last = last_change(database_.connection());
  } catch (const SqliteError&) {
    // A file opened without open_database's schema.
  }
  if (database_.writing() && database_.connection().in_transaction()) {
    // The scope's own rows may still be rolled back: they never reach the
    // kept state, and a state that must show them serves this scope only.
    if (live_ && last >= 0 && last == live_sequence_) return live_;
    return LiveState::load(database_.connection());
  }
  const std::int64_t schema = integer((*database_.connection().query_one("PRAGMA schema_version"))[0]);
  if (live_ && last >= 0 && schema == live_schema_ && last >= live_sequence_) {
    if (last == live_sequence_) {
      live_version_ = current;
      return live_;
    }
    if (auto changes = changes_since(database_.connection(), live_sequence_, MOST_CHANGES_APPLIED)) {
      try {
        live_->apply(database_.connection(), changes->changes);
        live_sequence_ = changes->last;
        live_version_ = current;
        return live_;
      } catch (...) {
        // Loaded again below, which reports a row that breaks a rule.
      }
    }
  }
  live_.reset();
  live_version_.reset();
  live_ = LiveState::load(database_.connection());
  live_sequence_ = last;
  live_schema_ = schema;
  live_version_ = current;
  return live_;
}

void LiveSync::read_live(const std::function<void(LiveState&)>& read) {
  // One read transaction: the state synced and what is read from it belong
  // to one state of the file.
  database_.in_one_state([&] {
    database_.mutex().assert_held();  // in_one_state runs its work under the lock
    read(*synced());
  });
}

}  // namespace arborel::storage
