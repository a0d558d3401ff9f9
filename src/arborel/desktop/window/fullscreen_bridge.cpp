/*
 * Carries the page's full-screen requests to a WindowFullscreen, whose toggle reads the window's
 * current state and reverses it; a failure is answered with the state held, not thrown.
 */
#include "arborel/desktop/window/fullscreen_bridge.hpp"

namespace arborel::desktop::window {

FullscreenBridge::FullscreenBridge(QWidget& window, QObject* parent)
    : QObject(parent), fullscreen_([&window] {
        if (window.isFullScreen()) {
          window.showNormal();
        } else {
          window.showFullScreen();
        }
      }) {}

bool FullscreenBridge::set_fullscreen(bool is_enabled) {
  try {
    return fullscreen_.set_fullscreen(is_enabled);
  } catch (...) {
    // Nothing may escape into the window kit's event loop.
    return fullscreen_.is_fullscreen();
  }
}

}  // namespace arborel::desktop::window
