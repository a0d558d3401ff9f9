#include "arborel/desktop/browser_mode.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <vector>

#include "arborel/desktop/report.hpp"

extern char** environ;

namespace arborel::desktop {
namespace {

#if defined(__APPLE__)
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

// posix_spawn attributes, released on every path.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

int open_in_browser(const std::string& url) {
  SpawnAttributes attributes;
  // The launcher keeps the interrupt blocked; a browser must not inherit that.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  std::string opener = OPENER;
  std::string address = url;
  std::vector<char*> arguments{opener.data(), address.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, OPENER, nullptr, attributes.get(), arguments.data(), environ) != 0) return -1;
  return child;
}

void wait_in_browser(const std::string& url, InterruptSignal& interrupt) {
  int opener = open_in_browser(url);
  report("Arborel est ouvert sur " + url + " (Ctrl+C pour arrêter).");
  try {
    while (true) {
      interrupt.pause(std::chrono::seconds(1));
      // The opener usually returns at once, leaving the browser behind; reap it.
      if (opener > 0 && waitpid(opener, nullptr, WNOHANG) == opener) opener = -1;
    }
  } catch (const Interrupted&) {
    return;
  }
}

}  // namespace arborel::desktop
