// The object the page reaches through the web channel: its one method,
// set_fullscreen, forwards to the window's WindowFullscreen. Private to this
// folder.
#pragma once

#include <QObject>
#include <QWidget>

#include "arborel/desktop/window_fullscreen.hpp"

namespace arborel::desktop::window {

// Lives on the main thread with the window, which the web channel calls one
// message at a time: calls never overlap.
class FullscreenBridge : public QObject {
  Q_OBJECT

 public:
  // `window` must outlive the bridge.
  explicit FullscreenBridge(QWidget& window, QObject* parent = nullptr);

  // The new full-screen state. A toggle that fails leaves the state as it was
  // and answers it.
  Q_INVOKABLE bool set_fullscreen(bool is_enabled);

 private:
  WindowFullscreen fullscreen_;
};

}  // namespace arborel::desktop::window
