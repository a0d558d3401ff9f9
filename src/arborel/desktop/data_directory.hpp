// Where the desktop program keeps its data: the profiles and the native
// window's browser storage.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "arborel/host_system.hpp"

namespace arborel::desktop {

// The environment variable that names the data directory.
inline constexpr std::string_view DATA_DIRECTORY_VARIABLE = "ARBOREL_DATA_DIRECTORY";

// The data directory of this run, absolute and existing. First match wins:
// `requested_directory` when given (even empty: the working directory), else
// ARBOREL_DATA_DIRECTORY when set and not empty (taken verbatim), else
// get_default_data_directory(system). A leading "~" or "~user" is expanded,
// the path made absolute against the working directory with symbolic links,
// "." and ".." resolved, and the directory created with its missing parents
// (an existing one is left untouched). Throws std::filesystem::filesystem_error
// when it cannot be created (a file in its place, no permission) and
// std::runtime_error when a home directory cannot be found.
std::filesystem::path resolve_data_directory(const std::optional<std::filesystem::path>& requested_directory,
                                             HostSystem system);

// The usual per-user data directory on `system`; creates nothing, and may be
// relative when XDG_DATA_HOME or APPDATA is:
//   LINUX: $XDG_DATA_HOME (when set and not empty) or ~/.local/share, then "arborel";
//   MACOS: ~/Library/Application Support/Arborel;
//   WINDOWS: $APPDATA (when set and not empty) or ~/AppData/Roaming, then "Arborel".
// Throws std::runtime_error when the home directory is needed and unknown.
std::filesystem::path get_default_data_directory(HostSystem system);

// The current user's home directory: HOME when set and not empty, else the
// user database's entry. Throws std::runtime_error when neither tells.
std::filesystem::path home_directory();

// `path` with a leading "~" replaced by the current user's home directory and
// a leading "~name" by that user's; other paths unchanged. Throws
// std::runtime_error "Dossier personnel introuvable : ~name" for an unknown user.
std::filesystem::path expand_user(const std::filesystem::path& path);

}  // namespace arborel::desktop
