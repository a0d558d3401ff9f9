/*
 * Plans the window, then hands the plan to the kit it names.
 */
#include "arborel/desktop/window/native_window.hpp"

#include "arborel/application.hpp"
#include "arborel/desktop/window/window_kits.hpp"
#include "arborel/desktop/window_plan.hpp"

namespace arborel::desktop::window {

void open_window(const std::string& url, HostSystem system, const std::filesystem::path& data_directory,
                 InterruptSignal& interrupt) {
  WindowPlan plan = plan_window(url, system, data_directory, arborel::static_directory());
  // Must come before the kit runs: Qt reads QT_QPA_PLATFORM when its application object is
  // created.
  apply_environment(plan);
  // An absent backend equals no value, so it takes the other branch.
  if (plan.backend == QT_BACKEND) {
    run_qt_window(plan, interrupt);
  } else {
    run_system_web_view(plan, interrupt);
  }
}

}  // namespace arborel::desktop::window
