#include "arborel/desktop/browser_mode.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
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

constexpr std::string_view PAGE_PREFIX = "open-";
constexpr std::string_view PAGE_SUFFIX = ".html";

// The process id in a page name "open-<pid>.html", or -1.
pid_t page_process(const std::string& name) {
  if (!name.starts_with(PAGE_PREFIX) || !name.ends_with(PAGE_SUFFIX)) return -1;
  std::string digits = name.substr(PAGE_PREFIX.size(), name.size() - PAGE_PREFIX.size() - PAGE_SUFFIX.size());
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return static_cast<pid_t>(std::stol(digits));
}

// The page that sends the browser on to the tokened address: readable by the
// user alone, removed with this object.
class RedirectPage {
 public:
  RedirectPage(const std::filesystem::path& directory, const std::string& url)
      : path_(directory / (std::string(PAGE_PREFIX) + std::to_string(::getpid()) + std::string(PAGE_SUFFIX))) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        url +
        "\">\n<title>Arborel</title></head>\n"
        "<body><script>location.replace(\"" +
        url +
        "\");</script>\n"
        "<p><a href=\"" +
        url + "\">Arborel</a></p></body></html>\n";
    // Created afresh with its mode, never through a file (or link) left there.
    ::unlink(path_.c_str());
    int descriptor = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), path_.string());
    ssize_t written = ::write(descriptor, page.data(), page.size());
    // A short write is a full disk.
    int error = written < 0 ? errno : ENOSPC;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(page.size())) {
      ::unlink(path_.c_str());
      throw std::system_error(error, std::generic_category(), path_.string());
    }
  }
  ~RedirectPage() { ::unlink(path_.c_str()); }
  RedirectPage(const RedirectPage&) = delete;
  RedirectPage& operator=(const RedirectPage&) = delete;

  std::string address() const { return "file://" + path_.string(); }

 private:
  std::filesystem::path path_;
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

void remove_abandoned_browser_pages(const std::filesystem::path& data_directory) noexcept {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(data_directory, error), end; !error && entry != end;
       entry.increment(error)) {
    pid_t owner = page_process(entry->path().filename().string());
    if (owner <= 0 || owner == ::getpid()) continue;
    // EPERM: a process of another account runs under that number.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    if (entry->symlink_status(ignored).type() == std::filesystem::file_type::regular) ::unlink(entry->path().c_str());
  }
}

void wait_in_browser(const std::string& url, const std::filesystem::path& data_directory, InterruptSignal& interrupt) {
  RedirectPage page(data_directory, url);
  int opener = open_in_browser(page.address());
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
