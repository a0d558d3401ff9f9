// The database of one profile: lock, write scopes, version and cache.
#include "arborel/storage/profile_database.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "arborel/base/allocator.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_sync.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/write_ahead_log.hpp"

namespace arborel::storage {

namespace {

// Counts one write when it goes out of scope, on every path.
struct WriteCounter {
  std::int64_t& count;
  ~WriteCounter() { ++count; }
};

// Runs `action` when it goes out of scope, on every path.
template <typename Action>
struct AtExit {
  Action action;
  ~AtExit() { action(); }
};
template <typename Action>
AtExit(Action) -> AtExit<Action>;

// Adds one to a counter for as long as it lives.
struct CountGuard {
  int& count;
  explicit CountGuard(int& value) : count(value) { ++count; }
  ~CountGuard() { --count; }
  CountGuard(const CountGuard&) = delete;
  CountGuard& operator=(const CountGuard&) = delete;
};

constexpr std::string_view SAVEPOINT = "write_scope";

// The most writes one transaction commits together: the lock is held for
// all of them, so reads wait that long.
constexpr std::size_t MOST_WRITES_GROUPED = 4;

// How long a group of writes lets the reads about to take the lock go
// first, at most.
constexpr std::chrono::milliseconds READERS_FIRST_AT_MOST{5};

// Idle read-only connections kept for the next read scopes; more are closed
// when their scope ends.
constexpr std::size_t MOST_IDLE_READERS = 16;
// The longest the tidy's release of memory waits for whole-tree reads: an
// export of 100,000 persons takes under a second, and a few asked in a row
// after an import must not meet it (it would slow one down by half), but a
// client that reads the text slowly must not keep the memory of a large
// write for long.
constexpr std::chrono::milliseconds TIDY_PATIENCE{10000};
// How long the tidy's release of memory waits after the last whole-tree read
// (or after the log, when none ran): the export that a client asks for right
// after its import's answer, or right after another export, begins in this
// time, even on a busy machine.
constexpr std::chrono::milliseconds TIDY_QUIET{500};

// The innermost read scope of the calling thread, whatever its database.
thread_local ProfileDatabase::ReadScope* innermost_scope = nullptr;

// Runs `work` holding the locks of databases[index...], taken in that order.
void hold_from(const std::vector<ProfileDatabase*>& databases, std::size_t index, const std::function<void()>& work) {
  if (index == databases.size()) return work();
  databases[index]->exclusively([&] { hold_from(databases, index + 1, work); });
}

}  // namespace

ProfileDatabase::ProfileDatabase(Connection connection)
    : connection_file_(connection.file()), connection_(std::move(connection)) {}

ProfileDatabase::WriteTurn::WriteTurn(ProfileDatabase& database) {
  if (database.mutex_.held_by_this_thread()) return;
  database_ = &database;
  std::unique_lock turns(database.turns_mutex_);
  ++database.turns_in_line_;
  if (!database.turn_taken_) {
    database.turn_taken_ = true;
    return;
  }
  TurnWaiter waiter;
  database.turn_queue_.push_back(&waiter);
  waiter.ready.wait(turns, [&] { return waiter.called; });
}

ProfileDatabase::WriteTurn::~WriteTurn() {
  if (database_ != nullptr) database_->pass_turn();
}

void ProfileDatabase::pass_turn() {
  std::lock_guard turns(turns_mutex_);
  --turns_in_line_;
  if (turn_queue_.empty()) {
    turn_taken_ = false;
    return;
  }
  TurnWaiter* next = turn_queue_.front();
  turn_queue_.pop_front();
  next->called = true;
  // Under the lock: the waiter's condition lives on its stack and goes as
  // soon as it sees its turn.
  next->ready.notify_one();
}

void ProfileDatabase::write_in_group(const std::function<void()>& unit) {
  TurnWaiter self;
  self.unit = &unit;
  {
    std::unique_lock turns(turns_mutex_);
    ++turns_in_line_;
    if (turn_taken_) {
      turn_queue_.push_back(&self);
      self.ready.wait(turns, [&] { return self.called || self.done; });
    } else {
      turn_taken_ = true;
    }
  }
  if (!self.done) {
    Group group = lead_group(self);
    // The next group runs while this one's log reaches the disk.
    pass_turn();
    end_group(group);
  }
  if (self.error) std::rethrow_exception(self.error);
}

ProfileDatabase::Group ProfileDatabase::lead_group(TurnWaiter& first) {
  Group group{{&first}, {}};
  std::size_t run = 0;  // the members whose unit ran, first ones first
  {
    // Reads about to take the lock go first, for a while at most.
    const auto patience = std::chrono::steady_clock::now() + READERS_FIRST_AT_MOST;
    while (readers_first_.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < patience) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    MutexLock guard(mutex_);
    // The commit writes the log without waiting for the disk; end_group
    // waits for it once the lock is let go, so that reads are not held
    // back meanwhile.
    bool deferred = false;
    AtExit restore{[this, &deferred] {
      mutex_.assert_held();
      if (deferred) restore_log_sync();
    }};
    try {
      deferred = defer_log_sync();
      begin_writing();
    } catch (...) {
      first.error = std::current_exception();
      return group;  // those waiting go on with the next holder of the turn
    }
    std::exception_ptr undone;  // why the transaction ends without its rows
    while (run < group.members.size()) {
      TurnWaiter& member = *group.members[run++];
      try {
        (*member.unit)();
      } catch (...) {
        member.error = std::current_exception();
      }
      if (!connection_.in_transaction()) {
        // SQLite undid the whole transaction on the unit's error (a full
        // disk, an I/O error): the rows of the units before it are gone.
        undone = member.error ? member.error : std::make_exception_ptr(SqliteError(SQLITE_ABORT, "transaction undone"));
        break;
      }
      if (run == group.members.size()) {
        std::lock_guard turns(turns_mutex_);
        while (group.members.size() < MOST_WRITES_GROUPED && !turn_queue_.empty() &&
               turn_queue_.front()->unit != nullptr) {
          group.members.push_back(turn_queue_.front());
          turn_queue_.pop_front();
        }
      }
    }
    if (!undone) {
      try {
        connection_.commit();
        if (deferred) group.log_to_sync = log_file_;
      } catch (...) {
        undone = std::current_exception();
        try {
          connection_.rollback();
        } catch (...) {
          // The commit's error is the one each write reports.
        }
      }
    }
    if (undone) {
      // Only a unit after the first can have read the rows of another.
      if (run > 1) ++undone_groups_;
      for (std::size_t at = 0; at < run; ++at) {
        if (!group.members[at]->error) group.members[at]->error = undone;
      }
    }
  }
  std::lock_guard turns(turns_mutex_);
  // Those taken from the line but not run wait at its head again, in order.
  for (std::size_t at = group.members.size(); at > run; --at) turn_queue_.push_front(group.members[at - 1]);
  group.members.resize(run);
  return group;
}

void ProfileDatabase::end_group(Group& group) {
  if (!group.log_to_sync.empty()) {
    // No write is acknowledged before its rows are on the disk. Frames that
    // a checkpoint moved meanwhile were synced by it first.
    try {
      sync_file_content(group.log_to_sync);
    } catch (...) {
      auto error = std::current_exception();
      for (auto* member : group.members) {
        if (!member->error) member->error = error;
      }
    }
  }
  std::lock_guard turns(turns_mutex_);
  for (std::size_t at = 1; at < group.members.size(); ++at) {
    --turns_in_line_;
    group.members[at]->done = true;
    group.members[at]->ready.notify_one();
  }
}

bool ProfileDatabase::defer_log_sync() {
  if (!log_sync_level_) {
    log_sync_level_ = static_cast<int>(integer((*connection_.query_one("PRAGMA synchronous"))[0]));
    const auto mode = connection_.query_one("PRAGMA journal_mode");
    // Below FULL the commit never syncs: nothing to defer.
    if (!connection_file_.empty() && *log_sync_level_ >= 2 && mode && std::get<std::string>((*mode)[0]) == "wal") {
      log_file_ = sqlite3_filename_wal(sqlite3_db_filename(connection_.handle(), "main"));
    }
  }
  if (log_file_.empty()) return false;
  // In the write-ahead journal, NORMAL commits without syncing the log, and
  // a checkpoint still syncs the log before it copies pages out of it.
  connection_.execute_script("PRAGMA synchronous = NORMAL");
  return true;
}

void ProfileDatabase::restore_log_sync() noexcept {
  try {
    connection_.execute_script("PRAGMA synchronous = " + std::to_string(*log_sync_level_));
  } catch (...) {
    // Setting a level outside a transaction does not fail on an open
    // connection; a closed one commits nothing more.
  }
}

std::size_t ProfileDatabase::writes_in_line() {
  std::lock_guard turns(turns_mutex_);
  return turns_in_line_;
}

void ProfileDatabase::begin_writing() {
  if (mutex_.depth() > 1) {
    // The caller's own scope holds the lock: waiting is all it can do.
    connection_.execute_script("BEGIN IMMEDIATE");
    return;
  }
  // While another connection (the outside assistant) holds the file's write
  // lock, the wait goes on without the profile's lock: every read meanwhile
  // answers at once instead of queueing behind it. The caller holds the
  // write turn, so the other writes of this server wait for it in order
  // rather than racing for the file's lock between its tries.
  const int patience = static_cast<int>(integer((*connection_.query_one("PRAGMA busy_timeout"))[0]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
  std::chrono::microseconds pause{200};
  // Short enough that a write goes on soon after the other connection's
  // commit, before it begins its next transaction.
  constexpr std::chrono::microseconds LONGEST_PAUSE{2000};
  while (true) {
    // No wait inside SQLite for a try; the timeout is back before the lock
    // is let go, for whoever uses the connection meanwhile.
    connection_.set_busy_timeout(0);
    try {
      connection_.execute_script("BEGIN IMMEDIATE");
      connection_.set_busy_timeout(patience);
      return;
    } catch (const DatabaseBusy&) {
      connection_.set_busy_timeout(patience);
      if (std::chrono::steady_clock::now() >= deadline) throw;
    } catch (...) {
      connection_.set_busy_timeout(patience);
      throw;
    }
    mutex_.unlock();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, LONGEST_PAUSE);
    mutex_.lock();
  }
}

// Before the members go: the tidy's thread ends first, and must not wait.
ProfileDatabase::~ProfileDatabase() { whole_tree_reads_.open(); }

void ProfileDatabase::close() {
  {
    // No scope opens from now on; the running ones end on their own (they
    // hold no lock) and their connections close with them.
    whole_tree_reads_.open();
    std::unique_lock readers(readers_mutex_);
    readers_closed_ = true;
    idle_readers_.clear();
    readers_done_.wait(readers, [this] { return readers_in_use_ == 0; });
  }
  MutexLock guard(mutex_);
  connection_.close();
}

std::vector<Row> ProfileDatabase::query(std::string_view sql, std::span<const SqlValue> parameters) {
  return read([&](Connection& connection) { return connection.query(sql, parameters); });
}

std::unique_ptr<Connection> ProfileDatabase::take_reader() {
  {
    std::lock_guard readers(readers_mutex_);
    if (readers_closed_) return nullptr;
    ++readers_in_use_;
    if (!idle_readers_.empty()) {
      auto reader = std::move(idle_readers_.back());
      idle_readers_.pop_back();
      return reader;
    }
  }
  try {
    return std::make_unique<Connection>(open_read_connection(connection_file_));
  } catch (const SqliteError&) {
    give_back_reader(nullptr);
    return nullptr;
  }
}

void ProfileDatabase::give_back_reader(std::unique_ptr<Connection> reader) {
  std::lock_guard readers(readers_mutex_);
  --readers_in_use_;
  if (reader && !readers_closed_ && idle_readers_.size() < MOST_IDLE_READERS) {
    idle_readers_.push_back(std::move(reader));
  } else {
    reader.reset();
  }
  readers_done_.notify_all();
}

std::unique_ptr<ProfileDatabase::ReadScope> ProfileDatabase::begin_read_scope() {
  // A closed database gives no reader (close() stops the pool first).
  if (connection_file_.empty()) return nullptr;
  auto reader = take_reader();
  if (!reader) return nullptr;
  try {
    reader->execute_script("BEGIN");
  } catch (const SqliteError&) {
    give_back_reader(nullptr);
    return nullptr;
  }
  return std::make_unique<ReadScope>(*this, std::move(reader));
}

ProfileDatabase::StateReaders ProfileDatabase::begin_state_readers(std::size_t count) {
  StateReaders readers;
  if (connection_file_.empty() || !connection_.is_open() || writing_ > 0) return readers;
  readers.database_ = this;
  while (readers.readers_.size() < count) {
    auto reader = take_reader();
    if (!reader) break;
    try {
      // A deferred transaction takes its state at its first read: here,
      // while the lock keeps every write out.
      reader->execute_script("BEGIN; SELECT 1 FROM sqlite_schema LIMIT 1");
    } catch (const SqliteError&) {
      give_back_reader(nullptr);
      break;
    }
    readers.readers_.push_back(std::move(reader));
  }
  return readers;
}

ProfileDatabase::StateReaders& ProfileDatabase::StateReaders::operator=(StateReaders&& other) noexcept {
  if (this != &other) {
    end();
    database_ = std::exchange(other.database_, nullptr);
    readers_ = std::move(other.readers_);
    other.readers_.clear();
  }
  return *this;
}

ProfileDatabase::StateReaders::~StateReaders() { end(); }

void ProfileDatabase::StateReaders::end() noexcept {
  for (auto& reader : readers_) {
    try {
      reader->rollback();
    } catch (const SqliteError&) {
      // A connection whose transaction cannot end is not kept.
      reader.reset();
    }
    database_->give_back_reader(std::move(reader));
  }
  readers_.clear();
}

ProfileDatabase::ReadScope* ProfileDatabase::read_scope() const {
  for (ReadScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
    if (&scope->database_ == this) return scope;
  }
  return nullptr;
}

ProfileDatabase::ReadScope::ReadScope(ProfileDatabase& database, std::unique_ptr<Connection> reader)
    : database_(database), reader_(std::move(reader)), outer_(innermost_scope) {
  innermost_scope = this;
}

void ProfileDatabase::ReadScope::begin_again() {
  own_state.reset();
  reader_->execute_script("ROLLBACK");
  reader_->execute_script("BEGIN");
}

ProfileDatabase::ReadScope::~ReadScope() {
  innermost_scope = outer_;
  // A state loaded for this scope alone goes before the connection.
  own_state.reset();
  try {
    reader_->rollback();
  } catch (const SqliteError&) {
    // A connection whose transaction cannot end is not kept.
    reader_.reset();
  }
  database_.give_back_reader(std::move(reader_));
}

void ProfileDatabase::run_transaction(const std::function<void(Connection&)>& block) {
  if (!mutex_.held_by_this_thread()) {
    // Run by the holder of the turn, in the transaction of its group: a
    // savepoint of it.
    const std::function<void()> unit = [&] { run_transaction(block); };
    return write_in_group(unit);
  }
  WriteTurn turn(*this);
  MutexLock guard(mutex_);
  WriteCounter counter{write_count_};
  const bool outermost = !connection_.in_transaction();
  bool begun = false;
  try {
    if (outermost) {
      begin_writing();
    } else {
      connection_.execute_script("SAVEPOINT " + std::string(SAVEPOINT));
    }
    begun = true;
    {
      CountGuard writing(writing_);
      block(connection_);
    }
    if (outermost) {
      connection_.commit();
    } else {
      connection_.execute_script("RELEASE " + std::string(SAVEPOINT));
    }
  } catch (...) {
    if (begun) {
      // An error here replaces the first one, as the rollback's own failure
      // is what the caller must know of.
      if (outermost) {
        connection_.rollback();
      } else if (connection_.in_transaction()) {
        connection_.execute_script("ROLLBACK TO " + std::string(SAVEPOINT) + "; RELEASE " + std::string(SAVEPOINT));
      }
    }
    throw;
  }
}

void ProfileDatabase::durably_together(const std::function<void()>& work) {
  WriteTurn turn(*this);
  MutexLock guard(mutex_);
  if (connection_.in_transaction()) return work();
  WriteCounter counter{write_count_};
  begin_writing();
  try {
    CountGuard writing(writing_);
    work();
  } catch (...) {
    // The writes that succeeded stay, as they would have outside this
    // scope; only a crash is to leave none.
    if (connection_.in_transaction()) connection_.commit();
    throw;
  }
  connection_.commit();
}

void ProfileDatabase::check_committed_state(const std::function<void()>& check) {
  checking_committed_state_ = true;
  try {
    check();
  } catch (...) {
    checking_committed_state_ = false;
    throw;
  }
  checking_committed_state_ = false;
}

void ProfileDatabase::checked_write(const std::function<void()>& check, const std::function<void(Connection&)>& write) {
  if (!mutex_.held_by_this_thread()) {
    // Run by the holder of the turn in the transaction of its group, which
    // keeps other connections out from the check to the commit. The check
    // sees the committed rows and those of the writes grouped before it.
    const std::function<void()> unit = [&] {
      mutex_.assert_held();  // the group's holder runs it under the lock
      check_committed_state(check);
      transaction(write);  // a savepoint of the group's transaction
    };
    return write_in_group(unit);
  }
  WriteTurn turn(*this);
  MutexLock guard(mutex_);
  if (connection_.in_transaction()) {
    // Called from inside a scope: its transaction already keeps other
    // connections out.
    check();
    transaction(write);
    return;
  }
  // IMMEDIATE takes the write lock before the check reads, so the outside
  // assistant cannot commit between what the check saw and the write.
  begin_writing();
  try {
    check_committed_state(check);
  } catch (...) {
    connection_.rollback();
    throw;
  }
  try {
    transaction(write);  // a savepoint of the transaction begun above
    connection_.commit();
  } catch (...) {
    connection_.rollback();
    throw;
  }
}

void ProfileDatabase::durably_together_holding(std::vector<ProfileDatabase*> others,
                                               const std::function<void()>& work) {
  others.push_back(this);
  std::sort(others.begin(), others.end(), std::less<>());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  hold_from(others, 0, [&] { durably_together(work); });
}

ProfileDatabase::Version ProfileDatabase::version() {
  auto row = connection_.query_one("PRAGMA data_version");
  return {write_count_, integer((*row)[0])};
}

std::shared_future<void> ProfileDatabase::tidy_in_background() { return tidy_.ask(); }

void ProfileDatabase::release_in_background(std::shared_ptr<const void> leftovers) {
  {
    const std::lock_guard guard(leftovers_mutex_);
    leftovers_.push_back(std::move(leftovers));
  }
  try {
    tidy_in_background();
  } catch (const std::exception&) {
    // No thread to spare: they go with the next tidy, or with this database.
  }
}

void ProfileDatabase::tidy() noexcept {
  std::vector<std::shared_ptr<const void>> leftovers;
  {
    const std::lock_guard guard(leftovers_mutex_);
    leftovers.swap(leftovers_);
  }
  // Copying a large write's log into the file takes a while (some 0.4 s
  // after an import of 100,000 persons): done first without the lock, so
  // that the reads after the write need not wait for it, and the log is
  // then emptied under the lock at little cost.
  backfill_log_aside();
  whole_tree_reads_.wait_for_quiet(TIDY_QUIET, TIDY_PATIENCE);
  leftovers.clear();
  try {
    MutexLock guard(mutex_);
    bound_write_ahead_log(connection_);
    if (connection_.is_open()) connection_.execute_script("PRAGMA shrink_memory");
  } catch (...) {
    // Only a connection closed meanwhile refuses; it holds nothing more.
  }
  // After a small write (an import of a few thousand persons) the next one
  // finds its memory still in place.
  release_freed_memory_past(FREED_MEMORY_KEPT);
}

void ProfileDatabase::backfill_log_aside() noexcept {
  if (connection_file_.empty()) return;
  std::error_code error;
  const auto log = std::filesystem::file_size(connection_file_.native() + "-wal", error);
  if (error || log <= static_cast<std::uintmax_t>(WRITE_AHEAD_LOG_LIMIT_BYTES)) return;
  {
    std::lock_guard readers(readers_mutex_);
    if (readers_closed_) return;
    ++readers_in_use_;
  }
  try {
    Connection writer(connection_file_);
    // A connection knows the file is in write-ahead mode once it has read it.
    writer.query_one("SELECT 1 FROM sqlite_schema LIMIT 1");
    backfill_write_ahead_log(writer);
    writer.close();
  } catch (const std::exception&) {
    // The database's own connection copies the log when it bounds it.
  }
  give_back_reader(nullptr);
}

void ProfileDatabase::backup_to(const std::filesystem::path& path) {
  MutexLock guard(mutex_);
  // A plain connection: the copy needs no pragma and no SQL function. Its
  // destructor closes it on every path.
  Connection target(path);
  connection_.backup_to(target);
  target.close();
}

void ProfileDatabase::run_in_one_state(const std::function<void()>& work) {
  MutexLock guard(mutex_);
  const bool snapshot = !connection_.in_transaction();
  if (snapshot) connection_.execute_script("BEGIN");
  try {
    work();
    if (snapshot) connection_.commit();
  } catch (...) {
    if (snapshot) {
      try {
        connection_.rollback();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    throw;
  }
}

ProfileDatabase::Erased ProfileDatabase::compute_cached(const Slot& slot, const std::function<Erased()>& compute) {
  const std::int64_t writes = write_count_;
  Erased value;
  {
    CountGuard depth(cache_depth_);
    value = compute();
  }
  // A computation that wrote has seen a state that no longer holds.
  if (write_count_ == writes) cache_[slot] = value;
  return value;
}

ProfileDatabase::Erased ProfileDatabase::cached_value(const Slot& slot, const std::function<Erased()>& compute) {
  MutexLock guard(mutex_);
  if (cache_depth_ > 0) {
    // A nested computation reads the state that the outermost one fixed; it
    // must not look at the data version again.
    if (auto found = cache_.find(slot); found != cache_.end()) return found->second;
    return compute_cached(slot, compute);
  }
  // Every read of the outermost computation, nested values included, runs in
  // one read transaction: under the write-ahead journal that is one snapshot
  // of the file, so a commit by another connection meanwhile cannot mix two
  // states of the tree. Inside a write scope the scope's transaction serves.
  const bool snapshot = !connection_.in_transaction();
  if (snapshot) connection_.execute_script("BEGIN");
  try {
    const Version current = version();  // also starts the snapshot
    if (current != cache_version_) {
      cache_.clear();
      cache_version_ = current;
    }
    Erased value;
    if (auto found = cache_.find(slot); found != cache_.end()) {
      value = found->second;
    } else {
      value = compute_cached(slot, compute);
      if (version() != current) cache_.erase(slot);
    }
    if (snapshot) connection_.commit();
    return value;
  } catch (...) {
    if (snapshot) {
      try {
        connection_.rollback();
      } catch (...) {
        // The computation's error is the one to report.
      }
    }
    throw;
  }
}

}  // namespace arborel::storage
