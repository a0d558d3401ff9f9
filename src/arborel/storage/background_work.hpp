// One piece of work run on a thread of its own whenever asked for, off the
// path of the thread that asks: asks made before a run begins are served by
// that one run, an ask made during a run gets a run after it.
//
// Thread safety: `ask` may be called from any thread. The destructor waits
// for a run asked for or running, then ends the thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace arborel::storage {

class BackgroundWork {
 public:
  // `work` must not throw; it runs on the work's thread, one run at a time.
  explicit BackgroundWork(std::function<void()> work) : work_(std::move(work)) {}
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Asks for a run; the thread starts at the first ask. The future is ready
  // once a run begun after this ask has ended.
  std::shared_future<void> ask();

 private:
  void serve();

  std::function<void()> work_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::optional<std::promise<void>> waiting_;
  std::shared_future<void> waiting_future_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace arborel::storage
