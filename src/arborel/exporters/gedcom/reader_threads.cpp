/*
 * Gives export tasks their read-only connections, all or none, and runs them in parallel, or in
 * turn on the calling thread when there are too few.
 */
#include "arborel/exporters/gedcom/reader_threads.hpp"

#include <exception>
#include <thread>
#include <vector>

namespace arborel::exporters::gedcom {

storage::ProfileDatabase::StateReaders readers_for(storage::ProfileDatabase& database, std::size_t count) {
  if (count < 2) return {};
  MutexLock guard(database.mutex());
  auto readers = database.begin_state_readers(count);
  if (readers.size() < count) return {};
  return readers;
}

void run_on_readers(std::span<const ReaderTask> tasks, storage::ProfileDatabase::StateReaders& readers) {
  std::vector<std::exception_ptr> errors(tasks.size());
  auto run = [&](std::size_t task, storage::Connection* reader) {
    try {
      tasks[task](reader);
    } catch (...) {
      // An exception leaving a thread's function would terminate the program, so each is kept in
      // its task's own slot.
      errors[task] = std::current_exception();
    }
  };
  if (readers.size() < tasks.size()) {
    for (std::size_t task = 0; task < tasks.size(); ++task) run(task, nullptr);
  } else if (!tasks.empty()) {
    std::vector<std::jthread> threads;
    threads.reserve(tasks.size() - 1);
    for (std::size_t task = 1; task < tasks.size(); ++task) threads.emplace_back(run, task, &readers[task]);
    run(0, &readers[0]);
    threads.clear();  // joins
  }
  // If tasks 1 and 3 fail, the error of 1 is rethrown and that of 3 is dropped.
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace arborel::exporters::gedcom
