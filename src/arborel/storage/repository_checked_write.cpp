// Writes that check stored data before they write.
#include "arborel/storage/repository.hpp"

namespace arborel::storage {

void FamilyRepository::checked_write(const std::function<void()>& check,
                                     const std::function<void(Connection&)>& write) {
  std::lock_guard guard(lock_);
  if (connection_.in_transaction()) {
    // Called from inside a scope: its transaction already keeps other
    // connections out.
    check();
    transaction(write);
    return;
  }
  // IMMEDIATE takes the write lock before the check reads, so the outside
  // assistant cannot commit between what the check saw and the write.
  connection_.execute_script("BEGIN IMMEDIATE");
  checking_committed_state_ = true;
  try {
    check();
  } catch (...) {
    checking_committed_state_ = false;
    connection_.rollback();
    throw;
  }
  checking_committed_state_ = false;
  try {
    transaction(write);  // a savepoint of the transaction begun above
    connection_.commit();
  } catch (...) {
    connection_.rollback();
    throw;
  }
}

std::shared_ptr<const domain::FamilyGraph> FamilyRepository::graph_for_check() {
  // Under our own IMMEDIATE transaction, before any write, the file holds
  // exactly the committed state: the cached graph serves when its state
  // (write count, data version) is that one, and a graph loaded for a new
  // state is cached for the readers that follow. Inside a caller's scope,
  // rows written but not committed may be part of the tree: load afresh.
  if (checking_committed_state_) return shared_graph();
  return std::make_shared<const domain::FamilyGraph>(load_graph());
}

}  // namespace arborel::storage
