#include "arborel/storage/write_ahead_log.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

namespace arborel::storage {

void truncate_write_ahead_log(Connection& connection) noexcept {
  sqlite3* handle = connection.handle();
  if (handle == nullptr || connection.in_transaction()) return;
  // A read-only connection's checkpoint syncs the log and takes the
  // writers' lock, then fails at its first write into the database.
  if (sqlite3_db_readonly(handle, "main") == 1) return;
  // A checkpoint that waited for readers would hold up the request that
  // ends here: the log's size limit and the next truncation catch up.
  int waited = 0;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA busy_timeout", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    waited = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_busy_timeout(handle, 0);
  sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(handle, waited);
}

void backfill_write_ahead_log(Connection& connection) noexcept {
  sqlite3* handle = connection.handle();
  if (handle == nullptr || connection.in_transaction() || sqlite3_db_readonly(handle, "main") == 1) return;
  sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void bound_write_ahead_log(Connection& connection, std::int64_t limit_bytes) noexcept {
  sqlite3* handle = connection.handle();
  if (handle == nullptr || connection.in_transaction()) return;
  sqlite3_filename database = sqlite3_db_filename(handle, "main");
  if (database == nullptr || *database == '\0') return;  // in memory
  struct stat facts {};
  if (::stat(sqlite3_filename_wal(database), &facts) != 0) return;
  if (facts.st_size > limit_bytes) truncate_write_ahead_log(connection);
}

namespace {

// SQLite's default: an automatic checkpoint once the log passes 1000 pages.
constexpr int AUTOMATIC_CHECKPOINT_PAGES = 1000;

}  // namespace

DeferredLogBound::DeferredLogBound(Connection& connection) : connection_(connection) {
  if (sqlite3* handle = connection_.handle()) sqlite3_wal_autocheckpoint(handle, 0);
  connection_.defer_log_bound(true);
}

DeferredLogBound::~DeferredLogBound() {
  connection_.defer_log_bound(false);
  if (sqlite3* handle = connection_.handle()) sqlite3_wal_autocheckpoint(handle, AUTOMATIC_CHECKPOINT_PAGES);
}

}  // namespace arborel::storage
