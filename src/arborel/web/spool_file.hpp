// The private files that hold request bodies, and uploaded parts of forms,
// too large to keep in memory.
//
// Each file lies alone in a folder of the system's temporary directory,
// "<temporary directory>/arborel-upload-XXXXXX", made by mkdtemp (mode 0700)
// and locked (flock) by its process for as long as the file lives, under the
// name "content", created with mode 0600 whatever the process's umask: no
// other account can list or read an upload. The lock is the one of the
// application's scratch folders, so that a start removes the folders that a
// dead process left (remove_abandoned_scratch_folders with
// SPOOL_FOLDER_PREFIX).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace arborel::web {

inline constexpr std::string_view SPOOL_FOLDER_PREFIX = "arborel-upload-";

// Makes a spool folder with its empty file and returns the file's path, for
// its caller to open. Both live until remove_spool_file. Throws
// std::system_error when either cannot be made.
std::filesystem::path make_spool_file();

// Releases a path of make_spool_file: removes the file with its folder, then
// lets the lock go. Does nothing for another path; never throws.
void remove_spool_file(const std::filesystem::path& path) noexcept;

}  // namespace arborel::web
