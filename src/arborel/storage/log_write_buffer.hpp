// Writes of a connection's write-ahead log gathered into large pieces.
//
// SQLite writes each page it adds to the log in two calls (the frame's
// header, then the page): a commit of thousands of pages costs thousands
// of system calls, which weigh more than the copies they make. While a
// LogWriteBuffer lives, the frames a connection appends to its log wait in
// memory, and go to the file in one call per 64 KiB, and always before the log
// is synced, read, resized, closed or given a file control: a commit
// (whose log is synced before other connections see it) is as durable, and
// reaches every reader, as without the buffer. A write that fails in the
// file fails the sync or read that flushed it, with the same code.
//
// So a buffer lives only around commits that sync the log (the
// connection's own level, FULL): a commit of a write group, which leaves
// its log's sync until the profile's lock is let go (ProfileDatabase),
// makes its frames visible to other connections without syncing them, and
// must never run while a buffer gathers them.
//
// The connections of the process open their files through a layer over the
// system's own (installed by the first Connection): every file but a log is
// the system's own object, and a log without a LogWriteBuffer writes
// straight through.
//
// Thread safety: made and ended by the connection's holder, outside any
// other thread's use of the connection.
#pragma once

#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Installs the layer as the library's default file system, once per
// process; later calls do nothing. Throws SqliteError when the library
// refuses it.
void install_log_write_layer();

class LogWriteBuffer {
 public:
  // Gathers the log writes of `connection` from now on; does nothing on a
  // connection whose log is not open yet, or not through the layer.
  explicit LogWriteBuffer(Connection& connection);
  // Writes what is still gathered and lets later writes go straight to the
  // file. Never throws: a write that fails here was never synced, so it
  // belongs to no committed transaction.
  ~LogWriteBuffer();
  LogWriteBuffer(const LogWriteBuffer&) = delete;
  LogWriteBuffer& operator=(const LogWriteBuffer&) = delete;

 private:
  Connection& connection_;
  void* log_ = nullptr;
};

}  // namespace arborel::storage
