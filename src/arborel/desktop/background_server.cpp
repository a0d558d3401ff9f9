#include "arborel/desktop/background_server.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "arborel/desktop/port_choice.hpp"

namespace arborel::desktop {

// What the background thread and the main thread share. Held by both, so a
// thread left behind never outlives the server it runs.
struct BackgroundServer::Shared {
  std::shared_ptr<RunnableServer> server;
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = true;                     // guarded by mutex; true until the thread starts
  std::exception_ptr failure;            // guarded by mutex: what the server's run threw
  std::atomic<bool> thread_ended{true};  // `ended`, readable without the lock
};

namespace {

constexpr const char* SERVER_THREAD_NAME = "arborel-server";

// Inherited blocked from the main thread already; stated again so that this
// thread and the workers it creates never take the interrupt.
void block_interrupt_in_this_thread() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

std::string timeout_message() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.0f", STARTUP_TIMEOUT_SECONDS.count());
  return std::string("Le serveur n'a pas démarré en ") + seconds + " s.";
}

}  // namespace

BackgroundServer::BackgroundServer(std::shared_ptr<RunnableServer> server, int port, std::string access_token)
    : url("http://" + std::string(LOCAL_HOST) + ":" + std::to_string(port) + "/"),
      shared_(std::make_shared<Shared>()),
      access_token_(std::move(access_token)),
      access_url_(access_token_.empty() ? url : url + "?access=" + access_token_) {
  shared_->server = std::move(server);
}

BackgroundServer::~BackgroundServer() {
  if (!thread_.joinable()) return;
  if (has_ended()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool BackgroundServer::has_ended() const { return shared_->thread_ended.load(); }

void BackgroundServer::start() { start(StartupClock{}); }

void BackgroundServer::start(const StartupClock& clock) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = false;
    shared_->thread_ended = false;
  }
  auto shared = shared_;
  thread_ = std::thread([shared] {
    block_interrupt_in_this_thread();
    pthread_setname_np(pthread_self(), SERVER_THREAD_NAME);
    std::exception_ptr error;
    try {
      shared->server->run();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->failure = error;
      shared->ended = true;
      shared->thread_ended = true;
    }
    shared->ended_changed.notify_all();
  });
  auto deadline =
      clock.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(STARTUP_TIMEOUT_SECONDS);
  while (true) {
    if (shared_->server->started()) return;
    if (has_ended()) {
      // The flag may have been set just before the thread ended.
      if (shared_->server->started()) return;
      std::exception_ptr failure;
      {
        std::lock_guard lock(shared_->mutex);
        failure = shared_->failure;
      }
      const std::runtime_error stopped("Le serveur s'est arrêté pendant son démarrage.");
      if (!failure) throw stopped;
      try {
        std::rethrow_exception(failure);
      } catch (...) {
        std::throw_with_nested(stopped);
      }
    }
    if (clock.now() > deadline) throw std::runtime_error(timeout_message());
    clock.pause(STARTUP_POLL_SECONDS);
  }
}

void BackgroundServer::stop() {
  shared_->server->request_exit();
  std::unique_lock lock(shared_->mutex);
  shared_->ended_changed.wait_for(lock, SHUTDOWN_TIMEOUT_SECONDS, [this] { return shared_->ended; });
  bool ended = shared_->ended;
  lock.unlock();
  if (ended && thread_.joinable()) thread_.join();
}

}  // namespace arborel::desktop
