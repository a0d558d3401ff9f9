// The core of FamilyRepository: lock, transaction scope, write count and the
// cache of values derived from the whole tree.
#include "arborel/storage/repository.hpp"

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

constexpr std::string_view SAVEPOINT = "write_scope";

}  // namespace

FamilyRepository::FamilyRepository(Connection connection) : connection_(std::move(connection)) {}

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
    block(connection_);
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
