// The desktop program from start to end: command line, host system, data
// directory, port, background server, then the native window or the browser,
// and the server's stop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "arborel/desktop/interrupt.hpp"
#include "arborel/host_system.hpp"

namespace arborel::desktop {

// The native window's step: shows `url` in a window of its own keeping its
// browser storage under `data_directory`, and returns once the window is
// closed (by the user, or by an interrupt once it is shown). Throws
// Interrupted when an interrupt comes before the window is shown, and the
// window kit's errors.
using WindowOpener = std::function<void(const std::string& url, HostSystem system,
                                        const std::filesystem::path& data_directory, InterruptSignal& interrupt)>;

// Runs the launcher on the main thread and returns the exit status: 0 at a
// normal end and after the help, 2 after a command-line error, 1 when an error
// ends the program (reported on standard error with its kind and message),
// 130 when an interrupt does. Sets the process's umask to 077 first, so that
// what the program writes (data directory and its folders, databases, stored
// files, journals, exports, staged graphs) is its user's alone; a data
// directory that exists already keeps its mode. Call once, first thing in
// main(), before any other thread exists. When the server thread is left
// running after its stop request, the process ends here with that status
// rather than return.
int launcher_main(int argc, char** argv, const WindowOpener& open_window);

}  // namespace arborel::desktop
