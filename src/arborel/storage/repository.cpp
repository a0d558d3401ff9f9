// The core of FamilyRepository: lock, transaction scope, write count and the
// cache of values derived from the whole tree.
#include "arborel/storage/repository.hpp"

#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"

namespace arborel::storage {

namespace {

// Counts one write when it goes out of scope, on every path.
struct WriteCounter {
  std::int64_t& count;
  ~WriteCounter() { ++count; }
};

// Marks a cached computation as running for as long as it lives.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& value) : depth(value) { ++depth; }
  ~DepthGuard() { --depth; }
};

// Marks a write scope as running for as long as it lives.
struct WritingGuard {
  int& writing;
  explicit WritingGuard(int& value) : writing(value) { ++writing; }
  ~WritingGuard() { --writing; }
};

constexpr std::string_view SAVEPOINT = "write_scope";

}  // namespace

FamilyRepository::FamilyRepository(Connection connection) : connection_(std::move(connection)) {}

FamilyRepository::~FamilyRepository() = default;

void FamilyRepository::close() {
  std::lock_guard guard(lock_);
  connection_.close();
}

void FamilyRepository::run_transaction(const std::function<void(Connection&)>& block) {
  std::lock_guard guard(lock_);
  WriteCounter counter{write_count_};
  const bool outermost = !connection_.in_transaction();
  bool begun = false;
  try {
    connection_.execute_script(outermost ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + std::string(SAVEPOINT));
    begun = true;
    {
      WritingGuard writing(writing_);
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

void FamilyRepository::durably_together(const std::function<void()>& work) {
  std::lock_guard guard(lock_);
  if (connection_.in_transaction()) return work();
  WriteCounter counter{write_count_};
  connection_.execute_script("BEGIN IMMEDIATE");
  try {
    WritingGuard writing(writing_);
    work();
  } catch (...) {
    // The writes that succeeded stay, as they would have outside this
    // scope; only a crash is to leave none.
    if (connection_.in_transaction()) connection_.commit();
    throw;
  }
  connection_.commit();
}

FamilyRepository::Version FamilyRepository::version() {
  auto row = connection_.query_one("PRAGMA data_version");
  return {write_count_, integer((*row)[0])};
}

std::shared_ptr<LiveState> FamilyRepository::synced_live() {
  const Version current = version();
  if (live_ && live_version_ == current) return live_;
  std::int64_t last = -1;  // no log: every change of the file loads the tree again
  try {
    last = last_change(connection_);
  } catch (const SqliteError&) {
    // A file opened without open_database's schema.
  }
  if (writing_ > 0 && connection_.in_transaction()) {
    // The scope's own rows may still be rolled back: they never reach the
    // kept state, and a state that must show them serves this scope only.
    if (live_ && last >= 0 && last == live_sequence_) return live_;
    return LiveState::load(connection_);
  }
  const std::int64_t schema = integer((*connection_.query_one("PRAGMA schema_version"))[0]);
  if (live_ && last >= 0 && schema == live_schema_ && last >= live_sequence_) {
    if (last == live_sequence_) {
      live_version_ = current;
      return live_;
    }
    if (auto changes = changes_since(connection_, live_sequence_, MOST_CHANGES_APPLIED)) {
      try {
        live_->apply(connection_, changes->changes);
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
  live_ = LiveState::load(connection_);
  live_sequence_ = last;
  live_schema_ = schema;
  live_version_ = current;
  return live_;
}

void FamilyRepository::read_live(const std::function<void(LiveState&)>& read) {
  // One read transaction: the state synced and what is read from it belong
  // to one state of the file.
  run_in_one_state([&] { read(*synced_live()); });
}

void FamilyRepository::run_in_one_state(const std::function<void()>& work) {
  std::lock_guard guard(lock_);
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

std::any FamilyRepository::compute_cached(const std::string& name, const std::function<std::any()>& compute) {
  const std::int64_t writes = write_count_;
  std::any value;
  {
    DepthGuard depth(cache_depth_);
    value = compute();
  }
  // A computation that wrote has seen a state that no longer holds.
  if (write_count_ == writes) cache_[name] = value;
  return value;
}

std::any FamilyRepository::cached_value(const std::string& name, const std::function<std::any()>& compute) {
  std::lock_guard guard(lock_);
  if (cache_depth_ > 0) {
    // A nested computation reads the state that the outermost one fixed; it
    // must not look at the data version again.
    if (auto found = cache_.find(name); found != cache_.end()) return found->second;
    return compute_cached(name, compute);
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
    std::any value;
    if (auto found = cache_.find(name); found != cache_.end()) {
      value = found->second;
    } else {
      value = compute_cached(name, compute);
      if (version() != current) cache_.erase(name);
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
