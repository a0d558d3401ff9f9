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
  try {
    check();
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

}  // namespace arborel::storage
