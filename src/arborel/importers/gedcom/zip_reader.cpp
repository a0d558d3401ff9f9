/*
 * Presents a C++ stream to libzip as a read-only source, lists the archive's entries on
 * construction and reads one entry at a time into memory. libzip calls StreamSource::callback for
 * its reads and seeks, and handle answers from the part of the stream that begins where it stood
 * at construction. The source lives in State, which the reader holds until the archive has been
 * discarded. is_zip_archive stands apart: it looks for an end record in the last bytes of a stream
 * without opening anything.
 */
#include "arborel/importers/gedcom/zip_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "arborel/base/errors.hpp"

namespace arborel::importers::gedcom {

namespace {

constexpr std::string_view UNREADABLE_ARCHIVE = "Archive .zip illisible.";
// The end record has 22 fixed bytes, and its 16-bit comment length allows up to 65535 more, so it
// begins within the last 65557 bytes.
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t MAXIMUM_COMMENT = 65535;

// A libzip source over a seekable std::istream, from its position at
// creation to its end.
class StreamSource {
 public:
  explicit StreamSource(std::istream& stream) : stream_(stream) {
    // A flag left by an earlier read would make tellg fail and give a wrong base.
    stream_.clear();
    base_ = static_cast<std::uint64_t>(stream_.tellg());
    stream_.seekg(0, std::ios::end);
    // A stream standing at 100 whose end is at 1100 gives base 100 and size 1000; libzip's offset
    // 0 is then stream position 100.
    size_ = static_cast<std::uint64_t>(stream_.tellg()) - base_;
    stream_.seekg(static_cast<std::streamoff>(base_));
    zip_error_init(&error_);
  }
  ~StreamSource() { zip_error_fini(&error_); }

  // libzip takes a plain function pointer, so the object travels as the user pointer and is
  // recovered here.
  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<StreamSource*>(user)->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      // Nothing is released here, since the object belongs to State and libzip only borrows it.
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_READ: {
        // With size 1000 and offset 990, a request for 64 bytes is cut to 10. At the end it
        // becomes 0, which libzip takes as the end of the data. The inner min keeps the
        // subtraction from wrapping.
        length = std::min<zip_uint64_t>(length, size_ - std::min(offset_, size_));
        stream_.clear();
        // Seeks before each read, so the result does not depend on where the stream was left by
        // other use.
        stream_.seekg(static_cast<std::streamoff>(base_ + offset_));
        stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
        auto count = static_cast<zip_uint64_t>(stream_.gcount());
        // The length was already cut to what the stream holds, so a short count is a read failure
        // and not the end.
        if (count != length) {
          zip_error_set(&error_, ZIP_ER_READ, EIO);
          return -1;
        }
        offset_ += count;
        return static_cast<zip_int64_t>(count);
      }
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        // Hands over what an earlier -1 stored in error_.
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_SEEK: {
        // Decodes the seek request and refuses a target outside the data, leaving the reason in
        // error_.
        zip_int64_t target = zip_source_seek_compute_offset(offset_, size_, data, length, &error_);
        if (target < 0) return -1;
        offset_ = static_cast<zip_uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(offset_);
      case ZIP_SOURCE_SUPPORTS:
        // Declares seeking but no writing command; -1 ends the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  std::istream& stream_;
  std::uint64_t base_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
  zip_error_t error_;
};

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipReader::State {
  explicit State(std::istream& stream) : source(stream) {}
  // Must stay at a fixed address while libzip holds the pointer; the unique_ptr to State ensures
  // that even though the reader has other members.
  StreamSource source;
  zip_t* archive = nullptr;
};

ZipReader::ZipReader(std::istream& stream) : state_(std::make_unique<State>(stream)) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&StreamSource::callback, &state_->source, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    throw std::bad_alloc();
  }
  state_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (state_->archive == nullptr) {
    // On failure the source still belongs to the caller. After a successful open the archive owns
    // it, and zip_discard releases it.
    zip_source_free(source);
    throw DomainError(std::string(UNREADABLE_ARCHIVE));
  }
  zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    auto position = static_cast<zip_uint64_t>(index);
    // Strict: code page 437 unless the entry is flagged UTF-8; libzip refuses
    // at opening a flagged name that is no UTF-8.
    const char* name = zip_get_name(state_->archive, position, ZIP_FL_ENC_STRICT);
    zip_stat_t stat;
    if (name == nullptr || zip_stat_index(state_->archive, position, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      // The destructor does not run for a constructor that throws, so the archive has to be
      // released here.
      zip_discard(state_->archive);
      state_->archive = nullptr;
      throw DomainError(std::string(UNREADABLE_ARCHIVE));
    }
    entries_.push_back({position, std::string(name), stat.size});
  }
}

ZipReader::~ZipReader() {
  // Discards rather than closes, as nothing is to be written back. This runs before State and the
  // stream source in it are destroyed.
  if (state_ && state_->archive) zip_discard(state_->archive);
}

std::string ZipReader::read(const ZipEntry& entry, std::uint64_t maximum_bytes) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(state_->archive, entry.index, 0));
  if (!file) {
    throw ZipDataError("cannot open " + entry.name + ": " + zip_strerror(state_->archive));
  }
  // The extra byte has two uses. For a declared size of 10 and a bound of 100, asking for 11 makes
  // libzip reach the end and run its checks. For a declared size of 500, 101 bytes come back and
  // show that the bound is passed.
  std::uint64_t wanted = std::min(entry.declared_size, maximum_bytes) + 1;
  std::string content;
  // Starts at 1 MiB at most and doubles as data arrives, so a large declared size alone does not
  // reserve that much memory.
  content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, std::uint64_t{1} << 20)));
  std::uint64_t total = 0;
  while (total < wanted) {
    if (total == content.size()) {
      content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, content.size() * 2)));
    }
    zip_int64_t count = zip_fread(file.get(), content.data() + total, content.size() - total);
    if (count < 0) throw ZipDataError("cannot read " + entry.name + ": " + zip_file_strerror(file.get()));
    // The end of the data; coming before the declared size, it is caught by the comparison below.
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
  }
  content.resize(static_cast<std::size_t>(total));
  // libzip checks the CRC-32 and the size only when a read reaches the end
  // of the data, which data longer than its header says never does.
  if (entry.declared_size <= maximum_bytes && total != entry.declared_size) {
    throw ZipDataError("cannot read " + entry.name + ": its data does not have the size its header declares");
  }
  return content;
}

bool is_zip_archive(std::istream& stream) {
  stream.clear();
  stream.seekg(0, std::ios::end);
  auto size = static_cast<std::uint64_t>(stream.tellg());
  std::uint64_t tail = std::min<std::uint64_t>(size, END_RECORD_SIZE + MAXIMUM_COMMENT);
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  stream.seekg(static_cast<std::streamoff>(size - tail));
  stream.read(bytes.data(), static_cast<std::streamsize>(tail));
  // Cut to what was really read, so the search does not run over filler bytes.
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  stream.clear();
  stream.seekg(0);
  // The last "PK\5\6" that leaves room for a whole record after it.
  for (std::size_t position = bytes.rfind("PK\x05\x06"); position != std::string::npos;
       position = position == 0 ? std::string::npos : bytes.rfind("PK\x05\x06", position - 1)) {
    if (position + END_RECORD_SIZE <= bytes.size()) return true;
  }
  return false;
}

}  // namespace arborel::importers::gedcom
