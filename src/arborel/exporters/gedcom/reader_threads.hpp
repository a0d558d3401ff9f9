// Reads of one export spread over threads, each on a read-only connection of
// its own (ProfileDatabase::StateReaders), all in one state of the file.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "arborel/storage/profile_database.hpp"

namespace arborel::exporters::gedcom {

// One piece of work: reads on `reader`, or on the repository (under its lock)
// when `reader` is null.
using ReaderTask = std::function<void(storage::Connection* reader)>;

// Readers for `count` tasks, all in the state that the database's lock holder
// sees, or none: a database without such connections (held in memory, or
// written by the calling thread), or a count under two, gets none.
storage::ProfileDatabase::StateReaders readers_for(storage::ProfileDatabase& database, std::size_t count);

// Runs every task: with a reader each, the first on the calling thread and
// each other on a thread of its own; with fewer readers than tasks, one after
// the other on the calling thread without a reader. The first error, in task
// order, passes on once every task has ended. A task run on another thread
// must not take the database's lock: the calling thread may hold it while it
// waits.
void run_on_readers(std::span<const ReaderTask> tasks, storage::ProfileDatabase::StateReaders& readers);

}  // namespace arborel::exporters::gedcom
