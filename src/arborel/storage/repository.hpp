// Persistence of the family graph in SQLite: FamilyRepository stores and loads
// one profile's tree through one connection.
//
// Thread safety: one repository serves every worker thread of its profile.
// Its connection, write count and cache are guarded by one re-entrant lock
// (`lock_`); every public operation may be called from any thread. Values
// handed out by `cached` are shared and read only.
//
// Rules every operation keeps (implementation files repository_*.cpp):
// - a read takes `lock_` while its statements run and their rows are fetched;
//   records may be built from the rows after the lock is released;
// - a write runs inside one `transaction` scope and uses the connection that
//   the scope hands it; private write steps take that connection as argument
//   and neither lock nor commit;
// - a write that checks stored data first takes `lock_`, checks, then opens
//   its scope while still holding it.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The key of the tree setting that names the root person.
inline constexpr std::string_view ROOT_SETTING = "root_person";

// What deleting a set of persons removes with them (filled by the removal
// summary of the records store). Immutable value.
struct RemovalSummary {
  std::int64_t persons = 0;           // given identifiers that are stored persons
  std::int64_t handmade_persons = 0;  // of those, persons of provenance "user"
  std::int64_t photos = 0;            // of those, persons with a photo file name
  std::int64_t parent_links = 0;      // links whose parent or child is among them
  std::int64_t unions = 0;            // unions whose first or second partner is among them
  std::int64_t events = 0;            // events of those persons
  std::int64_t documents = 0;         // documents of those persons
  bool root_removed = false;          // whether the root person is among them

  friend bool operator==(const RemovalSummary&, const RemovalSummary&) = default;
};

// The storage of one profile over one SQLite connection.
class FamilyRepository {
 public:
  // The state of the database as the cache sees it: (write count of this
  // repository, SQLite's data version of the file).
  using Version = std::pair<std::int64_t, std::int64_t>;

  // Takes ownership of a connection returned by open_database. Runs no
  // statement.
  explicit FamilyRepository(Connection connection);
  FamilyRepository(const FamilyRepository&) = delete;
  FamilyRepository& operator=(const FamilyRepository&) = delete;

  // Waits for the running operation of any other thread, then closes the
  // connection without committing. No operation may follow (they would fail
  // with SqliteError).
  void close();

  // The value named `name` for the current state of the database: `compute`
  // (no arguments, returning the value) runs at most once per state, and its
  // result is shared with every caller until the next write by this
  // repository or a commit by another connection to the file. `name` must be
  // unique for what `compute` returns. Holds the lock while computing, so
  // other threads wait; a computation may ask for other cached values, and
  // sees the tree in the one state that the outermost call recorded.
  // An error of `compute` reaches the caller and nothing is stored.
  template <typename Compute>
  auto cached(const std::string& name, Compute&& compute) -> std::shared_ptr<const std::invoke_result_t<Compute&>>;

 private:
  friend struct RepositoryInternals;  // white-box access for the tests

  // The transaction scope of every write: takes the lock, hands the
  // connection to `block`, commits when it returns, rolls back when it
  // throws (the same error goes on; an error of the rollback replaces it),
  // and in every case counts one write. The outermost scope begins
  // IMMEDIATE, so that what the block reads cannot be changed by another
  // connection before it writes; a scope opened inside another becomes a
  // savepoint of it. Returns what `block` returns.
  template <typename Block>
  auto transaction(Block&& block) -> std::invoke_result_t<Block&, Connection&>;
  void run_transaction(const std::function<void(Connection&)>& block);

  // (write count, data version). The caller holds the lock.
  Version version();

  std::any cached_value(const std::string& name, const std::function<std::any()>& compute);
  std::any compute_cached(const std::string& name, const std::function<std::any()>& compute);

  Connection connection_;
  std::recursive_mutex lock_;
  std::int64_t write_count_ = 0;
  std::unordered_map<std::string, std::any> cache_;
  std::optional<Version> cache_version_;
  // How many cached computations are running on the thread holding the lock;
  // nested ones use the state recorded by the outermost.
  int cache_depth_ = 0;
};

template <typename Compute>
auto FamilyRepository::cached(const std::string& name, Compute&& compute)
    -> std::shared_ptr<const std::invoke_result_t<Compute&>> {
  using Value = std::invoke_result_t<Compute&>;
  std::any stored = cached_value(name, [&]() -> std::any { return std::make_shared<const Value>(compute()); });
  return std::any_cast<std::shared_ptr<const Value>>(stored);
}

template <typename Block>
auto FamilyRepository::transaction(Block&& block) -> std::invoke_result_t<Block&, Connection&> {
  using Result = std::invoke_result_t<Block&, Connection&>;
  if constexpr (std::is_void_v<Result>) {
    run_transaction([&](Connection& connection) { block(connection); });
  } else {
    std::optional<Result> result;
    run_transaction([&](Connection& connection) { result.emplace(block(connection)); });
    return std::move(*result);
  }
}

}  // namespace arborel::storage
