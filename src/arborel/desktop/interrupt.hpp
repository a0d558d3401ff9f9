// The interrupt signal (Ctrl+C, SIGINT), taken by the main thread alone.
#pragma once

#include <chrono>
#include <exception>

namespace arborel::desktop {

// Thrown on the main thread where it finds that an interrupt came; ends the
// program with exit status 130.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "Interruption (Ctrl+C)."; }
};

// Takes over SIGINT for the main thread. Build exactly one, on the main
// thread, before any other thread exists. It sets the signal's disposition
// explicitly (a program started as a background job inherits it ignored, and an
// ignored signal is dropped), and blocks it in the calling thread, so that every
// thread created afterwards (the server, its workers, the window kit's) starts
// with it blocked and none of them can take it. An interrupt then stays pending
// until the main thread reads it here, from a signal descriptor, at the points
// where it waits or checks. Child processes get a clean mask of their own (see
// browser_mode). Not thread-safe: main thread only. Throws std::system_error
// when the signal descriptor cannot be made.
class InterruptSignal {
 public:
  InterruptSignal();
  ~InterruptSignal();
  InterruptSignal(const InterruptSignal&) = delete;
  InterruptSignal& operator=(const InterruptSignal&) = delete;

  // The descriptor that becomes readable when an interrupt is pending (for an
  // event loop to watch). Owned by this object.
  int descriptor() const { return descriptor_; }

  // True when an interrupt came since the last look; consumes it. Never waits.
  bool take();

  // Throws Interrupted when an interrupt came since the last look.
  void check();

  // Waits `duration`; throws Interrupted as soon as an interrupt comes.
  void pause(std::chrono::milliseconds duration);

 private:
  int descriptor_ = -1;
};

}  // namespace arborel::desktop
