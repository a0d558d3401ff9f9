// The database of one profile: its SQLite connection, the lock every
// operation on it takes, write scopes, the file's version and the cache of
// values derived from the whole tree. The record stores and the live state
// work over it; they hold no connection or lock of their own.
//
// Thread safety: one object serves every worker thread of its profile. The
// connection, write count and cache are guarded by one re-entrant lock
// (`mutex()`); every public operation may be called from any thread, and
// code holding the lock may call them again. Values handed out by `cached`
// are shared and read only.
//
// Rules every user keeps:
// - a read holds the lock while its statements run and their rows are
//   fetched (`query`, or a MutexLock on `mutex()` around `connection()`);
//   records may be built from the rows after the lock is released;
// - a write runs inside one `transaction` scope and uses the connection that
//   the scope hands it; private write steps take that connection as argument
//   and neither lock nor commit;
// - a write that checks stored data first goes through `checked_write`;
// - a read that may run inside a read scope (below) reaches the file through
//   `read` (or `query`), never through `connection()`.
//
// Read scopes: a page built from many reads can run them on a read-only
// connection of its own, in one read transaction, without the lock (writes
// and other readers go on meanwhile). `begin_read_scope` hands out such a
// connection and binds it to the calling thread until the scope ends: every
// `read` and `query` of that thread on this database then runs on it, all in
// the one state of the file its transaction saw first. Code that must see
// that state and reads otherwise (the live state) checks `read_scope()`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "arborel/base/foreground_gate.hpp"
#include "arborel/base/thread_annotations.hpp"
#include "arborel/storage/background_work.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The name of a value kept in a profile's cache, with the type of that
// value: two keys of one name and different types name different values, so
// a reader always gets back the type it asks for. Names of one type must
// tell apart every value computed differently (a base URL that changes the
// value is part of the name).
template <typename T>
class CacheKey {
 public:
  explicit CacheKey(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class LiveState;

class ProfileDatabase {
 public:
  class ReadScope;

  // The state of the database as the cache sees it: (write count of this
  // object, SQLite's data version of the file). Equal versions mean the same
  // rows, whoever wrote them.
  using Version = std::pair<std::int64_t, std::int64_t>;

  // Takes ownership of a connection returned by open_database. Runs no
  // statement.
  explicit ProfileDatabase(Connection connection);
  // A tidy waiting for whole-tree reads goes on at once.
  ~ProfileDatabase();
  ProfileDatabase(const ProfileDatabase&) = delete;
  ProfileDatabase& operator=(const ProfileDatabase&) = delete;

  // Waits for the running operation of any other thread, then closes the
  // connection without committing. No operation may follow (they would fail
  // with SqliteError).
  void close() EXCLUDES(mutex_);

  // Marks the calling thread, from its making until `done` (or its end), as
  // a page's read about to take the lock: the next group of writes waits
  // for such reads to have it before it takes the lock itself (a short
  // while at most), so that a read waits for one holder at most rather than
  // behind the writes.
  class ReaderFirst {
   public:
    explicit ReaderFirst(ProfileDatabase& database) : database_(&database) {
      database.readers_first_.fetch_add(1, std::memory_order_relaxed);
    }
    ~ReaderFirst() { done(); }
    ReaderFirst(const ReaderFirst&) = delete;
    ReaderFirst& operator=(const ReaderFirst&) = delete;
    void done() {
      if (database_ != nullptr) database_->readers_first_.fetch_sub(1, std::memory_order_relaxed);
      database_ = nullptr;
    }

   private:
    ProfileDatabase* database_;
  };

  // The lock of every operation on this database.
  RecursiveMutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }

  // The connection, for statements run while holding `mutex()`.
  Connection& connection() REQUIRES(mutex_) { return connection_; }

  // Runs one query and fetches every row under the lock, which is released
  // on return, or on the calling thread's read scope without the lock.
  // Throws what Connection::query throws.
  std::vector<Row> query(std::string_view sql, std::span<const SqlValue> parameters = {});

  // Runs `read` (taking a Connection&, reading only) on the connection of
  // the calling thread's read scope, without the lock, or else on the
  // database's own connection under the lock. Returns what `read` returns;
  // its errors pass on.
  template <typename Read>
  auto read(Read&& read) -> std::invoke_result_t<Read&, Connection&>;

  // Opens a read scope for the calling thread, which neither writes nor
  // reads in a transaction of its own (the lock is not needed): a read-only
  // connection of the file, its read transaction begun but no state read
  // yet. Null when the database cannot give one (held in memory, closed,
  // the file unreadable). The scope belongs to the calling thread and ends
  // with the returned object, on that thread.
  std::unique_ptr<ReadScope> begin_read_scope();

  // The calling thread's read scope on this database, or null.
  ReadScope* read_scope() const;

  // Up to `count` read-only connections of the file for work spread over
  // threads, each in a read transaction that has already read the state
  // that the lock's holder sees: the same state for all, since no write runs
  // while the lock is held. Unlike a read scope they belong to no thread:
  // each serves one thread at a time, without the lock. None when the
  // database cannot give them (held in memory, closed) or the calling
  // thread is writing (they would not see its writes).
  class StateReaders;
  StateReaders begin_state_readers(std::size_t count) REQUIRES(mutex_);

  // Runs `work` (no arguments) while holding the lock, so that no operation
  // of another thread runs in between; `work` may call this database and
  // whatever works over it. Returns what `work` returns; its errors pass
  // through.
  template <typename Work>
  auto exclusively(Work&& work) -> std::invoke_result_t<Work&> {
    MutexLock guard(mutex_);
    return work();
  }

  // Runs `work` (no arguments) in one hold of the lock and one read
  // transaction, and returns what it returns: every read inside sees one
  // state of the file, whatever another connection commits meanwhile.
  // Inside an open transaction, runs in it. Errors of `work` pass on.
  template <typename Work>
  auto in_one_state(Work&& work) -> std::invoke_result_t<Work&>;

  // The transaction scope of every write: takes the lock, hands the
  // connection to `block`, commits when it returns, rolls back when it
  // throws (the same error goes on; an error of the rollback replaces it),
  // and in every case counts one write. The outermost scope begins
  // IMMEDIATE, so that what the block reads cannot be changed by another
  // connection before it writes; a scope opened inside another becomes a
  // savepoint of it. Returns what `block` returns.
  template <typename Block>
  auto transaction(Block&& block) -> std::invoke_result_t<Block&, Connection&>;

  // Runs `work` in one hold of the lock and one transaction: each write
  // inside keeps its own all-or-nothing scope, and all of them reach the
  // file together when `work` ends, whether it returns or throws (what it
  // wrote before an error stays written). A process that dies meanwhile
  // leaves none of them. Inside an open scope, runs `work` in that scope. An
  // error of the final commit passes on.
  void durably_together(const std::function<void()>& work);

  // durably_together while also holding the locks of `others` (databases
  // whose trees `work` reads, so that no write of this server changes them
  // meanwhile). Every lock, this one's included, is taken in one order (the
  // objects' addresses): two such calls that each read the other's tree
  // never wait on each other. `others` may name this database.
  void durably_together_holding(std::vector<ProfileDatabase*> others, const std::function<void()>& work);

  // A write that checks stored data first, in one hold of the lock and one
  // transaction: begins the IMMEDIATE transaction, runs `check` (reads; a
  // refusal here rolls back and counts no write), then runs `write` as a
  // transaction scope and commits. No other connection can commit between
  // the check and the write. Inside an open scope, both run in that scope.
  void checked_write(const std::function<void()>& check, const std::function<void(Connection&)>& write);

  // True while checked_write runs its check in the transaction it began
  // itself or in that of its group: the file then holds the committed state
  // and the rows of the writes grouped before it, which commit with it or
  // not at all (then undone_groups() moves).
  bool checking_committed_state() const REQUIRES(mutex_) { return checking_committed_state_; }

  // Whether a write scope of the thread holding the lock is open: its rows
  // may yet be rolled back.
  bool writing() const REQUIRES(mutex_) { return writing_ > 0; }

  // How many outermost writes hold or wait for the write turn (below).
  std::size_t writes_in_line();

  // How many times a transaction was undone after a read inside it had
  // seen the rows that earlier writes of the same transaction wrote (a
  // group of writes whose commit failed, below). A value kept from such a
  // read holds rows that never reached the file: its keeper drops it when
  // this number moved.
  std::uint64_t undone_groups() const REQUIRES(mutex_) { return undone_groups_; }

  // The current version. The caller holds the lock (and a transaction, for
  // the version to stay what it says).
  Version version() REQUIRES(mutex_);

  // Brings the write-ahead log back within its bound (write_ahead_log.hpp),
  // then gives back the allocator's freed memory (once past FREED_MEMORY_KEPT,
  // base/allocator.hpp) and the pages of SQLite's
  // cache that no statement uses (a large write fills the cache to its
  // bound, and reads through the mapped file never empty it again), on a thread of this database's own (started at the
  // first call), so the caller goes on at once. A large log is first copied into the file on a connection of its own,
  // without the lock, so that reads go on meanwhile; the log is emptied and the memory given back once no whole-tree
  // read (whole_tree_read) runs, or after a few seconds. Calls made before a tidy begins share it. The
  // future is ready once a tidy begun after the call has ended. A closed connection has nothing to tidy; no error comes
  // out.
  std::shared_future<void> tidy_in_background();

  // Held by a read of the whole tree (an export) for its whole run: the
  // tidy's release of memory waits until none is held. Freeing what a large
  // write left and handing pages back to the system hold the allocator's
  // locks, which such a read takes at every record, and leave the pages it
  // would have reused out of memory.
  ForegroundGate::Pass whole_tree_read() { return whole_tree_reads_.pass(); }

  // Lets `leftovers` go on the tidy's thread, before it gives freed memory
  // back, rather than on the caller's: what a large write leaves behind
  // takes a while to free, after the caller's answer. Asks for a tidy. The
  // leftovers must need nothing of this database, and no lock.
  void release_in_background(std::shared_ptr<const void> leftovers);

  // Writes a complete, consistent copy of the database into the file at
  // `path` (created when missing, its former content replaced) while the
  // tree stays in use, in one hold of the lock. Throws SqliteError or a file
  // system error; a partly written file stays.
  void backup_to(const std::filesystem::path& path);

  // The value of `key` for the current state of the database: `compute` (no
  // arguments, returning a T) runs at most once per state, and its result is
  // shared with every caller until the next write through this object or a
  // commit by another connection to the file. Holds the lock while
  // computing, so other threads wait; a computation may ask for other cached
  // values, and sees the tree in the one state that the outermost call
  // recorded. An error of `compute` reaches the caller and nothing is
  // stored.
  template <typename T, typename Compute>
  std::shared_ptr<const T> cached(const CacheKey<T>& key, Compute&& compute);

 private:
  using Erased = std::shared_ptr<const void>;
  using Slot = std::pair<std::type_index, std::string>;

  friend class ReadScope;
  // A read-only connection of the pool, opened when none is idle.
  std::unique_ptr<Connection> take_reader();
  void give_back_reader(std::unique_ptr<Connection> reader);
  void run_transaction(const std::function<void(Connection&)>& block);
  void run_in_one_state(const std::function<void()>& work);
  Erased cached_value(const Slot& slot, const std::function<Erased()>& compute);
  Erased compute_cached(const Slot& slot, const std::function<Erased()>& compute) REQUIRES(mutex_);
  // BEGIN IMMEDIATE on the connection, which is in no transaction. A
  // caller holding `mutex_` once holds the write turn (below): it waits for
  // another connection's write lock with `mutex_` let go between its tries,
  // as long as the busy timeout. A caller holding it more than once waits
  // holding it. Throws DatabaseBusy past the busy timeout.
  void begin_writing() REQUIRES(mutex_);
  // Runs the check of a checked write with checking_committed_state() true.
  void check_committed_state(const std::function<void()>& check) REQUIRES(mutex_);

  // The turn of one outermost write of this object, taken before `mutex_`:
  // writes wait for the file's write lock one at a time, in the order they
  // asked, without `mutex_`. A thread that already holds `mutex_` takes no
  // turn (it could wait for a turn whose holder waits for `mutex_`); it
  // waits for the file's lock holding `mutex_`, which keeps every turn
  // holder out meanwhile.
  //
  // Group commit: a transaction scope or a checked write asked from outside
  // the lock joins the line as a unit the turn's holder may run for it. The
  // holder of the turn runs its own unit and then the units waiting first in
  // line, one after the other in one transaction (each in a savepoint of its
  // own: a failed one leaves the others), and commits them together: one
  // sync of the log for all. Each asker wakes once the commit is done, with
  // its own error or the commit's. The group ends at the first waiter that
  // is not such a unit, or at MOST_WRITES_GROUPED.
  class WriteTurn {
   public:
    explicit WriteTurn(ProfileDatabase& database);
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

   private:
    ProfileDatabase* database_ = nullptr;  // null: no turn taken
  };
  struct TurnWaiter {
    std::condition_variable ready;
    bool called = false;  // holds the turn
    // A unit that the turn's holder may run for this waiter in its own
    // transaction, under the lock; null for a write that runs alone.
    const std::function<void()>* unit = nullptr;
    bool done = false;  // run and committed (or refused) by the turn's holder
    std::exception_ptr error;
  };
  // The writes one holder of the turn ran, itself first, and whether their
  // commit is waiting for the log to reach the disk.
  struct Group {
    std::vector<TurnWaiter*> members;
    std::filesystem::path log_to_sync;  // empty: none
  };
  // Runs `unit` as one write in a group (above).
  void write_in_group(const std::function<void()>& unit);
  // Runs the unit of `first`, which holds the turn, and those waiting behind
  // it, in one transaction, and commits it without syncing the log when the
  // file allows (defer_log_sync). Leaves the turn held and the others
  // waiting.
  Group lead_group(TurnWaiter& first);
  // Syncs the log of the group's commit, when it waits for that, then wakes
  // the members after the first, each with its own error or the sync's.
  void end_group(Group& group);
  // Lets the commits of this connection leave the log unsynced, for the
  // caller to sync it itself after the lock is let go; false, changing
  // nothing, when the database is not a file in the write-ahead journal.
  // restore_log_sync brings the connection's level back.
  bool defer_log_sync() REQUIRES(mutex_);
  void restore_log_sync() noexcept REQUIRES(mutex_);
  // Hands the turn to the first waiter, or frees it. Takes `turns_mutex_`.
  void pass_turn();

  RecursiveMutex mutex_;
  // The file of the connection (empty when held in memory), for the
  // connections of read scopes.
  const std::filesystem::path connection_file_;
  Connection connection_ GUARDED_BY(mutex_);
  std::int64_t write_count_ GUARDED_BY(mutex_) = 0;
  // How many write scopes run on the thread holding the lock.
  int writing_ GUARDED_BY(mutex_) = 0;
  bool checking_committed_state_ GUARDED_BY(mutex_) = false;
  std::uint64_t undone_groups_ GUARDED_BY(mutex_) = 0;
  // The connection's sync level (PRAGMA synchronous) and its log's file
  // when that can be synced apart from the commit (else empty), learned by
  // the first group.
  std::optional<int> log_sync_level_ GUARDED_BY(mutex_);
  std::filesystem::path log_file_ GUARDED_BY(mutex_);
  std::map<Slot, Erased> cache_ GUARDED_BY(mutex_);
  std::optional<Version> cache_version_ GUARDED_BY(mutex_);
  // How many cached computations are running on the thread holding the lock;
  // nested ones use the state recorded by the outermost.
  int cache_depth_ GUARDED_BY(mutex_) = 0;

  // The read-only connections of read scopes: idle ones kept for the next
  // scope, and how many scopes run. `close` waits for the running ones.
  // Guarded by readers_mutex_, taken after `mutex_` when both are held.
  std::mutex readers_mutex_;
  std::condition_variable readers_done_;
  std::vector<std::unique_ptr<Connection>> idle_readers_;
  int readers_in_use_ = 0;
  bool readers_closed_ = false;
  // The write turn: whether a write holds it, and the writes waiting for
  // it, first come first. Guarded by turns_mutex_, never held while waiting
  // for `mutex_`.
  std::mutex turns_mutex_;
  bool turn_taken_ = false;
  std::size_t turns_in_line_ = 0;
  std::deque<TurnWaiter*> turn_queue_;

  // How many reads are about to take `mutex_` (ReaderFirst), which the
  // next group of writes lets go first. A hint, read without any lock.
  std::atomic<int> readers_first_{0};

  // What the next tidy lets go first (release_in_background).
  std::mutex leftovers_mutex_;
  std::vector<std::shared_ptr<const void>> leftovers_;
  // The whole-tree reads running, which the tidy's release of memory waits
  // for; opened by `close`.
  ForegroundGate whole_tree_reads_;
  // Last: its thread ends before the connection and the lock go.
  BackgroundWork tidy_{[this] { tidy(); }};

  void tidy() noexcept;
  // The log's committed pages copied into the file on a write connection of
  // its own, without the lock (backfill_write_ahead_log), when the log is
  // past its bound; counted as a reader, so that `close` waits for it.
  void backfill_log_aside() noexcept;
};

// One read transaction on a read-only connection of its own, bound to the
// thread that opened it (ProfileDatabase::begin_read_scope). Ending it rolls
// the transaction back and gives the connection back to the pool.
class ProfileDatabase::ReadScope {
 public:
  ReadScope(ProfileDatabase& database, std::unique_ptr<Connection> reader);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

  Connection& connection() { return *reader_; }

  // Ends the read transaction and begins another, whose state is fixed by
  // its first read: a scope that read a state older than the one wanted.
  void begin_again();

  // What the live state recorded of the scope's state: the last change of
  // the log and the schema version its transaction saw, and a state loaded
  // for the scope alone when the shared one moved past it.
  std::int64_t sequence = -1;
  std::int64_t schema = 0;
  std::shared_ptr<LiveState> own_state;

 private:
  friend class ProfileDatabase;
  ProfileDatabase& database_;
  std::unique_ptr<Connection> reader_;
  ReadScope* outer_;  // the scope the thread had bound before, if any
};

// Read-only connections in one state (ProfileDatabase::begin_state_readers).
// Ending the object ends their transactions and gives the connections back
// to the pool; `close` waits for that.
class ProfileDatabase::StateReaders {
 public:
  StateReaders() = default;
  StateReaders(StateReaders&& other) noexcept = default;
  StateReaders& operator=(StateReaders&& other) noexcept;
  StateReaders(const StateReaders&) = delete;
  StateReaders& operator=(const StateReaders&) = delete;
  ~StateReaders();

  std::size_t size() const { return readers_.size(); }
  Connection& operator[](std::size_t index) { return *readers_[index]; }

 private:
  friend class ProfileDatabase;
  void end() noexcept;

  ProfileDatabase* database_ = nullptr;
  std::vector<std::unique_ptr<Connection>> readers_;
};

template <typename Work>
auto ProfileDatabase::in_one_state(Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    run_in_one_state(work);
  } else {
    std::optional<Result> result;
    run_in_one_state([&] { result.emplace(work()); });
    return std::move(*result);
  }
}

template <typename Block>
auto ProfileDatabase::transaction(Block&& block) -> std::invoke_result_t<Block&, Connection&> {
  using Result = std::invoke_result_t<Block&, Connection&>;
  if constexpr (std::is_void_v<Result>) {
    run_transaction([&](Connection& connection) { block(connection); });
  } else {
    std::optional<Result> result;
    run_transaction([&](Connection& connection) { result.emplace(block(connection)); });
    return std::move(*result);
  }
}

template <typename Read>
auto ProfileDatabase::read(Read&& read) -> std::invoke_result_t<Read&, Connection&> {
  if (ReadScope* scope = read_scope()) return read(scope->connection());
  MutexLock guard(mutex_);
  return read(connection_);
}

template <typename T, typename Compute>
std::shared_ptr<const T> ProfileDatabase::cached(const CacheKey<T>& key, Compute&& compute) {
  static_assert(std::is_convertible_v<std::invoke_result_t<Compute&>, T>, "compute must give the key's type");
  Erased stored =
      cached_value(Slot(typeid(T), key.name()), [&]() -> Erased { return std::make_shared<const T>(compute()); });
  return std::static_pointer_cast<const T>(stored);
}

}  // namespace arborel::storage
