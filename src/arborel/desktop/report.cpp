#include "arborel/desktop/report.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace arborel::desktop {
namespace {

// -1: the process had no standard error stream. Until secure_standard_streams
// runs (as in tests), `report` writes on descriptor 2 whatever it is then.
int report_descriptor = 2;

bool is_open(int descriptor) { return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

void write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a broken terminal is no reason to stop the program
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string kind_of(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

void report_chain(const std::exception& error, std::string_view prefix) {
  report(std::string(prefix) + kind_of(error) + ": " + error.what());
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    report_chain(cause, "cause : ");
  } catch (...) {
    report("cause : erreur inconnue");
  }
}

}  // namespace

void secure_standard_streams() {
  bool had_error_stream = is_open(2);
  report_descriptor = had_error_stream ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (is_open(descriptor)) continue;
    int placeholder = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    // open() takes the lowest free number, which is this one; anything else
    // means the slot was filled meanwhile and the spare is not needed.
    if (placeholder >= 0 && placeholder != descriptor) ::close(placeholder);
  }
}

void report(std::string_view message) {
  if (report_descriptor < 0) return;
  std::string line(message);
  line += '\n';
  write_all(report_descriptor, line);
}

void report_error(const std::exception& error) { report_chain(error, ""); }

}  // namespace arborel::desktop
