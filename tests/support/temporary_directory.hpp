// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes. Its name is made unique by mkdtemp, and its
// path is canonical (the temporary directory may itself be a link).
//
//   test::TemporaryDirectory directory;
//   auto database = directory.path() / "arborel.sqlite3";
//
// Header only. Not copyable; one owner, any thread.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace arborel::test {

class TemporaryDirectory {
 public:
  // Makes "<temporary directory>/<prefix>-XXXXXX"; throws std::system_error
  // when it cannot be made.
  explicit TemporaryDirectory(std::string_view prefix = "arborel-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = std::filesystem::canonical(pattern);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace arborel::test
