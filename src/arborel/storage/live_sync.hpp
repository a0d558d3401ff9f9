// The live state of one profile kept at the state of its file: brought up to
// date from the change log when the file's version moved, loaded whole when
// the log cannot tell (LiveState holds the values and their contract).
//
// A large tree takes seconds to load: `load_in_background` loads it on a
// thread of its own over a connection of its own, without the database's
// lock, while the database answers what it can; the first read that needs
// the state waits for that load and brings it to the file's state from the
// change log, as it would a kept state. The names of the persons load first,
// on a connection of their own, and answer the name search meanwhile; the
// state's load starts once they are in.
//
// A read scope of the database (ProfileDatabase::ReadScope) reads one state
// of the file without the lock: `open_read_scope` brings the live state to
// that state when the scope opens, and `with_live` inside the scope serves
// the state as it was then (the shared one while no other thread moved it,
// else one loaded for the scope alone).
//
// Thread safety: works over its ProfileDatabase; its fields are guarded by
// the database's lock, which every operation takes. The background load
// touches none of them; the destructor stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "arborel/base/thread_annotations.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class LiveState;
struct NameIndex;

class LiveSync {
 public:
  explicit LiveSync(ProfileDatabase& database) : database_(database) {}
  LiveSync(const LiveSync&) = delete;
  LiveSync& operator=(const LiveSync&) = delete;
  ~LiveSync();

  // Unless a live state is loaded (at the file's state or behind it), makes
  // sure one is loading in the background, and returns whether one is: a
  // database held in memory is never loaded so. A load that fails is
  // dropped: the next read loads again and reports the error.
  bool loading_in_background();

  // While the live state loads in the background: the name index of the
  // file, when it is loaded (on a thread and connection of its own, started
  // with the load) and the file is still in the state it was read from.
  // Null otherwise: the caller then asks the database. An index still
  // loading is waited for, without the lock, up to `wait` (not at all when
  // the calling thread holds the lock): it comes in sooner than a search of
  // the whole table would end.
  std::shared_ptr<const NameIndex> name_index_while_loading(
      std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  // Interrupts a load running in the background and waits for it to end,
  // its connection closed: called before the database closes, so that the
  // database's own connection is the last one on the file.
  void stop_background_load();

  // Runs `read` on the live state at the file's current state, in one hold
  // of the lock and one read transaction (the caller's when one is open:
  // the database's own, or the thread's read scope; else a scope opened for
  // this read alone, or the database's connection where none opens), and
  // returns what it returns. Inside a write scope that has written, the
  // state shows the scope's rows but is not kept. Throws what loading a
  // stored row throws (DomainError, InvalidValue) and what `read` throws.
  template <typename Read>
  auto with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&>;

  // Opens a read scope of the database for the calling thread (see
  // ProfileDatabase::begin_read_scope), brings the live state to the scope's
  // state and runs `prepare` (which may call with_live) in the same hold of
  // the lock, before any other thread can move the state on. The scope's
  // state is read before the lock is taken; the lock is then held for
  // `prepare` alone when the live state stands there already, else the
  // scope begins again at the file's current state. Null, with
  // nothing run, when no scope can open: the thread already holds the lock
  // or a transaction, no change log, a state still loading in the
  // background, a row that breaks a rule. Errors of `prepare` pass on.
  std::unique_ptr<ProfileDatabase::ReadScope> open_read_scope(const std::function<void()>& prepare);

 private:
  // The scope's transaction begun again under the lock and the live state
  // brought to its state: the scope's sequence and schema recorded.
  void sync_to_scope(ProfileDatabase::ReadScope& scope) REQUIRES(database_.mutex());
  // Runs `read` on the state of the calling thread's `scope`.
  void read_in_scope(ProfileDatabase::ReadScope& scope, const std::function<void(LiveState&)>& read);
  void read_live(const std::function<void(LiveState&)>& read);
  // The live state brought to the state of the file. The caller holds the
  // lock and one transaction.
  std::shared_ptr<LiveState> synced() REQUIRES(database_.mutex());
  // A state loaded from one state of the file, with the log's last change
  // and the schema version of that state.
  struct Loaded {
    std::shared_ptr<LiveState> state;
    std::int64_t sequence = -1;
    std::int64_t schema = 0;
  };
  static Loaded load_from(Connection& connection);
  // Drops the kept state when a transaction was undone after the state
  // took in rows it had written (ProfileDatabase::undone_groups).
  void forget_undone() REQUIRES(database_.mutex());
  // Interrupts the name index's load, if running, and drops the index.
  void stop_name_index() REQUIRES(database_.mutex());
  // Waits for the background load, if any, and keeps what it loaded when no
  // state is kept.
  void take_background_load() REQUIRES(database_.mutex());

  ProfileDatabase& database_;
  std::shared_ptr<LiveState> live_ GUARDED_BY(database_.mutex());
  // Whether live_ holds a state, readable without the lock.
  std::atomic<bool> has_live_{false};
  // The version live_ was last brought to.
  std::optional<ProfileDatabase::Version> live_version_ GUARDED_BY(database_.mutex());
  // The last change of the log that live_ holds.
  std::int64_t live_sequence_ GUARDED_BY(database_.mutex()) = 0;
  // The database's count of undone groups when live_ was last checked.
  std::uint64_t undone_seen_ GUARDED_BY(database_.mutex()) = 0;
  // The schema version live_ was loaded under.
  std::int64_t live_schema_ GUARDED_BY(database_.mutex()) = 0;
  // The load running in the background (invalid when none; empty when it
  // failed) and its connection.
  std::shared_ptr<Connection> background_connection_ GUARDED_BY(database_.mutex());
  std::future<std::optional<Loaded>> background_ GUARDED_BY(database_.mutex());
  // Set when the load is stopped before it began to read.
  std::shared_ptr<std::atomic<bool>> background_stopped_ GUARDED_BY(database_.mutex());
  // The name index loaded beside it (invalid when none; null when it
  // failed), its connection, and the index once taken.
  std::shared_ptr<Connection> names_connection_ GUARDED_BY(database_.mutex());
  std::shared_future<std::shared_ptr<const NameIndex>> names_ GUARDED_BY(database_.mutex());
  std::shared_ptr<const NameIndex> name_index_ GUARDED_BY(database_.mutex());
};

template <typename Read>
auto LiveSync::with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&> {
  using Result = std::invoke_result_t<Read&, LiveState&>;
  std::optional<Result> result;
  read_live([&](LiveState& state) { result.emplace(read(state)); });
  return std::move(*result);
}

}  // namespace arborel::storage
