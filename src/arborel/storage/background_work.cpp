/*
 * Joins asks into runs through one waiting promise: ask creates or shares it, and serve takes it,
 * runs the work unlocked and then fulfils it.
 */
#include "arborel/storage/background_work.hpp"

namespace arborel::storage {

BackgroundWork::~BackgroundWork() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  asked_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::shared_future<void> BackgroundWork::ask() {
  std::lock_guard lock(mutex_);
  if (!waiting_) {
    waiting_.emplace();
    waiting_future_ = waiting_->get_future().share();
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
  asked_.notify_one();
  return waiting_future_;
}

void BackgroundWork::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    asked_.wait(lock, [this] { return waiting_.has_value() || ending_; });
    // A run asked for before the end is still made.
    if (!waiting_) return;
    std::promise<void> done = std::move(*waiting_);
    // Emptied before the lock is released, so an ask made during the run creates a new promise and
    // gets its own run.
    waiting_.reset();
    lock.unlock();
    work_();
    done.set_value();
    lock.lock();
  }
}

}  // namespace arborel::storage
