/*
 * Makes, locks and removes temporary folders, and sweeps up those left behind. A ScratchFolder
 * makes its path before it takes the lock, so for a moment the folder exists empty and unlocked.
 * The sweep collects candidates first, then tries each lock without waiting and removes only
 * folders that have content.
 */
#include "arborel/storage/scratch_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace arborel::storage {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

fs::path make_private_folder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

}  // namespace

FolderLock::FolderLock(const fs::path& folder, Mode mode)
    : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (descriptor_ < 0) throw fs::filesystem_error("cannot open the folder", folder, last_error());
  // The lock belongs to this opening of the folder, so TRY also fails against another FolderLock
  // of the same process.
  if (::flock(descriptor_, LOCK_EX | (mode == TRY ? LOCK_NB : 0)) != 0) {
    // Saved before close, which may overwrite errno.
    auto error = last_error();
    ::close(descriptor_);
    throw fs::filesystem_error("the folder is in use", folder, error);
  }
}

FolderLock::~FolderLock() { ::close(descriptor_); }

ScratchFolder::ScratchFolder(std::string_view prefix) : path_(make_private_folder(prefix)), lock_(path_) {}

// The body runs before lock_ is destroyed, so the folder is still locked while its content goes.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void remove_abandoned_scratch_folders(std::string_view prefix) {
  std::error_code error;
  fs::path directory = fs::temp_directory_path(error);
  if (error) return;
  std::vector<fs::path> folders;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    // Exactly the names mkdtemp gives: the prefix and six characters.
    std::string name = entry->path().filename().string();
    // With the prefix "job-", four characters, only names of ten characters pass.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    // The status of the entry itself is read, so a symbolic link to a folder is not collected.
    if (fs::symlink_status(entry->path(), error).type() == fs::file_type::directory) folders.push_back(entry->path());
  }
  for (const auto& folder : folders) {
    try {
      FolderLock held(folder, FolderLock::TRY);
      if (fs::is_empty(folder, error) || error) continue;
      fs::remove_all(folder, error);
    } catch (const fs::filesystem_error&) {
      // Held by a living process, or gone meanwhile.
    }
  }
}

}  // namespace arborel::storage
