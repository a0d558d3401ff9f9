// A request body as the server's event loop reads it before the request's
// handler runs: kept in memory up to MEMORY_LIMIT bytes, beyond in a private
// spool file (spool_file.hpp), removed with the body.
//
// Filled by the event-loop thread, then read by the one worker that handles
// the request; never by both at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "arborel/web/request.hpp"

namespace arborel::web {

class SpooledBody : public BodySource {
 public:
  static constexpr std::size_t MEMORY_LIMIT = 1024 * 1024;

  SpooledBody() = default;
  ~SpooledBody() override;
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  // The bytes appended so far.
  std::uintmax_t size() const { return size_; }

  // Throws std::runtime_error (or std::system_error from make_spool_file)
  // when the spool file cannot be made or written.
  void append(const char* data, std::size_t size);

  // Makes the next read start at the first byte; call once, after the last
  // append.
  void rewind();

  std::size_t read_some(char* buffer, std::size_t size) override;

 private:
  void write(const char* data, std::size_t size);

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string memory_;
  std::size_t position_ = 0;
  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path spool_path_;  // of file_, removed with this object
  std::uintmax_t size_ = 0;
};

}  // namespace arborel::web
