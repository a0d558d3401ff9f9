/*
 * Compares each point passed with the one name chosen at the first call.
 */
#include "arborel/base/crash_point.hpp"

#include <signal.h>

#include <cstdlib>
#include <string>

namespace arborel {

void crash_point(std::string_view name) {
  // Initialised once even when threads race; an unset variable becomes empty and matches no point.
  static const std::string chosen = [] {
    const char* value = std::getenv(std::string(CRASH_POINT_VARIABLE).c_str());
    return std::string(value ? value : "");
  }();
  if (!chosen.empty() && chosen == name) ::raise(SIGKILL);
}

}  // namespace arborel
