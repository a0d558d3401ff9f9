// The size of a database's write-ahead log ("<database>-wal").
//
// SQLite never shrinks the log on its own: a write rolled back on a full disk
// leaves the log as long as the pages it wrote, and that room stays taken
// (across restarts too) while every other write needs some. So the log is
// emptied after every rollback (Connection::rollback), and brought back when
// a commit or an opening of a profile database (open_database) finds it
// above WRITE_AHEAD_LOG_LIMIT_BYTES, the journal_size_limit that
// open_database sets too.
//
// Emptying the log needs the room to write its committed pages into the
// database: an opening writes them there (backfill_write_ahead_log), so that
// a first write that fills the disk leaves nothing else in the log.
//
// Thread safety: as the connection's (sqlite.hpp): the caller keeps other
// threads' statements off it.
#pragma once

#include <cstdint>

#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Above the log that SQLite's automatic checkpoint lets grow (1000 pages).
inline constexpr std::int64_t WRITE_AHEAD_LOG_LIMIT_BYTES = 4 << 20;

// Writes what the log holds of committed transactions into the database and
// empties the log file, without waiting: nothing is done while another
// connection reads from the log or writes, nor inside a transaction, nor
// outside the write-ahead journal, nor on a read-only connection. Never
// throws: a failure (no room to grow the database) leaves the log as it was.
void truncate_write_ahead_log(Connection& connection) noexcept;

// Writes what the log holds of committed transactions into the database,
// without waiting and without emptying the log, which other connections
// therefore see unchanged; nothing on a read-only connection. Never throws.
void backfill_write_ahead_log(Connection& connection) noexcept;

// truncate_write_ahead_log when the log file is longer than `limit_bytes`;
// otherwise only looks at its size.
void bound_write_ahead_log(Connection& connection, std::int64_t limit_bytes = WRITE_AHEAD_LOG_LIMIT_BYTES) noexcept;

// While it lives, a commit on `connection` leaves the log as long as its
// transaction made it: neither SQLite's automatic checkpoint nor the bound
// of Connection::commit runs. For a large write whose caller answers first
// and has the log bounded right after, off the writer's path: the
// checkpoint of a large write costs about as much as its commit, and two
// more syncs. The commit itself still syncs the log, so what it wrote is
// durable. A rollback bounds the log as always. Made and ended outside a
// transaction, by the connection's holder.
class DeferredLogBound {
 public:
  explicit DeferredLogBound(Connection& connection);
  ~DeferredLogBound();
  DeferredLogBound(const DeferredLogBound&) = delete;
  DeferredLogBound& operator=(const DeferredLogBound&) = delete;

 private:
  Connection& connection_;
};

}  // namespace arborel::storage
