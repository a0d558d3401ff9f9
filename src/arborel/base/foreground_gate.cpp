/*
 * Counts held passes and makes background callers sleep on one condition variable until that count
 * has stayed at zero long enough, their time runs out or the gate opens.
 */
#include "arborel/base/foreground_gate.hpp"

#include <algorithm>

namespace arborel {

ForegroundGate::Pass::Pass(ForegroundGate& gate) : gate_(&gate) {
  const std::lock_guard guard(gate.mutex_);
  ++gate.held_;
}

ForegroundGate::Pass::~Pass() {
  // A pass that was moved from holds null, so one run is counted out once.
  if (gate_ != nullptr) gate_->release();
}

void ForegroundGate::release() {
  {
    const std::lock_guard guard(mutex_);
    --held_;
    last_end_ = Clock::now();
  }
  changed_.notify_all();
}

bool ForegroundGate::wait_for_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds most) {
  const auto start = Clock::now();
  const auto deadline = start + most;
  std::unique_lock lock(mutex_);
  while (!open_) {
    const auto now = Clock::now();
    if (held_ == 0) {
      // Quiet before this call does not count: with `quiet` 200 ms and a last pass ended 150 ms
      // earlier, the wait still takes 200 ms.
      const auto quiet_since = std::max(last_end_, start);
      if (now - quiet_since >= quiet) return true;
      if (now >= deadline) return false;
      // A pass taken meanwhile wakes the wait up; its end moves the quiet on.
      changed_.wait_until(lock, std::min(quiet_since + quiet, deadline));
    } else {
      if (now >= deadline) return false;
      changed_.wait_until(lock, deadline);
    }
  }
  return false;
}

void ForegroundGate::open() {
  {
    const std::lock_guard guard(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

}  // namespace arborel
