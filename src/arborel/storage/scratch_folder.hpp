// Private folders of the system's temporary directory that hold the files
// of one piece of work (an export's archive, a staged graph). Each is
// locked by its process for as long as it lives, so that a later start of
// the application can tell the folders of a process that died without
// removing them (killed, power cut) from those of a process still at work.
#pragma once

#include <filesystem>
#include <string_view>

namespace arborel::storage {

// An exclusive lock on a folder, held by this process until the object goes
// or the process dies. Not copyable.
class FolderLock {
 public:
  enum Mode { WAIT, TRY };
  // Throws std::filesystem::filesystem_error when the folder cannot be
  // opened, and with TRY when another holder has it.
  explicit FolderLock(const std::filesystem::path& folder, Mode mode = WAIT);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_;
};

// "<temporary directory>/<prefix>XXXXXX", made by mkdtemp (mode 0700, never
// an existing path) and locked. Not copyable; one owner.
class ScratchFolder {
 public:
  // Throws std::system_error or std::filesystem::filesystem_error when the
  // folder cannot be made or locked.
  explicit ScratchFolder(std::string_view prefix);
  // Removes the folder with its content, errors ignored, then lets it go.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  FolderLock lock_;
};

// Removes the folders "<temporary directory>/<prefix>XXXXXX" that no living
// process holds. An empty folder stays: its process may have made it and not
// locked it yet. Never fails.
void remove_abandoned_scratch_folders(std::string_view prefix);

}  // namespace arborel::storage
