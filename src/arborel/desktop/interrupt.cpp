#include "arborel/desktop/interrupt.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace arborel::desktop {
namespace {

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

InterruptSignal::InterruptSignal() {
  sigset_t set = interrupt_set();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "pthread_sigmask");
  }
  // The default action never runs while the signal is blocked; what matters is
  // that the disposition is no longer "ignore", under which it would be lost.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  descriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

InterruptSignal::~InterruptSignal() {
  // The signal stays blocked: an interrupt that comes after this point (while
  // the server stops) is to have no effect.
  ::close(descriptor_);
}

bool InterruptSignal::take() {
  bool came = false;
  signalfd_siginfo information{};
  while (true) {
    ssize_t got = ::read(descriptor_, &information, sizeof information);
    if (got == static_cast<ssize_t>(sizeof information)) {
      came = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return came;
  }
}

void InterruptSignal::check() {
  if (take()) throw Interrupted();
}

void InterruptSignal::pause(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (true) {
    check();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd watched{descriptor_, POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(left.count()));
  }
}

}  // namespace arborel::desktop
