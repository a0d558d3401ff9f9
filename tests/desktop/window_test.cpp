/*
 * Checks the plan computed for the launcher's window and the switch that drives its fullscreen
 * state. The plan tests pass a system, two directories and a reader of variables to plan_window,
 * then compare the fields of the plan it returns. The variables come from a map, so a case does
 * not depend on the session running the tests. The fullscreen tests give WindowFullscreen a lambda
 * that counts its calls, and compare that count with the state set_fullscreen returns.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "arborel/desktop/window_fullscreen.hpp"
#include "arborel/desktop/window_plan.hpp"

namespace arborel::desktop {
namespace {

using Variables = std::map<std::string, std::string>;

// The lambda captures its own copy of the map, so the reader still works once a temporary such as
// the one in reader_of({}) is gone. An absent name gives nullopt rather than an empty string,
// which keeps unset apart from set but empty.
EnvironmentReader reader_of(const Variables& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

struct EnvironmentCase {
  // Becomes the suffix of the generated test's name, so googletest needs it unique and made only
  // of letters, digits and underscores.
  const char* fault;
  HostSystem system;
  Variables variables;
  bool sets_platform;
};

class WindowEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(WindowEnvironment, SetsQtPlatformOnlyUnderWaylandWhenUnset) {
  auto plan = plan_window("u", GetParam().system, "/d", "/s", reader_of(GetParam().variables));
  if (GetParam().sets_platform) {
    // Asserted rather than expected, because indexing an empty list just below would be undefined
    // behaviour.
    ASSERT_EQ(plan.environment.size(), 1u);
    EXPECT_EQ(plan.environment[0].first, "QT_QPA_PLATFORM");
    EXPECT_EQ(plan.environment[0].second, "wayland;xcb");
  } else {
    EXPECT_TRUE(plan.environment.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEnvironment,
    testing::Values(
        EnvironmentCase{"wayland_without_platform", HostSystem::LINUX, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        EnvironmentCase{"platform_already_chosen",
                        HostSystem::LINUX,
                        {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
                        false},
        EnvironmentCase{"platform_set_empty_is_still_set",
                        HostSystem::LINUX,
                        {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", ""}},
                        false},
        EnvironmentCase{"wayland_display_empty", HostSystem::LINUX, {{"WAYLAND_DISPLAY", ""}}, false},
        EnvironmentCase{"x11_only", HostSystem::LINUX, {{"DISPLAY", ":0"}}, false},
        EnvironmentCase{"macos_touches_nothing", HostSystem::MACOS, {{"WAYLAND_DISPLAY", "w"}}, false},
        EnvironmentCase{"windows_touches_nothing", HostSystem::WINDOWS, {{"WAYLAND_DISPLAY", "w"}}, false}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST(WindowPlan, LinuxWindowUsesQtWithTheIconAndPersistentStorage) {
  auto plan = plan_window("http://127.0.0.1:8021/?access=t", HostSystem::LINUX, "/data/dir", "/prog/arborel/static",
                          reader_of({}));
  EXPECT_EQ(plan.title, "Arborel");
  EXPECT_EQ(plan.url, "http://127.0.0.1:8021/?access=t");
  EXPECT_EQ(plan.width, 1400);
  EXPECT_EQ(plan.height, 900);
  EXPECT_EQ(plan.minimum_width, 900);
  EXPECT_EQ(plan.minimum_height, 600);
  EXPECT_EQ(plan.backend, std::optional<std::string>("qt"));
  EXPECT_FALSE(plan.private_browsing);
  // The third argument, /data/dir, gains webview, and the fourth, /prog/arborel/static, gains
  // images/arborel.svg.
  EXPECT_EQ(plan.storage_directory, "/data/dir/webview");
  EXPECT_EQ(plan.icon, std::optional<std::string>("/prog/arborel/static/images/arborel.svg"));
}

TEST(WindowPlan, OtherSystemsNameNoBackendAndNoIcon) {
  for (auto system : {HostSystem::MACOS, HostSystem::WINDOWS}) {
    auto plan = plan_window("u", system, "/data/dir", "/s", reader_of({}));
    EXPECT_FALSE(plan.backend.has_value());
    EXPECT_FALSE(plan.icon.has_value());
    EXPECT_FALSE(plan.private_browsing);
    EXPECT_EQ(plan.storage_directory, "/data/dir/webview");
  }
}

// The callback can only flip the window, so a second request for true must not reach it, or the
// window would leave fullscreen. The calls true, true, false bring the count to 1, 1, 2.
TEST(WindowFullscreen, SameValueTwiceTogglesOnce) {
  int toggles = 0;
  WindowFullscreen fullscreen([&] { ++toggles; });
  EXPECT_TRUE(fullscreen.set_fullscreen(true));
  EXPECT_TRUE(fullscreen.set_fullscreen(true));
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(fullscreen.set_fullscreen(false));
  EXPECT_EQ(toggles, 2);
}

TEST(WindowFullscreen, FalseOnANormalWindowTogglesNothing) {
  int toggles = 0;
  WindowFullscreen fullscreen([&] { ++toggles; });
  EXPECT_FALSE(fullscreen.set_fullscreen(false));
  EXPECT_EQ(toggles, 0);
}

TEST(WindowFullscreen, FailedToggleKeepsTheStateAndPassesTheError) {
  bool fail = true;
  int toggles = 0;
  WindowFullscreen fullscreen([&] {
    if (fail) throw std::runtime_error("toggle");
    ++toggles;
  });
  // The callback throws before it counts, so toggles is still 0 here. Had the state been recorded
  // as fullscreen despite the error, the next request for true would find nothing to do and the
  // count would stay 0.
  EXPECT_THROW(fullscreen.set_fullscreen(true), std::runtime_error);
  fail = false;
  EXPECT_TRUE(fullscreen.set_fullscreen(true));  // still normal, so this one toggles
  EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace arborel::desktop
