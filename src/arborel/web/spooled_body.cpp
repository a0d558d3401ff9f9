/*
 * Collects bytes in a string until one more append would pass MEMORY_LIMIT, then moves everything
 * into a spool file and stays there. Reads come from whichever store is in use, and for the file
 * rewind must come between the last write and the first read.
 */
#include "arborel/web/spooled_body.hpp"

#include <algorithm>
#include <stdexcept>

#include "arborel/web/spool_file.hpp"

namespace arborel::web {

SpooledBody::~SpooledBody() {
  file_.reset();
  if (!spool_path_.empty()) remove_spool_file(spool_path_);
}

void SpooledBody::append(const char* data, std::size_t size) {
  if (!file_ && memory_.size() + size > MEMORY_LIMIT) {
    // The path is stored before the open, so the destructor removes the file even when fopen
    // fails.
    spool_path_ = make_spool_file();
    file_.reset(std::fopen(spool_path_.c_str(), "w+b"));
    if (!file_) throw std::runtime_error("no temporary file for a request body");
    write(memory_.data(), memory_.size());
    std::string().swap(memory_);
  }
  if (file_) {
    write(data, size);
  } else {
    memory_.append(data, size);
  }
  size_ += size;
}

void SpooledBody::rewind() {
  if (file_) std::rewind(file_.get());
}

std::size_t SpooledBody::read_some(char* buffer, std::size_t size) {
  if (file_) return std::fread(buffer, 1, size, file_.get());
  std::size_t count = std::min(size, memory_.size() - position_);
  memory_.copy(buffer, count, position_);
  position_ += count;
  return count;
}

void SpooledBody::write(const char* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) {
    throw std::runtime_error("request body not written");
  }
}

}  // namespace arborel::web
