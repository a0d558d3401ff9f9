/*
 * Works out the window's settings as plain data, then applies the environment part as a separate
 * step. Variables are read through a replaceable function, so planning itself changes nothing in
 * the process.
 */
#include "arborel/desktop/window_plan.hpp"

#include <cstdlib>

#include "arborel/desktop/report.hpp"

namespace arborel::desktop {

std::filesystem::path window_icon(const std::filesystem::path& static_directory) {
  return static_directory / "images" / "arborel.svg";
}

std::optional<std::string> read_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

WindowPlan plan_window(const std::string& url, HostSystem system, const std::filesystem::path& data_directory,
                       const std::filesystem::path& static_directory, const EnvironmentReader& read) {
  WindowPlan plan;
  plan.title = std::string(APPLICATION_NAME);
  plan.url = url;
  plan.storage_directory = (data_directory / WEBVIEW_STORAGE_DIRECTORY_NAME).string();
  if (system == HostSystem::LINUX) {
    auto wayland = read("WAYLAND_DISPLAY");
    // Tests presence, not content: a QT_QPA_PLATFORM set to the empty text still yields a value
    // and blocks the addition.
    if (wayland && !wayland->empty() && !read("QT_QPA_PLATFORM")) {
      plan.environment.emplace_back("QT_QPA_PLATFORM", "wayland;xcb");
    }
    plan.backend = std::string(QT_BACKEND);
    plan.icon = window_icon(static_directory).string();
  }
  return plan;
}

void apply_environment(const WindowPlan& plan) {
  // The final 0 tells setenv to keep a value that already exists.
  for (const auto& [name, value] : plan.environment) setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace arborel::desktop
