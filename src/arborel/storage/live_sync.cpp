// The live state of a profile, brought to the state of its file.
#include "arborel/storage/live_sync.hpp"

#include <atomic>
#include <chrono>

#include "arborel/base/errors.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/name_index.hpp"

namespace arborel::storage {

LiveSync::~LiveSync() { stop_background_load(); }

void LiveSync::stop_background_load() {
  MutexLock guard(database_.mutex());
  // Before the names stop: a load waiting for them then reads nothing.
  if (background_stopped_) background_stopped_->store(true);
  foreground_.open();
  stop_name_index();
  if (!background_.valid()) return;
  background_connection_->interrupt();
  background_.wait();
  // The future releases the load's own hold of the connection.
  background_ = {};
  background_connection_.reset();
}

void LiveSync::stop_name_index() {
  name_index_.reset();
  if (!names_.valid()) return;
  names_connection_->interrupt();
  names_.wait();
  names_ = {};
  names_connection_.reset();
}

namespace {

// How long the load waits for the names loading ahead before it starts
// anyway (they take well under a second at a million persons).
constexpr std::chrono::seconds NAMES_FIRST{10};
// How long the reads answered from the names must have stopped before the
// load starts, and how long it waits for that at most: the first page and
// the searches that follow it come in a burst.
constexpr std::chrono::milliseconds FOREGROUND_QUIET{150};
constexpr std::chrono::milliseconds FOREGROUND_WAIT{2000};

// A read-only connection to `file` with one read transaction open, as the
// loads in the background read it.
void begin_background_read(Connection& connection) {
  connection.set_busy_timeout(5000);
  connection.execute_script("PRAGMA mmap_size = 268435456");
  connection.execute_script("BEGIN");
}

// `load` run on a thread of its own, in one read transaction of
// `connection`; `failed` when the load is interrupted or a row breaks a rule.
template <typename Value, typename Load>
std::future<Value> load_in_background(std::shared_ptr<Connection> connection, Load load, Value failed) {
  return std::async(
      std::launch::async,
      [connection = std::move(connection), load = std::move(load), failed = std::move(failed)]() -> Value {
        try {
          begin_background_read(*connection);
          Value value = load(*connection);
          connection->rollback();
          return value;
        } catch (...) {
          return failed;
        }
      });
}

}  // namespace

std::shared_ptr<const NameIndex> LiveSync::name_index_while_loading(std::chrono::milliseconds wait) {
  std::shared_future<std::shared_ptr<const NameIndex>> pending;
  {
    MutexLock guard(database_.mutex());
    if (!background_.valid()) return nullptr;
    // A thread holding the lock already would keep every other one waiting.
    if (database_.mutex().depth() == 1 && !name_index_) pending = names_;
  }
  // An interrupted load ends at once too, with no index.
  if (pending.valid()) pending.wait_for(wait);
  MutexLock guard(database_.mutex());
  if (!background_.valid()) return nullptr;
  if (names_.valid() && names_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    name_index_ = names_.get();
    names_ = {};
    names_connection_.reset();
  }
  if (!name_index_ || name_index_->sequence < 0) return nullptr;
  try {
    // Any write since the index was read moves the log on.
    if (last_change(database_.connection()) != name_index_->sequence) return nullptr;
    if (integer((*database_.connection().query_one("PRAGMA schema_version"))[0]) != name_index_->schema) return nullptr;
  } catch (const SqliteError&) {
    return nullptr;
  }
  return name_index_;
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
  // Once a state is kept, it stays (brought up to date or loaded again in
  // place): asked before every search, the answer takes no lock.
  if (has_live_.load(std::memory_order_acquire)) return false;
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
  try {
    names_connection_ = std::make_shared<Connection>(file, Connection::Access::READ_ONLY);
    // Without the names, the database answers until the state is in.
    names_ = load_in_background(names_connection_, &load_name_index, std::shared_ptr<const NameIndex>()).share();
  } catch (const SqliteError&) {
    names_connection_.reset();
  }
  background_stopped_ = std::make_shared<std::atomic<bool>>(false);
  auto load = [names = names_, stopped = background_stopped_,
               foreground = &foreground_](Connection& connection) -> std::optional<Loaded> {
    // The names come in first, without the load beside them: the first
    // pages and searches of the tree wait for them. The load's state
    // is the one its first read below sees.
    if (names.valid()) names.wait_for(NAMES_FIRST);
    foreground->wait_for_quiet(FOREGROUND_QUIET, FOREGROUND_WAIT);
    if (stopped->load()) return std::nullopt;
    return load_from(connection);
  };
  // Without a load, the next read loads again.
  background_ = load_in_background(background_connection_, std::move(load), std::optional<Loaded>());
  return true;
}

void LiveSync::take_background_load() {
  if (!background_.valid()) return;
  auto loaded = background_.get();
  background_connection_.reset();
  // The live state answers from now on.
  stop_name_index();
  if (!loaded || live_) return;
  // Behind the file by whatever was written since: brought up to date from
  // the log below, as a kept state is.
  live_ = std::move(loaded->state);
  has_live_.store(true, std::memory_order_release);
  live_sequence_ = loaded->sequence;
  live_schema_ = loaded->schema;
  live_version_.reset();
}

void LiveSync::forget_undone() {
  if (database_.undone_groups() == undone_seen_) return;
  undone_seen_ = database_.undone_groups();
  live_.reset();
  has_live_.store(false, std::memory_order_release);
  live_version_.reset();
}

std::shared_ptr<LiveState> LiveSync::synced() {
  take_background_load();
  forget_undone();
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
  has_live_.store(false, std::memory_order_release);
  live_version_.reset();
  live_ = LiveState::load(database_.connection());
  has_live_.store(true, std::memory_order_release);
  live_sequence_ = last;
  live_schema_ = schema;
  live_version_ = current;
  return live_;
}

namespace {

// Fixes the scope's state by its first read: the log's last change and the
// schema version it sees. Throws SqliteError for a file without the log.
void read_scope_state(ProfileDatabase::ReadScope& scope) {
  scope.sequence = last_change(scope.connection());
  scope.schema = integer((*scope.connection().query_one("PRAGMA schema_version"))[0]);
}

}  // namespace

void LiveSync::sync_to_scope(ProfileDatabase::ReadScope& scope) {
  take_background_load();
  forget_undone();
  Connection& reader = scope.connection();
  // No write of this server runs (the lock is held and no transaction is
  // open), so the kept state is at the scope's state or behind it: a scope
  // whose state was read before the lock was taken begins again.
  scope.begin_again();
  read_scope_state(scope);
  if (live_ && scope.schema == live_schema_ && scope.sequence >= live_sequence_) {
    if (scope.sequence == live_sequence_) return;
    if (auto changes = changes_since(reader, live_sequence_, MOST_CHANGES_APPLIED)) {
      try {
        live_->apply(reader, changes->changes);
        live_sequence_ = changes->last;
        live_version_.reset();
        return;
      } catch (...) {
        // Loaded again below, which reports a row that breaks a rule.
      }
    }
  }
  live_.reset();
  has_live_.store(false, std::memory_order_release);
  live_version_.reset();
  live_ = LiveState::load(reader);
  has_live_.store(true, std::memory_order_release);
  live_sequence_ = scope.sequence;
  live_schema_ = scope.schema;
}

std::unique_ptr<ProfileDatabase::ReadScope> LiveSync::open_read_scope(const std::function<void()>& prepare) {
  if (database_.mutex().held_by_this_thread()) return nullptr;
  // The scope's state is read before the lock is taken: when the kept
  // state already stands there (no commit since the last sync), the lock
  // is held for `prepare` alone.
  auto scope = database_.begin_read_scope();
  if (!scope) return nullptr;
  try {
    read_scope_state(*scope);
  } catch (const SqliteError&) {
    return nullptr;  // a file without the change log
  }
  ProfileDatabase::ReaderFirst first(database_);
  MutexLock guard(database_.mutex());
  first.done();
  if (database_.connection().in_transaction()) return nullptr;
  if (background_.valid() && background_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return nullptr;
  }
  try {
    forget_undone();
    if (!live_ || scope->sequence != live_sequence_ || scope->schema != live_schema_) sync_to_scope(*scope);
  } catch (const SqliteError&) {
    return nullptr;  // a file without the change log
  } catch (const InvalidValue&) {
    return nullptr;  // a row that breaks a rule: reported by the reads of the common path
  }
  prepare();
  return scope;
}

void LiveSync::read_in_scope(ProfileDatabase::ReadScope& scope, const std::function<void(LiveState&)>& read) {
  if (!scope.own_state) {
    ProfileDatabase::ReaderFirst first(database_);
    MutexLock guard(database_.mutex());
    first.done();
    forget_undone();
    if (live_ && live_sequence_ == scope.sequence && live_schema_ == scope.schema) {
      read(*live_);
      return;
    }
  }
  // Another thread moved the shared state past the scope's: one loaded for
  // the scope alone, which no other thread reaches, serves the rest of it.
  if (!scope.own_state) scope.own_state = LiveState::load(scope.connection());
  read(*scope.own_state);
}

void LiveSync::read_live(const std::function<void(LiveState&)>& read) {
  if (auto* scope = database_.read_scope()) return read_in_scope(*scope, read);
  // A read of its own on a scope: the file's state is read before the lock
  // is taken, and the database's connection stays free for writes.
  if (open_read_scope([&] {
        database_.mutex().assert_held();  // open_read_scope prepares under the lock
        read(*live_);
      })) {
    return;
  }
  // One read transaction: the state synced and what is read from it belong
  // to one state of the file.
  database_.in_one_state([&] {
    database_.mutex().assert_held();  // in_one_state runs its work under the lock
    read(*synced());
  });
}

}  // namespace arborel::storage
