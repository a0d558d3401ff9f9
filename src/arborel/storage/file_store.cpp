/*
 * Stores uploads under generated names in one flat folder and finds or removes them by name.
 * Content comes through a ByteSource, a callable that fills a buffer and returns 0 at the end;
 * source_of makes one from bytes or a stream, and save and read_upload pull from it until the end
 * or the limit. path_of and delete_file act on bare names only, without any folder part.
 */
#include "arborel/storage/file_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/file_journal.hpp"

namespace arborel::storage {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAXIMUM_SUFFIX_LENGTH = 10;
constexpr std::size_t BYTES_PER_MEBIBYTE = 1048576;

// The suffix a stored name may carry, or the empty text. Only letters, digits
// and dots can reach a file name, so no path syntax ever does.
std::string clean_suffix(std::string_view suffix) {
  std::size_t length = 0;
  bool has_alphanumeric = false;
  // length counts code points, dots included, as continue still runs the increment: ".tar.gz"
  // counts 7 and is kept, while "..." has no letter or digit and gives the empty text.
  for (std::size_t position = 0; position < suffix.size(); ++length) {
    char32_t c = arborel::next_code_point(suffix, position);
    if (c == U'.') continue;
    if (!is_letter_or_number(c)) return {};
    has_alphanumeric = true;
  }
  if (!has_alphanumeric || length > MAXIMUM_SUFFIX_LENGTH) return {};
  return lower_case(suffix);
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return false;
  // A separator makes the two differ: "a/b" has the file name "b", and "a/" an empty one.
  return fs::path(name).filename() == fs::path(name);
}

[[noreturn]] void throw_file_error(const char* what, const fs::path& path) {
  arborel::throw_file_system_error(errno, what, path);
}

// A file opened for writing, closed by its destructor when not closed before.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw_file_error("cannot create the file", path_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_) std::fclose(file_);
  }

  void write(const char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) throw_file_error("cannot write the file", path_);
  }

  void close() {
    std::FILE* file = file_;
    // fclose gives up the stream even when it fails, so the destructor must not close it again.
    // Buffered bytes may be written only at that call, which is why its result is checked.
    file_ = nullptr;
    if (std::fclose(file) != 0) throw_file_error("cannot write the file", path_);
  }

 private:
  fs::path path_;
  std::FILE* file_;
};

}  // namespace

ByteSource source_of(std::string_view bytes) {
  // Shared, so that copies of the callable go on from one position. The bytes are only viewed and
  // must outlive it.
  auto position = std::make_shared<std::size_t>(0);
  return [bytes, position](char* buffer, std::size_t capacity) {
    std::size_t count = std::min(capacity, bytes.size() - *position);
    std::copy_n(bytes.data() + *position, count, buffer);
    *position += count;
    return count;
  };
}

ByteSource source_of(std::istream& stream) {
  return [&stream](char* buffer, std::size_t capacity) -> std::size_t {
    if (capacity == 0 || stream.eof()) return 0;
    stream.read(buffer, static_cast<std::streamsize>(capacity));
    // A last short read sets both eof and fail, which is a normal end; bad, or fail without eof,
    // is an error.
    if (stream.bad() || (stream.fail() && !stream.eof())) {
      throw std::ios_base::failure("cannot read the uploaded stream");
    }
    return static_cast<std::size_t>(stream.gcount());
  };
}

std::string upload_too_large_message(std::size_t maximum_bytes) {
  return "Fichier trop volumineux (maximum " + std::to_string(maximum_bytes / BYTES_PER_MEBIBYTE) + " Mo).";
}

std::string read_upload(const ByteSource& source, std::size_t maximum_bytes) {
  // One byte past the limit is enough to know the stream is too long.
  std::size_t wanted = maximum_bytes == SIZE_MAX ? SIZE_MAX : maximum_bytes + 1;
  std::string content;
  // With a limit of 10, wanted is 11: a 12-byte stream stops at 11 bytes and is refused, while a
  // 10-byte one ends on a read of 0 and is returned.
  while (content.size() < wanted) {
    std::size_t old_size = content.size();
    std::size_t piece = std::min(COPY_CHUNK_BYTES, wanted - old_size);
    content.resize(old_size + piece);
    std::size_t got = source(content.data() + old_size, piece);
    content.resize(old_size + std::min(got, piece));
    if (got == 0) break;
  }
  if (content.size() > maximum_bytes) throw DomainError(upload_too_large_message(maximum_bytes));
  return content;
}

FileStore::FileStore(fs::path directory, fs::path journal_directory)
    : directory_(std::move(directory)), journal_directory_(std::move(journal_directory)) {
  fs::create_directories(directory_);
}

std::string FileStore::save(const ByteSource& source, std::string_view suffix, std::size_t maximum_bytes,
                            FileJournal* journal) const {
  std::string file_name = arborel::generate_identifier() + clean_suffix(suffix);
  fs::path path = directory_ / file_name;
  // Comes before the file exists, so that a crash at any later point leaves only a file that the
  // journal names.
  if (journal) journal->record_placed(file_name);
  try {
    OutputFile file(path);
    std::vector<char> buffer(COPY_CHUNK_BYTES);
    std::size_t total = 0;
    for (;;) {
      std::size_t got = std::min(source(buffer.data(), buffer.size()), buffer.size());
      if (got == 0) break;
      total += got;
      // Checked before the piece is written, so the file never grows past the limit.
      if (total > maximum_bytes) throw DomainError(upload_too_large_message(maximum_bytes));
      file.write(buffer.data(), got);
    }
    file.close();
  } catch (...) {
    // Unwinding has already closed the file. Its name may stay in the journal, as delete_file
    // ignores a missing file.
    std::error_code ignored;
    fs::remove(path, ignored);
    throw;
  }
  return file_name;
}

fs::path FileStore::path_of(std::string_view file_name) const {
  if (is_bare_file_name(file_name)) {
    fs::path path = directory_ / fs::path(file_name);
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link counts as missing, as does a file
    // whose status cannot be read.
    if (fs::symlink_status(path, error).type() == fs::file_type::regular) return path;
  }
  throw FileMissing(std::string(file_name));
}

void FileStore::delete_file(std::string_view file_name) const {
  if (!is_bare_file_name(file_name)) return;
  fs::path path = directory_ / fs::path(file_name);
  std::error_code error;
  auto type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::not_found) return;
  if (type == fs::file_type::directory) {
    throw fs::filesystem_error("a stored name names a folder", path, std::make_error_code(std::errc::is_a_directory));
  }
  // remove gives false without an error when the file vanished after the check above; that counts
  // as done.
  if (!fs::remove(path, error) && error) throw fs::filesystem_error("cannot remove the file", path, error);
}

}  // namespace arborel::storage
