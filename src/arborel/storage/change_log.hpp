// The change log of a profile database: SQLite triggers on the tables that
// hold the whole-tree values (persons with their professions and situations,
// parent links, unions, events) append one row per changed record, whoever
// writes: this server or any other program with its own connection. A
// reader that remembers the last sequence it saw learns what was committed
// since without reading the tree again.
//
// The log holds the keys of changed records only, never their values: the
// reader reads the current rows itself. A write of many rows may log one
// mark instead (UnloggedWrite): a reader that finds it reads everything
// again. It keeps about the last
// CHANGE_LOG_KEPT rows; older ones are removed by a trigger, so a reader left
// behind finds a gap and must start again from the tables. Nothing in the
// log depends on the SQL function `fold`: every connection can write the
// tables. Pure functions over a caller's connection; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Roughly how many of the latest rows the log keeps.
inline constexpr std::int64_t CHANGE_LOG_KEPT = 8192;

// The table and its triggers, each created only when missing; nothing else
// in the file is changed. Runs on the caller's connection, in its
// transaction if one is open.
const std::string& change_log_schema();

// Past this many changes a reader loads the tables again: that costs no
// more than reading each changed row.
inline constexpr std::size_t MOST_CHANGES_APPLIED = 20000;

// The kinds of records the log names.
enum class ChangedRecord { PERSON, PARENT_LINK, UNION, EVENT };

// One logged change: the record's key (a person's identifier for its row,
// professions and situations alike; the parent's identifier and `second` the
// child's for a parent link; the identifier of a union or an event), before
// or after the change (an update that changes a key logs both).
struct Change {
  ChangedRecord record;
  std::string key;
  std::string second{};
};

// What was committed after sequence `seen`.
struct Changes {
  std::int64_t last = 0;  // the sequence to remember: `seen` when nothing changed
  std::vector<Change> changes{};
};

// The sequence of the latest row of the log (0 when it is empty and never
// was written). Reads on the caller's connection.
std::int64_t last_change(Connection& connection);

// The changes logged after `seen`, in order, or nothing when the log cannot
// tell them all: the rows just after `seen` were removed, more than `most`
// changed (reading the tables again is then as cheap), or an UnloggedWrite
// left its mark after `seen`. Reads on the
// caller's connection; the caller holds one read transaction around this
// and the rows it then reads, so that both see one state.
std::optional<Changes> changes_since(Connection& connection, std::int64_t seen, std::size_t most);

// A write of many rows (an import past what a reader applies one by one, or
// larger than the tree it joins): while it lives, the connection's triggers
// are off (the log's are the schema's only triggers), so its rows cost no
// log row each, and one mark, logged when it begins, tells every reader
// that anything may have changed. Made inside the caller's open write
// transaction, which the mark and the rows share: a rollback takes both.
// Does nothing on a connection whose database has no log. The connection's
// statements prepared before are prepared again at their next run (SQLite's
// rule for a changed setting), with the triggers that hold at that time.
// The caller holds the connection for its lifetime; not to be nested.
class UnloggedWrite {
 public:
  explicit UnloggedWrite(Connection& connection);
  ~UnloggedWrite();
  UnloggedWrite(const UnloggedWrite&) = delete;
  UnloggedWrite& operator=(const UnloggedWrite&) = delete;

 private:
  Connection& connection_;
  bool off_ = false;
};

}  // namespace arborel::storage
