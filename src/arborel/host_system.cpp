/*
 * Turns the name a system gives itself into a HostSystem member through one fixed table, and a
 * member into its lower-case text. Detection only picks the name, set at compile time on Windows
 * and read from uname() elsewhere, and sends it through the same lookup, so an unknown system and
 * a failed query end in the same exception.
 */
#include "arborel/host_system.hpp"

#include <exception>
#include <stdexcept>

#include "arborel/base/errors.hpp"

#if defined(_WIN32)
#else
#include <sys/utsname.h>
#endif

namespace arborel {

std::string_view host_system_value(HostSystem system) {
  switch (system) {
    case HostSystem::LINUX:
      return "linux";
    case HostSystem::WINDOWS:
      return "windows";
    case HostSystem::MACOS:
      return "macos";
  }
  throw std::invalid_argument("HostSystem hors de ses membres");
}

const std::map<std::string, HostSystem, std::less<>>& PLATFORM_NAMES() {
  static const std::map<std::string, HostSystem, std::less<>> names{
      {"Linux", HostSystem::LINUX},
      {"Windows", HostSystem::WINDOWS},
      {"Darwin", HostSystem::MACOS},
  };
  return names;
}

HostSystem host_system_from_name(std::string_view system_name) {
  try {
    auto found = PLATFORM_NAMES().find(system_name);
    // Thrown only to be caught just below: throw_with_nested attaches the exception being handled,
    // so the lookup must fail by throwing.
    if (found == PLATFORM_NAMES().end()) throw MissingKey(std::string(system_name));
    return found->second;
  } catch (const MissingKey&) {
    std::throw_with_nested(std::runtime_error("Système non pris en charge : " + std::string(system_name)));
  }
}

HostSystem detect_host_system() {
#if defined(_WIN32)
  return host_system_from_name("Windows");
#else
  struct utsname names {};
  // A failed query leaves the name empty, which no system carries: refused.
  if (uname(&names) != 0) return host_system_from_name("");
  return host_system_from_name(names.sysname);
#endif
}

}  // namespace arborel
