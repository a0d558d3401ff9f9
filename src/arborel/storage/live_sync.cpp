// The live state of a profile, brought to the state of its file.
#include "arborel/storage/live_sync.hpp"

#include <chrono>

#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"

namespace arborel::storage {

LiveSync::~LiveSync() { stop_background_load(); }

void LiveSync::stop_background_load() {
  MutexLock guard(database_.mutex());
  if (!background_.valid()) return;
  background_connection_->interrupt();
  background_.wait();
  // The future releases the load's own hold of the connection.
  background_ = {};
  background_connection_.reset();
}

LiveSync::Loaded LiveSync::load_from(Connection& connection) {
  Loaded loaded;
  try {
    loaded.sequence = last_change(connection);
  } catch (const SqliteError&) {
    // A file opened without open_database's schema.
  }
  loaded.schema = integer((*connection.query_one("PRAGMA schema_version"))[0]);
  loaded.state = LiveState::load(connection);
  return loaded;
}

bool LiveSync::loading_in_background() {
  MutexLock guard(database_.mutex());
  if (background_.valid() && background_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    take_background_load();
  }
  if (live_) return false;
  if (background_.valid()) return true;
  const auto file = database_.connection().file();
  if (file.empty()) return false;
  try {
    // Read only: a file removed meanwhile is never made again.
    background_connection_ = std::make_shared<Connection>(file, Connection::Access::READ_ONLY);
  } catch (const SqliteError&) {
    return false;
  }
  background_ = std::async(std::launch::async, [connection = background_connection_]() -> std::optional<Loaded> {
    try {
      connection->set_busy_timeout(5000);
      connection->execute_script("PRAGMA mmap_size = 268435456");
      connection->execute_script("BEGIN");
      auto loaded = load_from(*connection);
      connection->rollback();
      return loaded;
    } catch (...) {
      // Interrupted, or a row that breaks a rule: the next read loads again.
      return std::nullopt;
    }
  });
  return true;
}

void LiveSync::take_background_load() {
  if (!background_.valid()) return;
  auto loaded = background_.get();
  background_connection_.reset();
  if (!loaded || live_) return;
  // Behind the file by whatever was written since: brought up to date from
  // the log below, as a kept state is.
  live_ = std::move(loaded->state);
  live_sequence_ = loaded->sequence;
  live_schema_ = loaded->schema;
  live_version_.reset();
}

std::shared_ptr<LiveState> LiveSync::synced() {
  take_background_load();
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
