#include "arborel/storage/sqlite.hpp"

#include <sqlite3.h>

#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/storage/log_write_buffer.hpp"
#include "arborel/storage/sqlite_memory.hpp"
#include "arborel/storage/write_ahead_log.hpp"

namespace arborel::storage {

namespace {

// A disk without room reaches SQLite as SQLITE_FULL or, for some writes (the
// shared-memory index, a file it must create), as an I/O or opening error
// whose system error number says so.
bool is_storage_full(int code, int system_error) {
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL) return true;
  return (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && arborel::is_storage_full(system_error);
}

// The library's settings for the whole process, made once before its first
// connection opens (later, the library refuses them and keeps its own).
// Nothing here reads the library's memory statistics, and keeping them takes
// a lock shared by every connection on each allocation and release.
void configure_library() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    use_thread_cached_sqlite_memory();
    install_log_write_layer();
    return true;
  }();
  (void)configured;
}

// `system_error`: the system error number of the failed call, 0 when unknown.
[[noreturn]] void throw_error(int code, const std::string& message, int system_error = 0) {
  if (is_storage_full(code, system_error)) throw StorageFull();
  if ((code & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(code, message);
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) throw DatabaseBusy(code, message);
  throw SqliteError(code, message);
}

SqlValueView view_value(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return std::int64_t{sqlite3_value_int64(value)};
    case SQLITE_FLOAT:
      return sqlite3_value_double(value);
    case SQLITE_NULL:
      return std::monostate{};
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
  }
}

// The value with its text copied out of the library.
SqlValue read_value(sqlite3_value* value) {
  return std::visit(
      [](const auto& read) -> SqlValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(read)>, std::string_view>) {
          return std::string(read);
        } else {
          return read;
        }
      },
      view_value(value));
}

// The name of the storage class of a value, for the errors of the readers.
template <typename Value>
const char* storage_class(const Value& value) {
  switch (value.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    default:
      return "TEXT";
  }
}

// The reading's error for a value of another storage class than `expected`.
template <typename Value>
[[noreturn]] void refuse(const char* expected, const Value& value) {
  throw InvalidValue(std::string("expected ") + expected + " value, found " + storage_class(value));
}

// The alternative T of a value (an SqlValue or an SqlValueView); refuses any
// other storage class, NULL included.
template <typename T, typename Value>
const T& required_of(const Value& value, const char* expected) {
  if (const auto* read = std::get_if<T>(&value)) return *read;
  refuse(expected, value);
}

// As required_of, but NULL reads as absent.
template <typename T, typename Value>
std::optional<T> optional_of(const Value& value, const char* expected) {
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return required_of<T>(value, expected);
}

}  // namespace

SqliteError::SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

SqlValue sql_value(std::optional<std::int64_t> value) {
  if (!value) return std::monostate{};
  return *value;
}

SqlValue sql_value(std::optional<std::string> value) {
  if (!value) return std::monostate{};
  return std::move(*value);
}

SqlValue sql_value(std::optional<std::string_view> value) {
  if (!value) return std::monostate{};
  return std::string(*value);
}

bool is_null(const SqlValue& value) { return std::holds_alternative<std::monostate>(value); }

std::optional<std::int64_t> optional_integer(const SqlValue& value) {
  return optional_of<std::int64_t>(value, "an INTEGER");
}

std::optional<std::string> optional_text(const SqlValue& value) { return optional_of<std::string>(value, "a TEXT"); }

std::int64_t integer(const SqlValue& value) { return required_of<std::int64_t>(value, "an INTEGER"); }

const std::string& text(const SqlValue& value) { return required_of<std::string>(value, "a TEXT"); }

std::optional<std::int64_t> optional_integer(const SqlValueView& value) {
  return optional_of<std::int64_t>(value, "an INTEGER");
}

std::optional<std::string_view> optional_text(const SqlValueView& value) {
  return optional_of<std::string_view>(value, "a TEXT");
}

std::int64_t integer(const SqlValueView& value) { return required_of<std::int64_t>(value, "an INTEGER"); }

std::string_view text(const SqlValueView& value) { return required_of<std::string_view>(value, "a TEXT"); }

// ---------------------------------------------------------------------------
// Row

Row::Row(std::shared_ptr<const Columns> columns, SqlValues values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const SqlValue& Row::operator[](std::string_view name) const {
  auto found = columns_->positions.find(name);
  if (found == columns_->positions.end()) throw MissingKey("no column named " + std::string(name));
  return values_[found->second];
}

bool Row::has(std::string_view name) const { return columns_->positions.contains(name); }

SqlValueView Row::view(int position) const {
  const auto& value = values_.at(static_cast<std::size_t>(position));
  if (const auto* string = std::get_if<std::string>(&value)) return std::string_view(*string);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  return std::monostate{};
}

// ---------------------------------------------------------------------------
// StatementCache

// The idle prepared statements of one connection by the SQL they were asked
// for. Its own lock is never held while a library call runs: taking a
// statement or giving one back never waits for the connection.
class StatementCache {
 public:
  struct Idle {
    std::string sql;
    sqlite3_stmt* handle = nullptr;
    std::shared_ptr<const Row::Columns> columns;
    int columns_preparation = 0;
  };

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { close(); }

  // The idle statement of `sql`, taken out of the cache, if there is one.
  std::optional<Idle> take(std::string_view sql) {
    std::lock_guard guard(mutex_);
    auto found = idle_.find(sql);
    if (found == idle_.end()) return std::nullopt;
    auto node = idle_.extract(found);
    return std::move(node.mapped());
  }

  // Keeps a statement no longer in use, already rewound. Finalizes it
  // instead when the cache is closed or already holds one of its SQL; a
  // full cache finalizes another to keep it.
  void give_back(Idle idle) noexcept {
    sqlite3_stmt* finalized = idle.handle;
    {
      std::lock_guard guard(mutex_);
      if (!closed_ && !idle_.contains(idle.sql)) {
        if (idle_.size() < LIMIT) {
          finalized = nullptr;
        } else {
          finalized = std::exchange(idle_.begin()->second.handle, nullptr);
          idle_.erase(idle_.begin());
        }
        std::string key = idle.sql;
        idle_.emplace(std::move(key), std::move(idle));
      }
    }
    sqlite3_finalize(finalized);
  }

  // Finalizes every idle statement; those in use are finalized when given
  // back.
  void close() noexcept {
    TextMap<Idle> idle;
    {
      std::lock_guard guard(mutex_);
      closed_ = true;
      idle.swap(idle_);
    }
    for (auto& [sql, statement] : idle) sqlite3_finalize(statement.handle);
  }

 private:
  // Statements a connection runs over and over are few; SQL built with
  // varying text (a table's name, a count of placeholders) must not pile
  // up.
  static constexpr std::size_t LIMIT = 64;

  std::mutex mutex_;
  TextMap<Idle> idle_;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Connection& connection, std::string_view sql) : connection_(&connection) {
  if (!connection.is_open()) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  const char* tail = nullptr;
  int code = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &handle_, &tail);
  if (code != SQLITE_OK) connection.raise(code);
  if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "empty statement: " + std::string(sql));
}

Statement::Statement(Connection& connection, std::string_view sql, std::shared_ptr<StatementCache> cache, Cached)
    : connection_(&connection) {
  if (!connection.is_open()) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  if (auto idle = cache->take(sql)) {
    handle_ = idle->handle;
    columns_ = std::move(idle->columns);
    columns_preparation_ = idle->columns_preparation;
    cached_sql_ = std::move(idle->sql);
  } else {
    const char* tail = nullptr;
    int code = sqlite3_prepare_v3(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &handle_, &tail);
    if (code != SQLITE_OK) connection.raise(code);
    if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "empty statement: " + std::string(sql));
    cached_sql_ = std::string(sql);
  }
  cache_ = std::move(cache);
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (handle_ == nullptr) return;
  if (!cache_) {
    sqlite3_finalize(std::exchange(handle_, nullptr));
    return;
  }
  // Rewound, a statement holds no read transaction open and no value bound
  // in place that may be gone by its next use.
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
  cache_->give_back(
      {std::move(cached_sql_), std::exchange(handle_, nullptr), std::move(columns_), columns_preparation_});
  cache_.reset();
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      handle_(std::exchange(other.handle_, nullptr)),
      columns_(std::move(other.columns_)),
      columns_preparation_(other.columns_preparation_),
      cache_(std::move(other.cache_)),
      cached_sql_(std::move(other.cached_sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    connection_ = other.connection_;
    handle_ = std::exchange(other.handle_, nullptr);
    columns_ = std::move(other.columns_);
    columns_preparation_ = other.columns_preparation_;
    cache_ = std::move(other.cache_);
    cached_sql_ = std::move(other.cached_sql_);
  }
  return *this;
}

Statement& Statement::bind(int index, const SqlValue& value) {
  int code = SQLITE_OK;
  switch (value.index()) {
    case 0:
      code = sqlite3_bind_null(handle_, index);
      break;
    case 1:
      code = sqlite3_bind_int64(handle_, index, std::get<std::int64_t>(value));
      break;
    case 2:
      code = sqlite3_bind_double(handle_, index, std::get<double>(value));
      break;
    default: {
      const auto& string = std::get<std::string>(value);
      code = sqlite3_bind_text64(handle_, index, string.data(), string.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  if (code != SQLITE_OK) connection_->raise(code);
  return *this;
}

Statement& Statement::bind_all(std::span<const SqlValue> values) {
  int expected = sqlite3_bind_parameter_count(handle_);
  if (static_cast<std::size_t>(expected) != values.size()) {
    throw SqliteError(SQLITE_RANGE, "statement expects " + std::to_string(expected) + " parameters, " +
                                        std::to_string(values.size()) + " given: " + sql());
  }
  for (std::size_t index = 0; index < values.size(); ++index) bind(static_cast<int>(index + 1), values[index]);
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view text, bool copied) {
  int code = sqlite3_bind_text64(handle_, index, text.data(), text.size(), copied ? SQLITE_TRANSIENT : SQLITE_STATIC,
                                 SQLITE_UTF8);
  if (code != SQLITE_OK) connection_->raise(code);
  return *this;
}

Statement& Statement::bind_integer(int index, std::int64_t value) {
  int code = sqlite3_bind_int64(handle_, index, value);
  if (code != SQLITE_OK) connection_->raise(code);
  return *this;
}

Statement& Statement::bind_null(int index) {
  int code = sqlite3_bind_null(handle_, index);
  if (code != SQLITE_OK) connection_->raise(code);
  return *this;
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(handle_); }

void Statement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
}

bool Statement::step() {
  int code = sqlite3_step(handle_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The statement's own error code is the precise one after sqlite3_step.
  code = sqlite3_reset(handle_);
  connection_->raise(code == SQLITE_OK ? SQLITE_ERROR : code);
}

void Statement::run() {
  while (step()) {
  }
}

int Statement::column_count() const { return sqlite3_column_count(handle_); }

SqlValue Statement::column(int index) const {
  // One call into the library per value, instead of one per property: each
  // call takes the connection's mutex. The unprotected value is read while
  // the caller's lock keeps every other use of the statement out.
  return read_value(sqlite3_column_value(handle_, index));
}

SqlValueView Statement::view(int index) const {
  // As `column`: one call into the library, the text read in place.
  return view_value(sqlite3_column_value(handle_, index));
}

bool Statement::is_null(int index) const { return sqlite3_column_type(handle_, index) == SQLITE_NULL; }

const Row::Columns& Statement::columns() {
  // SQLite prepares a statement again when the schema changed since: a
  // `SELECT *` may then have more columns.
  const int preparation = sqlite3_stmt_status(handle_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (!columns_ || preparation != columns_preparation_) {
    columns_preparation_ = preparation;
    auto columns = std::make_shared<Row::Columns>();
    for (int index = 0, count = column_count(); index < count; ++index) {
      std::string name = sqlite3_column_name(handle_, index);
      columns->positions.emplace(name, static_cast<std::size_t>(index));  // the first of equal names wins
      columns->names.push_back(std::move(name));
    }
    columns_ = std::move(columns);
  }
  return *columns_;
}

Row Statement::row() {
  int count = column_count();
  columns();
  SqlValues values;
  values.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) values.push_back(column(index));
  return Row(columns_, std::move(values));
}

std::vector<Row> Statement::fetch_all() {
  std::vector<Row> rows;
  while (step()) rows.push_back(row());
  return rows;
}

const char* Statement::sql() const { return sqlite3_sql(handle_); }

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(const std::filesystem::path& path, Access access) {
  configure_library();
  const int flags = (access == Access::READ_ONLY ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_FULLMUTEX;
  int code = sqlite3_open_v2(path.string().c_str(), &handle_, flags, nullptr);
  if (code != SQLITE_OK) {
    std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
    int system_error = handle_ ? sqlite3_system_errno(handle_) : 0;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw_error(code, message + ": " + path.string(), system_error);
  }
  sqlite3_extended_result_codes(handle_, 1);
  statements_ = std::make_shared<StatementCache>();
}

Connection::~Connection() { close(); }

Statement Connection::cached_statement(std::string_view sql) {
  if (!statements_) return Statement(*this, sql);  // moved from: refused as closed
  return Statement(*this, sql, statements_, Statement::Cached{});
}

Statement Connection::prepare(std::string_view sql) { return cached_statement(sql); }

void Connection::interrupt() {
  if (handle_ != nullptr) sqlite3_interrupt(handle_);
}

std::filesystem::path Connection::file() const {
  const char* name = handle_ == nullptr ? nullptr : sqlite3_db_filename(handle_, "main");
  return name == nullptr ? std::filesystem::path() : std::filesystem::path(name);
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      log_bound_deferred_(other.log_bound_deferred_),
      statements_(std::move(other.statements_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    log_bound_deferred_ = other.log_bound_deferred_;
    statements_ = std::move(other.statements_);
  }
  return *this;
}

void Connection::close() {
  if (statements_) statements_->close();
  // close_v2 defers the actual closing until every statement is finalised.
  if (handle_ != nullptr) sqlite3_close_v2(std::exchange(handle_, nullptr));
}

void Connection::raise(int code) const {
  std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
  int extended = handle_ ? sqlite3_extended_errcode(handle_) : code;
  // The connection's last error may belong to another call; trust `code`
  // when its primary part disagrees.
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  throw_error(extended, message, handle_ ? sqlite3_system_errno(handle_) : 0);
}

void Connection::execute_script(std::string_view sql) {
  if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  std::string script(sql);
  char* error = nullptr;
  int code = sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(code);
    sqlite3_free(error);
    throw_error(sqlite3_extended_errcode(handle_), message, sqlite3_system_errno(handle_));
  }
}

std::int64_t Connection::execute(std::string_view sql, std::span<const SqlValue> parameters) {
  Statement statement = cached_statement(sql);
  statement.bind_all(parameters);
  statement.run();
  return sqlite3_changes64(handle_);
}

void Connection::execute_many(std::string_view sql, std::span<const SqlValues> parameter_rows) {
  if (parameter_rows.empty()) return;
  Statement statement = cached_statement(sql);
  for (const auto& parameters : parameter_rows) {
    statement.reset();
    statement.bind_all(parameters);
    statement.run();
  }
}

std::vector<Row> Connection::query(std::string_view sql, std::span<const SqlValue> parameters) {
  Statement statement = cached_statement(sql);
  statement.bind_all(parameters);
  return statement.fetch_all();
}

std::optional<Row> Connection::query_one(std::string_view sql, std::span<const SqlValue> parameters) {
  Statement statement = cached_statement(sql);
  statement.bind_all(parameters);
  if (!statement.step()) return std::nullopt;
  return statement.row();
}

bool Connection::in_transaction() const { return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0; }

void Connection::commit() {
  if (in_transaction()) execute_script("COMMIT");
  if (!log_bound_deferred_) bound_write_ahead_log(*this);
}

void Connection::rollback() {
  const bool open = in_transaction();
  const bool wrote = open && sqlite3_txn_state(handle_, nullptr) == SQLITE_TXN_WRITE;
  if (open) execute_script("ROLLBACK");
  // The pages of the write undone may lie in the log, beyond its committed
  // part, taking room that a full disk needs back. (A transaction that only
  // read put nothing there: emptying the log after each would sync it and
  // hold off every writer meanwhile.)
  if (wrote || !open) bound_write_ahead_log(*this, 0);
}

void Connection::set_busy_timeout(int milliseconds) {
  if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  int code = sqlite3_busy_timeout(handle_, milliseconds);
  if (code != SQLITE_OK) raise(code);
}

namespace {

void call_scalar(sqlite3_context* context, int count, sqlite3_value** arguments) {
  auto* function = static_cast<Connection::ScalarFunction*>(sqlite3_user_data(context));
  try {
    SqlValues values;
    values.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) values.push_back(read_value(arguments[index]));
    SqlValue result = (*function)(values);
    switch (result.index()) {
      case 0:
        sqlite3_result_null(context);
        break;
      case 1:
        sqlite3_result_int64(context, std::get<std::int64_t>(result));
        break;
      case 2:
        sqlite3_result_double(context, std::get<double>(result));
        break;
      default: {
        const auto& string = std::get<std::string>(result);
        sqlite3_result_text64(context, string.data(), string.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  }
}

void destroy_scalar(void* function) { delete static_cast<Connection::ScalarFunction*>(function); }

void call_text(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* function = static_cast<Connection::TextFunction*>(sqlite3_user_data(context));
  // Read the type first: extracting the text may change it.
  const int type = sqlite3_value_type(arguments[0]);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  try {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    std::string_view argument(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
    std::string result = (*function)(argument);
    if (type == SQLITE_TEXT && result == argument) {
      sqlite3_result_value(context, arguments[0]);
    } else {
      sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& error) {
    sqlite3_result_error(context, error.what(), -1);
  }
}

void destroy_text(void* function) { delete static_cast<Connection::TextFunction*>(function); }

}  // namespace

void Connection::create_function(const std::string& name, int argument_count, bool deterministic,
                                 ScalarFunction function) {
  if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  auto owned = std::make_unique<ScalarFunction>(std::move(function));
  int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
  // SQLite owns the function object from here on, even when registration
  // fails (it then calls the destructor itself).
  int code = sqlite3_create_function_v2(handle_, name.c_str(), argument_count, flags, owned.release(), call_scalar,
                                        nullptr, nullptr, destroy_scalar);
  if (code != SQLITE_OK) raise(code);
}

void Connection::create_text_function(const std::string& name, bool deterministic, TextFunction function) {
  if (handle_ == nullptr) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  auto owned = std::make_unique<TextFunction>(std::move(function));
  int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
  int code = sqlite3_create_function_v2(handle_, name.c_str(), 1, flags, owned.release(), call_text, nullptr, nullptr,
                                        destroy_text);
  if (code != SQLITE_OK) raise(code);
}

HeldConnectionMutex::HeldConnectionMutex(Connection& connection)
    : mutex_(connection.is_open() ? sqlite3_db_mutex(connection.handle()) : nullptr) {
  sqlite3_mutex_enter(mutex_);  // a null mutex is a no-op
}

HeldConnectionMutex::~HeldConnectionMutex() { sqlite3_mutex_leave(mutex_); }

void Connection::backup_to(Connection& target) {
  if (handle_ == nullptr || target.handle_ == nullptr) {
    throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
  }
  sqlite3_backup* backup = sqlite3_backup_init(target.handle_, "main", handle_, "main");
  if (backup == nullptr) target.raise(sqlite3_errcode(target.handle_));
  int code = sqlite3_backup_step(backup, -1);
  int finish = sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) throw_error(code, sqlite3_errstr(code));
  if (finish != SQLITE_OK) target.raise(finish);
}

}  // namespace arborel::storage
