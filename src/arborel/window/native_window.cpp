/*
 * Turns a URL into a window: plans it, applies the plan's environment, then runs the one backend
 * that the plan chose. The environment comes first so that the backend starts under it.
 */
#include "arborel/window/native_window.hpp"

#include <unistd.h>

#include "arborel/window/window_kits.hpp"
#include "arborel/window_plan.hpp"

namespace arborel::window {
namespace {

// The front end's folder: "arborel/static" in the directory of the program's
// executable.
std::filesystem::path static_directory() {
  std::error_code failure;
  // Linux's link to the running program: /opt/app/bin gives /opt/app/arborel/static.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
  return executable.parent_path() / "arborel" / "static";
}

}  // namespace

void open_window(const std::string& url, HostSystem system, const std::filesystem::path& data_directory,
                 InterruptSignal& interrupt) {
  WindowPlan plan = plan_window(url, system, data_directory, static_directory());
  apply_environment(plan);
  if (plan.backend == QT_BACKEND) {
    run_qt_window(plan, interrupt);
  } else {
    run_system_web_view(plan, interrupt);
  }
}

}  // namespace arborel::window
