// What the native window is to be on each system, decided apart from the
// window kit so that the same rules hold whatever kit shows it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/host_system.hpp"

namespace arborel::desktop {

inline constexpr int WINDOW_WIDTH = 1400;
inline constexpr int WINDOW_HEIGHT = 900;
inline constexpr int WINDOW_MINIMUM_WIDTH = 900;
inline constexpr int WINDOW_MINIMUM_HEIGHT = 600;
// The folder, directly under the data directory, of the web view's persistent
// storage (cookies, local storage, cache).
inline constexpr std::string_view WEBVIEW_STORAGE_DIRECTORY_NAME = "webview";
// The window kit used on Linux.
inline constexpr std::string_view QT_BACKEND = "qt";

// The window icon, an SVG file of the front end: <static>/images/arborel.svg.
std::filesystem::path window_icon(const std::filesystem::path& static_directory);

// Everything the window kit is given.
struct WindowPlan {
  std::string title;
  std::string url;
  int width = WINDOW_WIDTH;
  int height = WINDOW_HEIGHT;
  int minimum_width = WINDOW_MINIMUM_WIDTH;
  int minimum_height = WINDOW_MINIMUM_HEIGHT;
  // Variables to set before the window kit is loaded, in order.
  std::vector<std::pair<std::string, std::string>> environment;
  // "qt" on Linux; elsewhere absent: the kit takes its default (the system's
  // own web view).
  std::optional<std::string> backend;
  // Off: the web view keeps cookies and local storage between runs.
  bool private_browsing = false;
  // <data directory>/webview as a full path; the kit creates it.
  std::string storage_directory;
  // The icon's path on Linux; absent elsewhere.
  std::optional<std::string> icon;
};

// Reads one environment variable; absent when unset (an empty value is set).
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment, read at each call.
std::optional<std::string> read_environment(std::string_view name);

// The window for `url` on `system`. On Linux only, under Wayland
// (WAYLAND_DISPLAY set and not empty) with QT_QPA_PLATFORM unset, the plan sets
// QT_QPA_PLATFORM to "wayland;xcb" (Wayland first, X11 second); a variable
// already set, even to the empty text, is never changed, and on other systems
// none is touched. Never throws.
WindowPlan plan_window(const std::string& url, HostSystem system, const std::filesystem::path& data_directory,
                       const std::filesystem::path& static_directory, const EnvironmentReader& read = read_environment);

// Sets the plan's environment variables in the process, never overwriting one
// that is set meanwhile. Main thread, before the window kit is loaded.
void apply_environment(const WindowPlan& plan);

}  // namespace arborel::desktop
