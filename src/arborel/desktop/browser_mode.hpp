// Browser mode: the application in the user's own web browser.
#pragma once

#include <filesystem>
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
//
// The address carries the access token, and the arguments of a process can be
// read by every account of the machine: the browser is given instead a page
// in `data_directory` that only the user can read, which sends it on to
// `url`, and which is removed when the wait ends. Throws std::system_error
// when that page cannot be written.
void wait_in_browser(const std::string& url, const std::filesystem::path& data_directory, InterruptSignal& interrupt);

// Removes the pages "open-<pid>.html" of `data_directory` that processes no
// longer running left behind (killed before they could remove theirs). A
// page of a living process, this one's included, stays. Never throws.
void remove_abandoned_browser_pages(const std::filesystem::path& data_directory) noexcept;

}  // namespace arborel::desktop
