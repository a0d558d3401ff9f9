// A zip archive read over a seekable stream with libzip: its central
// directory in order (names decoded, declared sizes), and entries read
// whole within a bound, their CRC-32 checked. Nothing is ever extracted to
// disk. One owner, one thread.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace arborel::importers::gedcom {

// One record of the central directory.
struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;  // UTF-8 when flagged, else read as code page 437; cut at NUL
  std::uint64_t declared_size = 0;
  bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

class ZipReader {
 public:
  // Opens the archive that starts at the current position of `stream`,
  // which must outlive the reader and is left open by it. Throws
  // DomainError "Archive .zip illisible." when the stream is no readable
  // archive: no end record, a damaged or cut-short directory, several disks,
  // a name flagged UTF-8 that is not.
  explicit ZipReader(std::istream& stream);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // The decompressed data of `entry`, at most `maximum_bytes` + 1 bytes of
  // it (more than `maximum_bytes` tells the caller the entry is too large).
  // Within the bound, the data is read to its end and checked against the
  // header. Throws ZipDataError when the data cannot be read or does not
  // match: a bad local header, a CRC-32 mismatch, more or fewer bytes than
  // the declared size, damaged data, encryption, an unknown method.
  std::string read(const ZipEntry& entry, std::uint64_t maximum_bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<ZipEntry> entries_;
};

// The data of an entry could not be read; what() names the entry and the
// reader's reason, in English, for diagnostics.
class ZipDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when `stream` ends with a zip end-of-central-directory record (behind
// an archive comment or not). Leaves the stream at its start.
bool is_zip_archive(std::istream& stream);

}  // namespace arborel::importers::gedcom
