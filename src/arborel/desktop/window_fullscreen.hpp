// The full-screen state of the native window, as the page asks for it.
#pragma once

#include <functional>

namespace arborel::desktop {

// Holds the state in which it last put one window, because the window kit
// offers only a toggle: repeated calls with the same value change nothing.
// Starts normal (the window opens outside full screen). The user leaving full
// screen by other means is not seen. Not thread-safe: the window kit calls it
// on its own (main) thread, one call at a time.
class WindowFullscreen {
 public:
  // `toggle` switches the window between full screen and normal; it is owned
  // with the window by the window kit and must outlive this object.
  explicit WindowFullscreen(std::function<void()> toggle) : toggle_(std::move(toggle)) {}

  // Toggles the window when `is_enabled` differs from the state held, then
  // returns the (new) state. When the toggle throws, the state is unchanged
  // and the error goes to the caller.
  bool set_fullscreen(bool is_enabled) {
    if (is_enabled != is_fullscreen_) {
      toggle_();
      is_fullscreen_ = is_enabled;
    }
    return is_fullscreen_;
  }

  // The state in which this object last put the window.
  bool is_fullscreen() const { return is_fullscreen_; }

 private:
  std::function<void()> toggle_;
  bool is_fullscreen_ = false;
};

}  // namespace arborel::desktop
