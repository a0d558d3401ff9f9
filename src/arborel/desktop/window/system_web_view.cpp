// On macOS and Windows the window shows the system's own web view (WKWebView,
// WebView2), driven through the same plan: title, size, minimum size, storage
// folder, no icon, and the page's `set_fullscreen` bound to a WindowFullscreen.
// Those web views do not exist on the systems this program is built on; the
// build carries this stand-in, which says so.
#include <stdexcept>

#include "arborel/desktop/window/window_kits.hpp"

namespace arborel::desktop::window {

void run_system_web_view(const WindowPlan& plan, InterruptSignal& interrupt) {
  (void)plan;
  interrupt.check();
  throw std::runtime_error("Fenêtre native indisponible sur ce système : utilisez --browser.");
}

}  // namespace arborel::desktop::window
