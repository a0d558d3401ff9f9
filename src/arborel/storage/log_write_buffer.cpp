/*
 * Puts a layer over SQLite's default file system that can gather the write-ahead log's small
 * writes into large ones. SQLite calls the layer's open function, which hands every file but a log
 * to the system and puts a LogFile in front of a log, so that the log's calls pass through the
 * functions here. A LogWriteBuffer finds its connection's LogFile and lends it memory; while that
 * memory is there, adjoining writes are copied into it, and calls that depend on the file's
 * contents write it out first. The layer must be installed before a connection opens its files, or
 * the buffer finds no log of its own kind and does nothing.
 */
#include "arborel/storage/log_write_buffer.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace arborel::storage {

namespace {

// One write per this many bytes gathered: 16 pages of 4 KiB with their
// headers, nearly. The system's file writes less than 128 KiB per call, and
// a larger buffer would cost more page faults than it spares calls.
constexpr int GATHERED_BYTES = 64 << 10;

// A log opened through the layer: the system's file object follows this
// one in the same block.
struct LogFile {
  // Must stay the first member: SQLite holds only a pointer to this base, and log_of casts it back
  // to the whole LogFile.
  sqlite3_file base;
  // Points into the same block, just after this object, so it is closed but never freed by itself.
  sqlite3_file* system;
  char* gathered;       // GATHERED_BYTES while a LogWriteBuffer lives, else null
  sqlite3_int64 start;  // the offset in the file of gathered[0]
  // Bytes gathered, from 0 to GATHERED_BYTES: they belong in the file from start up to start +
  // used. It is 0 whenever gathered is null, which lets flush run without looking at the pointer.
  int used;
};

// The system's file system, under the layer `vfs`.
sqlite3_vfs* system_of(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Rounds up to a multiple of 8, so that the system's object behind a LogFile starts at an aligned
// address: 41 gives 48, and 40 stays 40.
constexpr int aligned(int size) { return (size + 7) & ~7; }

LogFile* log_of(sqlite3_file* file) { return reinterpret_cast<LogFile*>(file); }
sqlite3_file* system_of(sqlite3_file* file) { return log_of(file)->system; }

// Writes the gathered bytes in one call and leaves the memory empty. The count is reset before the
// write, so a piece that fails is not tried again: its code goes to the caller that caused the
// flush.
int flush(LogFile& log) {
  if (log.used == 0) return SQLITE_OK;
  const int used = log.used;
  log.used = 0;
  return log.system->pMethods->xWrite(log.system, log.gathered, used, log.start);
}

// The system's file is closed even when the flush fails, so its handle is not leaked; the flush's
// code, being the earlier failure, is the one returned.
int log_close(sqlite3_file* file) {
  LogFile& log = *log_of(file);
  const int flushed = flush(log);
  std::free(log.gathered);
  log.gathered = nullptr;
  const int closed = log.system->pMethods->xClose(log.system);
  return flushed != SQLITE_OK ? flushed : closed;
}

int log_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xRead(system_of(file), data, amount, offset);
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile& log = *log_of(file);
  if (log.gathered == nullptr) return log.system->pMethods->xWrite(log.system, data, amount, offset);
  // Only bytes that continue the gathered ones and still fit may join them. With start 1000 and
  // used 24, a write at 1024 joins, while one at 1000 goes on to the flush below.
  if (log.used > 0 && offset == log.start + log.used && amount <= GATHERED_BYTES - log.used) {
    std::memcpy(log.gathered + log.used, data, static_cast<std::size_t>(amount));
    log.used += amount;
    return SQLITE_OK;
  }
  // Not the next bytes (a frame written again): what is gathered goes first,
  // so that the file sees the writes in their order.
  if (const int code = flush(log); code != SQLITE_OK) return code;
  // A piece larger than the whole memory goes straight to the file. The flush above has left used
  // at 0, so nothing older can land on top of it later.
  if (amount > GATHERED_BYTES) return log.system->pMethods->xWrite(log.system, data, amount, offset);
  std::memcpy(log.gathered, data, static_cast<std::size_t>(amount));
  log.start = offset;
  log.used = amount;
  return SQLITE_OK;
}

// Flushed first, since bytes written after the cut could make the file grow again.
int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xTruncate(system_of(file), size);
}

// A sync covers only what the file has been given, so the gathered bytes must get there first.
int log_sync(sqlite3_file* file, int flags) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xSync(system_of(file), flags);
}

// The size has to count gathered bytes: with 100 bytes in the file and 50 waiting right behind
// them, the answer is 150.
int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xFileSize(system_of(file), size);
}

// Locks and the shared memory calls below do not read or write the log's bytes, so they pass
// through without a flush.
int log_lock(sqlite3_file* file, int level) { return system_of(file)->pMethods->xLock(system_of(file), level); }

int log_unlock(sqlite3_file* file, int level) { return system_of(file)->pMethods->xUnlock(system_of(file), level); }

int log_check_reserved_lock(sqlite3_file* file, int* reserved) {
  return system_of(file)->pMethods->xCheckReservedLock(system_of(file), reserved);
}

int log_file_control(sqlite3_file* file, int operation, void* argument) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xFileControl(system_of(file), operation, argument);
}

int log_sector_size(sqlite3_file* file) { return system_of(file)->pMethods->xSectorSize(system_of(file)); }

int log_device_characteristics(sqlite3_file* file) {
  return system_of(file)->pMethods->xDeviceCharacteristics(system_of(file));
}

int log_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return system_of(file)->pMethods->xShmMap(system_of(file), region, size, extend, memory);
}

int log_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  return system_of(file)->pMethods->xShmLock(system_of(file), offset, count, flags);
}

void log_shm_barrier(sqlite3_file* file) { system_of(file)->pMethods->xShmBarrier(system_of(file)); }

int log_shm_unmap(sqlite3_file* file, int remove) {
  return system_of(file)->pMethods->xShmUnmap(system_of(file), remove);
}

// The pages handed out show the file itself, so gathered bytes would be missing from them without
// the flush.
int log_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
  if (const int code = flush(*log_of(file)); code != SQLITE_OK) return code;
  return system_of(file)->pMethods->xFetch(system_of(file), offset, amount, pages);
}

int log_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
  return system_of(file)->pMethods->xUnfetch(system_of(file), offset, pages);
}

// The entries follow the order of sqlite3_io_methods, and version 3 promises those up to fetch and
// unfetch. The table's address also serves as a mark: open_log knows a log of this layer by it.
const sqlite3_io_methods LOG_METHODS = {
    3,
    log_close,
    log_read,
    log_write,
    log_truncate,
    log_sync,
    log_file_size,
    log_lock,
    log_unlock,
    log_check_reserved_lock,
    log_file_control,
    log_sector_size,
    log_device_characteristics,
    log_shm_map,
    log_shm_lock,
    log_shm_barrier,
    log_shm_unmap,
    log_fetch,
    log_unfetch,
};

// Every file but a log is the system's own object, opened in the block
// SQLite gives; a log gets a LogFile in front of it.
int layer_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* system = system_of(vfs);
  if ((flags & SQLITE_OPEN_WAL) == 0) return system->xOpen(system, name, file, flags, out_flags);
  auto* log = log_of(file);
  // Stays null unless the open succeeds: SQLite calls xClose only on a file whose methods are set.
  log->base.pMethods = nullptr;
  log->system = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + aligned(sizeof(LogFile)));
  log->gathered = nullptr;
  log->start = 0;
  log->used = 0;
  const int code = system->xOpen(system, name, log->system, flags, out_flags);
  if (code == SQLITE_OK) log->base.pMethods = &LOG_METHODS;
  return code;
}

// This call and those below pass the system's own object, not `vfs`, as the first argument: the
// layer's pAppData holds that object, not what the system's functions keep there.
int layer_delete(sqlite3_vfs* vfs, const char* name, int sync_directory) {
  return system_of(vfs)->xDelete(system_of(vfs), name, sync_directory);
}
int layer_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return system_of(vfs)->xAccess(system_of(vfs), name, flags, result);
}
int layer_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return system_of(vfs)->xFullPathname(system_of(vfs), name, size, out);
}
void* layer_dl_open(sqlite3_vfs* vfs, const char* name) { return system_of(vfs)->xDlOpen(system_of(vfs), name); }
void layer_dl_error(sqlite3_vfs* vfs, int size, char* message) {
  system_of(vfs)->xDlError(system_of(vfs), size, message);
}
// Takes a library and a symbol's name and returns a pointer to a function, the shape xDlSym
// demands.
void (*layer_dl_sym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  return system_of(vfs)->xDlSym(system_of(vfs), library, symbol);
}
void layer_dl_close(sqlite3_vfs* vfs, void* library) { system_of(vfs)->xDlClose(system_of(vfs), library); }
int layer_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return system_of(vfs)->xRandomness(system_of(vfs), size, out);
}
int layer_sleep(sqlite3_vfs* vfs, int microseconds) { return system_of(vfs)->xSleep(system_of(vfs), microseconds); }
int layer_current_time(sqlite3_vfs* vfs, double* now) { return system_of(vfs)->xCurrentTime(system_of(vfs), now); }
int layer_get_last_error(sqlite3_vfs* vfs, int size, char* message) {
  return system_of(vfs)->xGetLastError(system_of(vfs), size, message);
}
int layer_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return system_of(vfs)->xCurrentTimeInt64(system_of(vfs), now);
}
int layer_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return system_of(vfs)->xSetSystemCall(system_of(vfs), name, call);
}
sqlite3_syscall_ptr layer_get_system_call(sqlite3_vfs* vfs, const char* name) {
  return system_of(vfs)->xGetSystemCall(system_of(vfs), name);
}
const char* layer_next_system_call(sqlite3_vfs* vfs, const char* name) {
  return system_of(vfs)->xNextSystemCall(system_of(vfs), name);
}

// The connection's log when it is open through the layer, else null. The
// caller holds the connection's mutex.
LogFile* open_log(Connection& connection) {
  sqlite3_file* file = nullptr;
  // The journal pointer may lead to a rollback journal or to a file not opened through the layer;
  // comparing the methods rules both out before log_of casts. Only the main database is asked, so
  // logs of attached ones are never gathered.
  if (connection.handle() == nullptr ||
      sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &LOG_METHODS) {
    return nullptr;
  }
  return log_of(file);
}

}  // namespace

void install_log_write_layer() {
  // The static's initializer runs once, even when threads arrive together. Its code is kept, so
  // after a failure every later call throws too.
  static const int code = [] {
    // Must be looked up before the layer is registered as the default; afterwards this would find
    // the layer itself, which would then call itself without end.
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    if (system == nullptr) return SQLITE_ERROR;
    // Lives as long as the process: the library keeps a pointer to it.
    static sqlite3_vfs layer{};
    layer.iVersion = 3;
    // SQLite allocates this much for each file: room for a LogFile and the system's object behind
    // it.
    layer.szOsFile = aligned(sizeof(LogFile)) + system->szOsFile;
    layer.mxPathname = system->mxPathname;
    layer.zName = "arborel";
    layer.pAppData = system;
    layer.xOpen = layer_open;
    layer.xDelete = layer_delete;
    layer.xAccess = layer_access;
    layer.xFullPathname = layer_full_pathname;
    layer.xDlOpen = layer_dl_open;
    layer.xDlError = layer_dl_error;
    layer.xDlSym = layer_dl_sym;
    layer.xDlClose = layer_dl_close;
    layer.xRandomness = layer_randomness;
    layer.xSleep = layer_sleep;
    layer.xCurrentTime = layer_current_time;
    layer.xGetLastError = layer_get_last_error;
    layer.xCurrentTimeInt64 = layer_current_time_int64;
    layer.xSetSystemCall = layer_set_system_call;
    layer.xGetSystemCall = layer_get_system_call;
    layer.xNextSystemCall = layer_next_system_call;
    return sqlite3_vfs_register(&layer, 1);
  }();
  if (code != SQLITE_OK) throw SqliteError(code, "the log write layer could not be installed");
}

LogWriteBuffer::LogWriteBuffer(Connection& connection) : connection_(connection) {
  if (connection_.handle() == nullptr) return;
  sqlite3_mutex* mutex = sqlite3_db_mutex(connection_.handle());
  sqlite3_mutex_enter(mutex);
  // A log that already has memory belongs to another buffer: log_ then stays null, and this
  // object's end leaves that memory alone. If malloc fails, log_ stays null too and writes go
  // straight to the file.
  if (LogFile* log = open_log(connection_); log != nullptr && log->gathered == nullptr) {
    log->gathered = static_cast<char*>(std::malloc(GATHERED_BYTES));
    log->used = 0;
    if (log->gathered != nullptr) log_ = log;
  }
  sqlite3_mutex_leave(mutex);
}

LogWriteBuffer::~LogWriteBuffer() {
  if (log_ == nullptr || connection_.handle() == nullptr) return;
  sqlite3_mutex* mutex = sqlite3_db_mutex(connection_.handle());
  sqlite3_mutex_enter(mutex);
  // The log may have been closed (and its block given back) meanwhile.
  if (LogFile* log = open_log(connection_); log == log_ && log->gathered != nullptr) {
    flush(*log);
    std::free(log->gathered);
    log->gathered = nullptr;
  }
  sqlite3_mutex_leave(mutex);
}

}  // namespace arborel::storage
