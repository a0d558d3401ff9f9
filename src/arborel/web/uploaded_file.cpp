/*
 * Stores one form part in a string, or past MEMORY_LIMIT in a temporary file, and gives it back as
 * a stream or a string. The pieces go through append, then finish flushes them, and reading comes
 * after that. A size_ above limit_ marks a part that is full, whose further bytes are dropped.
 */
#include "arborel/web/uploaded_file.hpp"

#include <stdexcept>

#include "arborel/web/spool_file.hpp"

namespace arborel::web {

namespace {
constexpr std::size_t MEMORY_LIMIT = 1024 * 1024;
}

UploadedFile::UploadedFile(std::string file_name, std::string content_type, std::uintmax_t limit)
    : file_name_(std::move(file_name)), content_type_(std::move(content_type)), limit_(limit) {}

UploadedFile::~UploadedFile() {
  // The stream closes before its folder goes.
  spill_.reset();
  if (!spill_path_.empty()) remove_spool_file(spill_path_);
}

void UploadedFile::append(std::string_view bytes) {
  if (size_ > limit_) {
    if (!bytes.empty()) too_large_ = true;
    return;
  }
  // Room includes one byte past the limit. With limit 10 and size 8 it is 3, so a 5-byte piece is
  // cut to 3 and size_ ends at 11.
  std::uintmax_t room = limit_ + 1 - size_;
  if (bytes.size() > room) {
    too_large_ = true;
    bytes = bytes.substr(0, static_cast<std::size_t>(room));
  }
  if (size_ + bytes.size() > limit_) too_large_ = true;
  if (!spill_ && memory_.size() + bytes.size() > MEMORY_LIMIT) {
    // Private to this account, and left to the next start should the
    // process die first.
    spill_path_ = make_spool_file();
    spill_ = std::make_unique<std::fstream>(spill_path_, std::ios::in | std::ios::out | std::ios::binary);
    if (!*spill_) throw std::runtime_error("cannot create a temporary file for an upload");
    spill_->write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
    memory_.clear();
    memory_.shrink_to_fit();
  }
  if (spill_) {
    spill_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*spill_) throw std::runtime_error("cannot write a temporary file for an upload");
  } else {
    memory_.append(bytes);
  }
  size_ += bytes.size();
}

void UploadedFile::finish() {
  if (spill_) spill_->flush();
}

std::istream& UploadedFile::stream() {
  if (spill_) {
    // Only the first call rewinds; later calls keep the reader's position.
    if (!stream_ready_) {
      spill_->clear();
      spill_->seekg(0);
      stream_ready_ = true;
    }
    return *spill_;
  }
  if (!memory_stream_) memory_stream_ = std::make_unique<std::istringstream>(memory_);
  return *memory_stream_;
}

std::string UploadedFile::read_all() {
  if (!spill_) return memory_;
  std::string content;
  content.resize(static_cast<std::size_t>(size_));
  // A fail state left by an earlier read would make seekg do nothing. Afterwards the shared stream
  // is back at the start, whatever position stream() had reached.
  spill_->clear();
  spill_->seekg(0);
  spill_->read(content.data(), static_cast<std::streamsize>(content.size()));
  spill_->clear();
  spill_->seekg(0);
  stream_ready_ = true;
  return content;
}

}  // namespace arborel::web
