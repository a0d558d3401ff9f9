// Lets work in the foreground pass before work in the background: a
// foreground task holds a pass for its whole run, and background work about
// to start waits until no pass has been held for a while (bounded), so that
// the first reads of a freshly opened large tree run alone instead of
// sharing the processors, their caches and the allocator with its load.
//
// Thread safety: every operation may be called from any thread at once. The
// gate must outlive its passes and every wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace arborel {

class ForegroundGate {
 public:
  // Held by a foreground task for its whole run; movable, not copyable.
  class Pass {
   public:
    explicit Pass(ForegroundGate& gate);
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    ForegroundGate* gate_;
  };

  ForegroundGate() = default;
  ForegroundGate(const ForegroundGate&) = delete;
  ForegroundGate& operator=(const ForegroundGate&) = delete;

  Pass pass() { return Pass(*this); }

  // Waits until no pass is held and none was for `quiet` (counted from the
  // end of the last pass, or from this call when there was none), or until
  // `most` has passed since this call. Returns whether the foreground was
  // quiet.
  bool wait_for_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds most);

  // Ends every wait at once and makes later ones return at once (false):
  // for background work being stopped.
  void open();

 private:
  using Clock = std::chrono::steady_clock;
  void release();

  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;                // guarded by mutex_
  bool open_ = false;           // guarded by mutex_
  Clock::time_point last_end_;  // guarded by mutex_: when the last pass ended
};

}  // namespace arborel
