// The native window of the desktop program. This header carries no window
// kit's headers; the kits live in this folder's sources, linked only into the
// launcher.
#pragma once

#include <filesystem>
#include <string>

#include "arborel/desktop/interrupt.hpp"
#include "arborel/host_system.hpp"

namespace arborel::desktop::window {

// Shows `url` in a window titled "Arborel", 1400 x 900 (at least 900 x 600),
// whose web view keeps its cookies and storage in <data_directory>/webview and
// offers the page one callable, `window.arborel.set_fullscreen(isEnabled)`
// (a promise of the new state). Sets the window kit's environment first (see
// plan_window). Blocks until the window is closed: by the user, by the page
// (window.close()), or, once it is shown, by an interrupt, which ends the run
// as a close does. Throws Interrupted when an interrupt came before the window
// is shown, and std::runtime_error for the window kit's failures (on Linux,
// also when there is no display to show it on). On macOS and
// Windows the system's own web view is expected, which this build does not
// carry: it throws std::runtime_error there. Main thread only, once per run.
void open_window(const std::string& url, HostSystem system, const std::filesystem::path& data_directory,
                 InterruptSignal& interrupt);

}  // namespace arborel::desktop::window
