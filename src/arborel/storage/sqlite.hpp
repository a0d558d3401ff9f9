// A thin RAII layer over the SQLite C API: a connection, prepared statements,
// rows readable by column name, scalar SQL functions and the online backup.
//
// Thread safety: a Connection is opened in SQLite's serialised mode, so it may
// be used from any thread, but a sequence of statements that must not
// interleave with another thread's (a transaction, a statement and its rows)
// needs a lock held by the caller. Rows and values are plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "arborel/base/hashing.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;

namespace arborel::storage {

// An error reported by the SQLite library. `code()` is the extended result
// code; `what()` holds the library's message. A disk without room is no
// SqliteError: every operation below that says it throws SqliteError throws
// StorageFull (base/errors.hpp) for it instead.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message);
  int code() const { return code_; }

 private:
  int code_;
};

// The database refused a statement because it breaks a constraint (primary
// key, foreign key, CHECK, NOT NULL, UNIQUE).
class ConstraintError : public SqliteError {
 public:
  using SqliteError::SqliteError;
};

// Another connection (the outside assistant, another process) held the
// database locked for longer than this connection waits (set_busy_timeout):
// SQLITE_BUSY or SQLITE_LOCKED. The statement did nothing; a transaction
// that it belonged to is still open and is the caller's to roll back.
class DatabaseBusy : public SqliteError {
 public:
  using SqliteError::SqliteError;
};

// One SQL value: NULL, an integer, a real or a text (blobs are read as text).
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using SqlValues = std::vector<SqlValue>;

// One SQL value read in place: its text is a view into the Row or the
// Statement it came from, valid as long as that value is.
using SqlValueView = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// Conversions to SqlValue for binding: absent becomes NULL.
SqlValue sql_value(std::optional<std::int64_t> value);
SqlValue sql_value(std::optional<std::string> value);
SqlValue sql_value(std::optional<std::string_view> value);
inline SqlValue sql_value(std::string_view value) { return std::string(value); }
inline SqlValue sql_value(const char* value) { return std::string(value); }
inline SqlValue sql_value(int value) { return std::int64_t{value}; }

// Readings of one value. The typed readers throw InvalidValue when the value
// is of another storage class (an integer read as text, for instance); NULL
// reads as absent.
bool is_null(const SqlValue& value);
std::optional<std::int64_t> optional_integer(const SqlValue& value);
std::optional<std::string> optional_text(const SqlValue& value);
// As above, but NULL is refused too.
std::int64_t integer(const SqlValue& value);
const std::string& text(const SqlValue& value);

// The same readings of a value read in place, with the same errors.
std::optional<std::int64_t> optional_integer(const SqlValueView& value);
std::optional<std::string_view> optional_text(const SqlValueView& value);
std::int64_t integer(const SqlValueView& value);
std::string_view text(const SqlValueView& value);

// One fetched row, readable by position and by column name. Cheap to copy:
// the column names are shared between the rows of one statement.
class Row {
 public:
  struct Columns {
    std::vector<std::string> names;
    TextMap<std::size_t> positions;
  };

  Row(std::shared_ptr<const Columns> columns, SqlValues values);

  std::size_t size() const { return values_.size(); }
  const SqlValue& operator[](std::size_t position) const { return values_.at(position); }
  // Throws MissingKey naming the column when the row has no such column.
  const SqlValue& operator[](std::string_view name) const;
  bool has(std::string_view name) const;
  const std::vector<std::string>& names() const { return columns_->names; }
  const Columns& columns() const { return *columns_; }
  // The value at `position`, its text in place.
  SqlValueView view(int position) const;

 private:
  std::shared_ptr<const Columns> columns_;
  SqlValues values_;
};

class Connection;
class StatementCache;

// A prepared statement of one connection. Move-only; must not outlive its
// connection. Parameters are numbered from 1, as in SQL.
//
// One made by Connection::prepare, query or execute is taken from the
// connection's cache of prepared statements and given back to it when it
// ends (rewound, its bindings cleared), so that running the same SQL again
// skips parsing and planning. One constructed directly is prepared anew and
// finalized.
class Statement {
 public:
  Statement(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const SqlValue& value);
  // Binds `values` to the parameters 1, 2, ... in order.
  Statement& bind_all(std::span<const SqlValue> values);
  // Binds one value without making a SqlValue. A text is bound in place
  // unless `copied`: it must then stay unchanged until the statement has run.
  Statement& bind_text(int index, std::string_view text, bool copied = false);
  Statement& bind_integer(int index, std::int64_t value);
  Statement& bind_null(int index);
  // How many parameters the statement has.
  int parameter_count() const;
  // Clears the bindings and rewinds the statement for another run.
  void reset();

  // Runs one step: true when a row is available, false when the statement is
  // done. Throws SqliteError (ConstraintError for a broken constraint).
  bool step();
  // Runs the statement to its end, discarding rows.
  void run();

  int column_count() const;
  // The names of the result columns and their positions (the first of
  // equal names), shared with the rows of this statement.
  const Row::Columns& columns();
  SqlValue column(int index) const;
  // The value of column `index` read in place, without a copy: its text is
  // valid until the next step, reset or destruction of the statement.
  SqlValueView view(int index) const;
  // The text of column `index` read in place, as `view`. Throws
  // InvalidValue, as `text` does, for NULL or a value of another storage
  // class.
  std::string_view text_view(int index) const { return text(view(index)); }
  bool is_null(int index) const;
  // The current row, copied out of the statement.
  Row row();
  // Every remaining row.
  std::vector<Row> fetch_all();

  const char* sql() const;

 private:
  friend class Connection;
  struct Cached {};
  // Taken from `cache` (or prepared and given back to it at the end).
  Statement(Connection& connection, std::string_view sql, std::shared_ptr<StatementCache> cache, Cached);
  void release() noexcept;

  Connection* connection_;
  sqlite3_stmt* handle_ = nullptr;
  std::shared_ptr<const Row::Columns> columns_;
  // How many times SQLite had prepared the statement again (after a schema
  // change) when `columns_` were read: the columns may differ since.
  int columns_preparation_ = 0;
  // Where the statement goes back, if cached, and the SQL it was asked for.
  std::shared_ptr<StatementCache> cache_;
  std::string cached_sql_;
};

// A connection to one database file (or ":memory:"). Move-only; closing
// happens in the destructor or in close().
class Connection {
 public:
  enum class Access { READ_WRITE, READ_ONLY };
  // Opens the database at `path` in serialised mode: READ_WRITE creates it
  // when missing, READ_ONLY never writes the file. Throws SqliteError.
  explicit Connection(const std::filesystem::path& path, Access access = Access::READ_WRITE);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  // The file of the main database; empty for one held in memory or a
  // temporary one.
  std::filesystem::path file() const;
  // Makes the statement running on another thread, if any, fail with
  // SQLITE_INTERRUPT. Safe from any thread while the connection is open.
  void interrupt();
  // Closes the connection; an open transaction is rolled back by the
  // library. Closing twice does nothing.
  void close();

  // Runs a script of statements separated by semicolons, without parameters.
  void execute_script(std::string_view sql);
  // Runs one statement with `parameters`, discarding rows; returns the number
  // of rows that it changed (as sqlite3_changes reports it).
  std::int64_t execute(std::string_view sql, std::span<const SqlValue> parameters = {});
  std::int64_t execute(std::string_view sql, std::initializer_list<SqlValue> parameters) {
    return execute(sql, std::span<const SqlValue>(parameters.begin(), parameters.size()));
  }
  // Runs one statement once per parameter row, reusing one prepared statement.
  void execute_many(std::string_view sql, std::span<const SqlValues> parameter_rows);
  // Runs one query and fetches every row.
  std::vector<Row> query(std::string_view sql, std::span<const SqlValue> parameters = {});
  std::vector<Row> query(std::string_view sql, std::initializer_list<SqlValue> parameters) {
    return query(sql, std::span<const SqlValue>(parameters.begin(), parameters.size()));
  }
  // The first row of a query, or nothing.
  std::optional<Row> query_one(std::string_view sql, std::span<const SqlValue> parameters = {});
  std::optional<Row> query_one(std::string_view sql, std::initializer_list<SqlValue> parameters) {
    return query_one(sql, std::span<const SqlValue>(parameters.begin(), parameters.size()));
  }
  // A statement of the connection's cache (see Statement).
  Statement prepare(std::string_view sql);

  // True while a transaction is open (SQLite is not in autocommit mode).
  bool in_transaction() const;
  // COMMIT / ROLLBACK of the open transaction; nothing when none is open.
  // Each then bounds the write-ahead log (write_ahead_log.hpp), unless a
  // commit finds the bound deferred (DeferredLogBound) or the transaction
  // rolled back had only read.
  void commit();
  void rollback();
  // Whether commit() leaves the log as long as the transaction made it.
  void defer_log_bound(bool deferred) { log_bound_deferred_ = deferred; }

  // How long a statement waits for a lock held by another connection.
  void set_busy_timeout(int milliseconds);

  // A scalar SQL function; `function` receives the arguments and returns the
  // result. Errors it throws become SQL errors of the statement.
  using ScalarFunction = std::function<SqlValue(std::span<const SqlValue>)>;
  void create_function(const std::string& name, int argument_count, bool deterministic, ScalarFunction function);

  // A scalar SQL function of one text argument, for functions called on
  // every row of a table: the argument is read in place (numbers as their
  // text), NULL gives NULL without calling `function`, and a result equal to
  // the argument is handed back without a copy.
  using TextFunction = std::function<std::string(std::string_view)>;
  void create_text_function(const std::string& name, bool deterministic, TextFunction function);

  // Copies the whole main database into `target` with the online backup
  // interface (the target's previous content is replaced).
  void backup_to(Connection& target);

  // The raw handle, for what this layer does not cover.
  sqlite3* handle() const { return handle_; }

  // Throws the SqliteError matching `code` with this connection's message.
  [[noreturn]] void raise(int code) const;

 private:
  sqlite3* handle_ = nullptr;
  bool log_bound_deferred_ = false;
  // The prepared statements not in use, finalized when the connection
  // closes. Shared with the statements taken from it, which give themselves
  // back to it even after the connection object moved or closed.
  std::shared_ptr<StatementCache> statements_;
  Statement cached_statement(std::string_view sql);
};

// Holds the library's own mutex of a connection (which every call on the
// connection takes) for a scope: the calls made inside then take it again
// without any atomic operation. Worth it around reading a large result,
// which costs one call per value read; used only under the caller's lock,
// which already keeps other threads off the connection. Does nothing on a
// closed connection.
class HeldConnectionMutex {
 public:
  explicit HeldConnectionMutex(Connection& connection);
  ~HeldConnectionMutex();
  HeldConnectionMutex(const HeldConnectionMutex&) = delete;
  HeldConnectionMutex& operator=(const HeldConnectionMutex&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

// Runs one query on `connection` and fetches every row while holding `lock`,
// which is released on return: the caller turns the rows into records
// without blocking other threads. Throws what Connection::query throws.
template <typename Lock>
std::vector<Row> query_holding(Lock& lock, Connection& connection, std::string_view sql,
                               std::span<const SqlValue> parameters = {}) {
  std::lock_guard guard(lock);
  return connection.query(sql, parameters);
}

}  // namespace arborel::storage
