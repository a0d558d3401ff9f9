// One file part of a multipart form, as the route receives it.
//
// The framework keeps at most `limit + 1` bytes of a part (the limit that the
// route declared for it), spilling to a temporary file above 1 MiB; the rest
// of a longer part is read and dropped, and `too_large()` tells the handler,
// which answers with its own message. Owned by one request; not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace arborel::web {

class UploadedFile {
 public:
  UploadedFile(std::string file_name, std::string content_type, std::uintmax_t limit);
  ~UploadedFile();
  UploadedFile(const UploadedFile&) = delete;
  UploadedFile& operator=(const UploadedFile&) = delete;

  // The file name that the client gave for the part, as sent ("" when none).
  const std::string& file_name() const { return file_name_; }
  // The content type that the client declared ("" when none).
  const std::string& content_type() const { return content_type_; }
  // Number of bytes kept (at most limit + 1).
  std::uintmax_t size() const { return size_; }
  // True when the client sent more than the declared limit.
  bool too_large() const { return too_large_; }
  // The kept bytes as a seekable stream, positioned at the start on first use.
  std::istream& stream();
  // The kept bytes, whole.
  std::string read_all();

  // Used by the form reader: appends a piece of the part's content.
  void append(std::string_view bytes);
  void finish();

 private:
  std::string file_name_;
  std::string content_type_;
  std::uintmax_t limit_;
  std::uintmax_t size_ = 0;
  bool too_large_ = false;
  std::string memory_;
  std::filesystem::path spill_path_;
  std::unique_ptr<std::fstream> spill_;
  std::unique_ptr<std::istringstream> memory_stream_;
  bool stream_ready_ = false;
};

}  // namespace arborel::web
