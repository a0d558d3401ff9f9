#include "arborel/storage/file_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"

namespace arborel::storage {
namespace fs = std::filesystem;

namespace {

// Beyond this many files, one sync of the filesystem costs less than one
// per file.
constexpr std::size_t FILES_SYNCED_ONE_BY_ONE = 8;

// Opens `path` with `flags` and runs `sync` on the descriptor; a missing
// path is passed over.
template <typename Sync>
void sync_path(const fs::path& path, int flags, Sync sync) {
  int descriptor = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0 && errno == ENOENT) return;
  if (descriptor < 0) arborel::throw_file_system_error(errno, "cannot open a file to sync it", path);
  int result = sync(descriptor);
  int error = errno;
  ::close(descriptor);
  if (result != 0) arborel::throw_file_system_error(error, "cannot sync a file to the disk", path);
}

bool is_bare_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  return fs::path(name).filename() == fs::path(name);
}

}  // namespace

void sync_stored_files(const FileStore& store, std::span<const std::string> file_names) {
  if (file_names.empty()) return;
  const fs::path& folder = store.directory();
#if defined(__linux__)
  if (file_names.size() > FILES_SYNCED_ONE_BY_ONE) {
    // Every dirty page of the filesystem, the folder's entries included.
    sync_path(folder, O_RDONLY | O_DIRECTORY, [](int descriptor) { return ::syncfs(descriptor); });
    arborel::crash_point("files.synced");
    return;
  }
#endif
  for (const auto& name : file_names) {
    if (is_bare_file_name(name)) sync_path(folder / name, O_RDONLY, [](int descriptor) { return ::fsync(descriptor); });
  }
  // A file whose name a power cut loses is lost too.
  sync_path(folder, O_RDONLY | O_DIRECTORY, [](int descriptor) { return ::fsync(descriptor); });
  arborel::crash_point("files.synced");
}

void sync_file_content(const fs::path& path) {
  sync_path(path, O_RDONLY, [](int descriptor) { return ::fdatasync(descriptor); });
}

}  // namespace arborel::storage
