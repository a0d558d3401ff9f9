// A size-limited memory filesystem (tmpfs) mounted in a fresh temporary
// folder, for the tests of a full disk: a ballast file fills it so that an
// exact number of bytes stays free.
//
//   test::SmallFilesystem disk(16 << 20);
//   if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
//   disk.leave_free(64 << 10);
//
// Mounting needs root (CAP_SYS_ADMIN): elsewhere `mounted()` is false and
// the test skips. Header only. Not copyable; one owner, one thread.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temporary_directory.hpp"

namespace arborel::test {

class SmallFilesystem {
 public:
  // tmpfs counts whole pages: sizes given here are multiples of it.
  static constexpr std::uintmax_t PAGE_BYTES = 4096;

  explicit SmallFilesystem(std::uintmax_t size_bytes) : folder_("arborel-small-disk"), path_(folder_.path() / "disk") {
    std::filesystem::create_directory(path_);
    if (::geteuid() != 0) {
      refusal_ = "mounting a small filesystem needs root";
      return;
    }
    std::string options = "size=" + std::to_string(size_bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
      refusal_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFilesystem() {
    // Lazily: a file still open elsewhere must not keep the folder from going.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why the filesystem is not mounted.
  const std::string& refusal() const { return refusal_; }
  // The root of the small filesystem.
  const std::filesystem::path& path() const { return path_; }
  // The file that takes up the room; leave it out when listing what the
  // system wrote.
  std::filesystem::path ballast() const { return path_ / BALLAST_NAME; }

  std::uintmax_t free_bytes() const {
    struct statvfs facts {};
    if (::statvfs(path_.c_str(), &facts) != 0) throw std::system_error(errno, std::generic_category(), "statvfs");
    return static_cast<std::uintmax_t>(facts.f_bavail) * facts.f_frsize;
  }

  // Grows the ballast so that exactly `bytes` stay free (`bytes` a multiple
  // of PAGE_BYTES, no more than is free now).
  void leave_free(std::uintmax_t bytes) {
    std::uintmax_t free = free_bytes();
    if (bytes % PAGE_BYTES != 0 || bytes > free) throw std::invalid_argument("cannot leave that much free");
    int file = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) throw std::system_error(errno, std::generic_category(), "open the ballast");
    off_t end = ::lseek(file, 0, SEEK_END);
    int error = free == bytes ? 0 : ::posix_fallocate(file, end, static_cast<off_t>(free - bytes));
    ::close(file);
    if (error != 0) throw std::system_error(error, std::generic_category(), "fill the ballast");
    if (free_bytes() != bytes) throw std::runtime_error("the ballast left another amount free");
  }

  // Removes the ballast: the room comes back.
  void release() { std::filesystem::remove(ballast()); }

 private:
  static constexpr const char* BALLAST_NAME = "ballast";

  TemporaryDirectory folder_;
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace arborel::test
