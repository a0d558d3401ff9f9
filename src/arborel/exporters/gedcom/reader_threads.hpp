// Reads of one export spread over threads, each on a read-only connection of
// its own (ProfileDatabase::StateReaders), all in one state of the file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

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

// Runs `work(task, reader)` for each task of [0, count): each of `threads`
// readers' threads (as run_on_readers runs them) takes the next task not yet
// taken until none is left, so that a thread slowed down (by its task or by
// the machine) holds the others back by one task at most. Without readers
// (fewer than `threads`), the tasks run in turn on the calling thread with a
// null reader. After an error no task is begun; the first error, in thread
// order, passes on once every thread has ended.
template <typename Work>
void run_tasks(std::size_t count, std::size_t threads, storage::ProfileDatabase::StateReaders& readers,
               const Work& work) {
  std::atomic<std::size_t> next_task{0};
  std::atomic<bool> failed{false};
  auto take = [&](storage::Connection* reader) {
    try {
      for (std::size_t task = next_task++; task < count && !failed; task = next_task++) work(task, reader);
    } catch (...) {
      failed = true;
      throw;
    }
  };
  std::vector<ReaderTask> tasks(std::max<std::size_t>(1, std::min(count, threads)), take);
  run_on_readers(tasks, readers);
}

}  // namespace arborel::exporters::gedcom
