// Browser mode: the application in the user's own web browser.
#pragma once

#include <string>

#include "arborel/desktop/interrupt.hpp"

namespace arborel::desktop {

// Asks the system to open `url` in the default web browser (xdg-open; open on
// macOS), in a session of its own with a clean signal mask, so that Ctrl+C in
// the terminal does not reach the browser. The result is not examined: a
// browser that does not open is not reported. Returns the child's process id,
// or -1 when it could not be started. Never throws.
int open_in_browser(const std::string& url);

// Opens the browser at `url`, reports "Arborel est ouvert sur <url> (Ctrl+C
// pour arrêter).", then waits, one second at a time, until an interrupt comes,
// and returns normally. Main thread only.
void wait_in_browser(const std::string& url, InterruptSignal& interrupt);

}  // namespace arborel::desktop
