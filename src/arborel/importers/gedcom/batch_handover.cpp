/*
 * Passes batches between two threads through a queue, counters and flags that share one mutex,
 * every change being announced on one condition variable.
 */
#include "arborel/importers/gedcom/batch_handover.hpp"

namespace arborel::importers::gedcom {

void BatchHandover::give(const storage::ImportBatch& batch) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(batch);
    ++given_;
  }
  changed_.notify_all();
}

void BatchHandover::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void BatchHandover::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

void BatchHandover::written() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || done_ == given_; });
}

const storage::ImportBatch* BatchHandover::next() {
  std::unique_lock lock(mutex_);
  // The ask itself acknowledges the batch returned before: with 3 batches given, done_ reaches 3
  // at the fourth call.
  if (writing_) {
    writing_ = false;
    ++done_;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return abandoned_ || finished_ || !waiting_.empty(); });
  // Tested before the queue, so batches still waiting are dropped once the conversion is
  // abandoned.
  if (abandoned_) throw HandoverAbandoned();
  if (waiting_.empty()) return nullptr;
  current_ = waiting_.front();
  waiting_.pop_front();
  writing_ = true;
  return &current_;
}

void BatchHandover::writer_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    writing_ = false;
  }
  changed_.notify_all();
}

}  // namespace arborel::importers::gedcom
