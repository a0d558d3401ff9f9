// The window kits behind open_window, one per kind of web view. Private to
// this folder.
#pragma once

#include "arborel/desktop/interrupt.hpp"
#include "arborel/desktop/window_plan.hpp"

namespace arborel::desktop::window {

// Qt WebEngine (Linux). Blocks until the window is closed.
void run_qt_window(const WindowPlan& plan, InterruptSignal& interrupt);

// The system's own web view (WKWebView on macOS, WebView2 on Windows).
void run_system_web_view(const WindowPlan& plan, InterruptSignal& interrupt);

}  // namespace arborel::desktop::window
