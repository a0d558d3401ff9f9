/*
 * Makes and deletes folders that hold one file each, and keeps every folder's locked descriptor
 * open in `spools`. An entry is added only after its folder, lock and file all exist, and taking
 * it out gives the remover sole charge of the descriptor. The mutex guards the map alone, not the
 * file system calls.
 */
#include "arborel/web/spool_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace arborel::web {
namespace fs = std::filesystem;

namespace {

std::mutex spools_lock;
// The locked descriptor of the folder of each living spool file, by path.
std::map<fs::path, int> spools;  // guarded by spools_lock

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

fs::path make_spool_file() {
  std::string pattern = (fs::temp_directory_path() / (std::string(SPOOL_FOLDER_PREFIX) + "XXXXXX")).string();
  // `mkdtemp` writes the chosen name over the X's in `pattern`, so `folder` is read from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  fs::path folder = pattern;
  int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    // Saved first, since the cleanup calls may overwrite `errno`.
    int error = errno;
    if (lock >= 0) ::close(lock);
    ::rmdir(folder.c_str());
    throw std::system_error(error, std::generic_category(), "lock " + folder.string());
  }
  fs::path path = folder / "content";
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    int error = errno;
    ::close(lock);
    ::rmdir(folder.c_str());
    throw std::system_error(error, std::generic_category(), path.string());
  }
  ::close(file);
  std::lock_guard guard(spools_lock);
  spools.emplace(path, lock);
  return path;
}

void remove_spool_file(const fs::path& path) noexcept {
  int lock = -1;
  {
    std::lock_guard guard(spools_lock);
    auto found = spools.find(path);
    if (found == spools.end()) return;
    lock = found->second;
    // Erased under the mutex: a second call for this path returns early and cannot close a
    // descriptor number already reused.
    spools.erase(found);
  }
  std::error_code ignored;
  fs::remove_all(path.parent_path(), ignored);
  ::close(lock);
}

}  // namespace arborel::web
