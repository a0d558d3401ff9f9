// The launcher's one channel to the user: a few French lines on standard
// error, and the application's name. The launcher keeps no log file.
#pragma once

#include <exception>
#include <string_view>

namespace arborel::desktop {

// Title of the native window; folder name of the default data directory on
// macOS and Windows.
inline constexpr std::string_view APPLICATION_NAME = "Arborel";

// Makes the standard streams safe for the rest of the run. Call once on the
// main thread, before any file is opened: notes whether the process has a
// standard error stream and keeps a private copy of it for `report`, then puts
// /dev/null on each standard descriptor (0, 1, 2) that is closed, so that no
// file opened later takes that number and receives what was meant for the
// terminal. Never throws.
void secure_standard_streams();

// Writes `message` unchanged, then one line feed, on the standard error stream
// the process started with; writes nothing when it had none. Never throws.
// Main thread only (calls are not serialised).
void report(std::string_view message);

// Reports an error that ends the program: its kind and message on one line,
// then each nested cause (std::nested_exception) on a line of its own.
void report_error(const std::exception& error);

}  // namespace arborel::desktop
