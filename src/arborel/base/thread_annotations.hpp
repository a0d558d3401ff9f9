// Lock annotations that clang's -Wthread-safety checks at compile time: a
// field marked GUARDED_BY(m) may be touched only where `m` is known to be
// held, a function marked REQUIRES(m) only called with it held. Under other
// compilers the macros expand to nothing.
//
// The analysis is per function: a lambda does not inherit the locks of the
// function that makes it, so code inside one states what it relies on with
// `assert_held()`.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define ARBOREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ARBOREL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ARBOREL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ARBOREL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ARBOREL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ARBOREL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ARBOREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ARBOREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ARBOREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ARBOREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ARBOREL_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) ARBOREL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ARBOREL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace arborel {

// A re-entrant mutex the analysis knows: the thread holding it may take it
// again (each lock needs its unlock). The analysis itself does not follow
// re-entry across functions; it checks that guarded fields are reached with
// the mutex held.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() ACQUIRE() {
    mutex_.lock();
    if (++depth_ == 1) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() RELEASE() {
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  // Whether the calling thread holds the mutex. Only the holder writes its
  // own identifier there, so no other thread can read it back as its own.
  bool held_by_this_thread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Tells the analysis that the calling thread holds the mutex (a lambda run
  // under its maker's lock); checks nothing at run time.
  void assert_held() const ASSERT_CAPABILITY(this) {}
  // How many times the calling thread, which holds the mutex, holds it.
  int depth() const REQUIRES(this) { return depth_; }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // read and written by the holder only
  std::atomic<std::thread::id> owner_{};
};

// Holds a RecursiveMutex for a scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

}  // namespace arborel
