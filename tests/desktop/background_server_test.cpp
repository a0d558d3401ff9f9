/*
 * Tests how BackgroundServer runs a server on its own thread: the address it gives, the start with
 * its deadline and errors, and the stop. A fake server plays one chosen behaviour and then waits
 * on a condition variable until asked to exit or released. Where the deadline matters, a fake
 * clock replaces real time, so 30 s of waiting passes in far less. Tests whose server stays in its
 * wait must let it end, through stop() or release(), or its thread outlives them.
 */
#include "arborel/desktop/background_server.hpp"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/error_messages.hpp"

namespace arborel::desktop {
namespace {

using namespace std::chrono_literals;

// A server that behaves as the test says, and notes what its thread was.
class FakeServer : public RunnableServer {
 public:
  // START_AND_SERVE and IGNORE_EXIT report a start; the others never do. NEVER_START still obeys
  // an exit request, whereas IGNORE_EXIT ends only through release().
  enum class Behaviour { START_AND_SERVE, END_AT_ONCE, THROW_AT_ONCE, NEVER_START, IGNORE_EXIT };
  explicit FakeServer(Behaviour behaviour) : behaviour_(behaviour) {}

  // The thread's name and signal mask are noted before started_ is set, so a test that has seen
  // the server start or end can read these plain members without a lock.
  void run() override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    sigset_t mask;
    // With a null new set the call changes nothing and only reads the current mask, whatever the
    // first argument says.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    interrupt_blocked = sigismember(&mask, SIGINT) == 1;
    switch (behaviour_) {
      case Behaviour::END_AT_ONCE:
        return;
      case Behaviour::THROW_AT_ONCE:
        throw std::runtime_error("port déjà pris");
      case Behaviour::START_AND_SERVE:
      case Behaviour::IGNORE_EXIT:
        started_ = true;
        break;
      case Behaviour::NEVER_START:
        break;
    }
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so an exit request made before the thread gets
    // here is not lost.
    changed_.wait(lock, [this] { return released_ || (exit_requested_ && behaviour_ != Behaviour::IGNORE_EXIT); });
  }
  bool started() const override { return started_; }
  void request_exit() override {
    // The flag must change under the mutex: otherwise the notification could fall between the
    // waiter's check and its sleep, and the thread would sleep on.
    std::lock_guard lock(mutex_);
    exit_requested_ = true;
    changed_.notify_all();
  }
  // Lets a server that ignores the exit request end (so the test leaves no thread behind).
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::string thread_name;
  bool interrupt_blocked = false;

 private:
  Behaviour behaviour_;
  // Atomic because started() reads it from another thread without taking the mutex.
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool exit_requested_ = false;
  bool released_ = false;
};

// A clock that moves only when the starting loop pauses: each pause counts its
// full length but lets only a millisecond of real time pass, enough for the
// server thread to go on.
struct FakeClock {
  // Starts at the clock's epoch, so time_since_epoch() is the sum of the pauses so far.
  std::chrono::steady_clock::time_point now{};
  int pauses = 0;
  StartupClock clock() {
    StartupClock result;
    // Both functions capture this, so the FakeClock must outlive the StartupClock made from it.
    result.now = [this] { return now; };
    result.pause = [this](std::chrono::milliseconds duration) {
      ++pauses;
      now += duration;
      std::this_thread::sleep_for(1ms);
    };
    return result;
  }
};

TEST(BackgroundServer, AddressIsLoopbackPortAndSlash) {
  auto server = std::make_shared<FakeServer>(FakeServer::Behaviour::START_AND_SERVE);
  // Nothing is started here: the address needs only the port and the token, which is why two
  // objects can share one server.
  BackgroundServer background(server, 8021, "");
  EXPECT_EQ(background.url, "http://127.0.0.1:8021/");
  EXPECT_EQ(background.access_url(), "http://127.0.0.1:8021/");
  BackgroundServer with_token(server, 40123, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(with_token.access_url(), "http://127.0.0.1:40123/?access=abcdefghijklmnopqrstuvwxyz");
}

TEST(BackgroundServer, StartsStopsAndRunsOnANamedThreadWithoutTheInterrupt) {
  auto server = std::make_shared<FakeServer>(FakeServer::Behaviour::START_AND_SERVE);
  BackgroundServer background(server, 8021, "");
  background.start();
  EXPECT_FALSE(background.has_ended());
  background.stop();
  EXPECT_TRUE(background.has_ended());
  // Linux keeps at most 15 characters of a thread name; this one has 14, so a longer name would
  // not fit.
  EXPECT_EQ(server->thread_name, "arborel-server");
  EXPECT_TRUE(server->interrupt_blocked);
}

TEST(BackgroundServer, ThreadEndingBeforeStartingIsTheStartupError) {
  for (auto behaviour : {FakeServer::Behaviour::END_AT_ONCE, FakeServer::Behaviour::THROW_AT_ONCE}) {
    auto server = std::make_shared<FakeServer>(behaviour);
    BackgroundServer background(server, 8021, "");
    FakeClock clock;
    try {
      background.start(clock.clock());
      FAIL() << "started";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Le serveur s'est arrêté pendant son démarrage.");
      if (behaviour == FakeServer::Behaviour::THROW_AT_ONCE) {
        try {
          // Throws the attached cause if there is one and otherwise simply returns, which leads to
          // the failure on the next line.
          std::rethrow_if_nested(error);
          ADD_FAILURE() << "the server's own error is not attached";
        } catch (const std::runtime_error& cause) {
          EXPECT_EQ(std::string(cause.what()), "port déjà pris");
        }
      }
    }
    // The end of the thread must be noticed while waiting, not only once the deadline has passed.
    EXPECT_LT(clock.now.time_since_epoch(), 30s);
  }
}

TEST(BackgroundServer, ServerThatNeverStartsTimesOutAfterTheDeadline) {
  auto server = std::make_shared<FakeServer>(FakeServer::Behaviour::NEVER_START);
  BackgroundServer background(server, 8021, "");
  FakeClock clock;
  EXPECT_EQ(test::message_of<std::runtime_error>([&] { background.start(clock.clock()); }),
            "Le serveur n'a pas démarré en 30 s.");
  // 30 s in pauses of 50 ms reach the deadline exactly after 600 pauses; the
  // test is strict, so one more pause comes before the error.
  EXPECT_EQ(clock.pauses, 601);
  // Lets run() return whatever the failed start has already asked of the server, so stop() meets a
  // thread that can end.
  server->release();
  background.stop();
  EXPECT_TRUE(background.has_ended());
}

TEST(BackgroundServer, AlreadyStartedServerReturnsWithoutPausing) {
  class StartedServer : public RunnableServer {
   public:
    void run() override {
      std::unique_lock lock(mutex);
      // As started() is true from the beginning, start() may return before the thread arrives
      // here, and the exit request can come first. The flag keeps it.
      changed.wait(lock, [this] { return exit; });
    }
    bool started() const override { return true; }
    void request_exit() override {
      std::lock_guard lock(mutex);
      exit = true;
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool exit = false;
  };
  BackgroundServer background(std::make_shared<StartedServer>(), 8021, "");
  FakeClock clock;
  background.start(clock.clock());
  EXPECT_EQ(clock.pauses, 0);
  background.stop();
}

TEST(BackgroundServer, PauseErrorEndsTheStartUnchanged) {
  auto server = std::make_shared<FakeServer>(FakeServer::Behaviour::NEVER_START);
  BackgroundServer background(server, 8021, "");
  StartupClock clock;
  // Throws a type that start() does not use for its own errors in these tests, so an error wrapped
  // or replaced on the way would be noticed.
  clock.pause = [](std::chrono::milliseconds) { throw std::logic_error("interruption"); };
  EXPECT_THROW(background.start(clock), std::logic_error);
  server->release();
  background.stop();
}

TEST(BackgroundServer, StopGivesUpOnAServerThatDoesNotEndAndLeavesItBehind) {
  auto server = std::make_shared<FakeServer>(FakeServer::Behaviour::IGNORE_EXIT);
  {
    BackgroundServer background(server, 8021, "");
    background.start();
    background.stop();  // waits its 10 s, then returns without an error
    EXPECT_FALSE(background.has_ended());
  }  // the thread is left behind, still holding its server
  // The thread still uses the server's mutex and condition variable after the BackgroundServer is
  // gone. Shared ownership keeps them alive until run() returns.
  server->release();
}

}  // namespace
}  // namespace arborel::desktop
