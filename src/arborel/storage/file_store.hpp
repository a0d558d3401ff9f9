// The store of one profile's uploaded photos and documents: one flat folder,
// each file under a fresh random name, and the reading of uploads within a
// size limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace arborel::storage {

class FileJournal;

// Largest piece read from a source and written per step.
inline constexpr std::size_t COPY_CHUNK_BYTES = 1048576;
// Limits the callers pass for a photo and for a document.
inline constexpr std::size_t MAXIMUM_PHOTO_BYTES = 10485760;
inline constexpr std::size_t MAXIMUM_DOCUMENT_BYTES = 52428800;

// A stream of bytes read piece by piece. Each call writes at most `capacity`
// bytes into `buffer` and returns how many it wrote; 0 means the stream has
// ended. A call may return fewer bytes than asked before the end, so readers
// call again until 0. It may throw; the error reaches the reader's caller.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// A source over `bytes`, which must outlive it.
ByteSource source_of(std::string_view bytes);

// A source over the rest of `stream`, which must outlive it. A stream that
// goes bad (not merely at its end) throws std::ios_base::failure.
ByteSource source_of(std::istream& stream);

// The French refusal of an upload above `maximum_bytes`: "Fichier trop
// volumineux (maximum N Mo).", N the limit in whole mebibytes rounded down.
std::string upload_too_large_message(std::size_t maximum_bytes);

// Reads `source` to its end and returns its bytes. Never holds more than
// `maximum_bytes` + 1 bytes: throws DomainError (upload_too_large_message) as
// soon as the stream proves longer than `maximum_bytes`. Errors of the source
// pass through.
std::string read_upload(const ByteSource& source, std::size_t maximum_bytes);

// FileStore: the files of one folder, each named by 32 lower-case hexadecimal
// digits and a cleaned, lower-case suffix. Holds no state beyond its folder
// and no lock: every operation may run from several threads at once.
class FileStore {
 public:
  // Creates `directory` and its missing parents when absent. Throws
  // std::filesystem::filesystem_error when the folder cannot be made.
  // `journal_directory` (a profile's folder, beside its database) receives
  // the journals of the writes into the store (file_journal.hpp); empty for a
  // throw-away store, whose writes then keep their journals in memory.
  explicit FileStore(std::filesystem::path directory, std::filesystem::path journal_directory = {});

  // The folder that holds every stored file; never changes.
  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& journal_directory() const { return journal_directory_; }

  // Copies `source` to its end into a new file and returns the file's name
  // (not a path). The name is a new identifier followed by `suffix` lower-cased
  // when, dots aside, the suffix is non-empty and made only of letters and
  // digits of any script, and is at most 10 characters long, dots included;
  // otherwise by nothing. No dot is added.
  // Throws DomainError (upload_too_large_message) when the stream holds more
  // than `maximum_bytes` bytes; the piece that crosses the limit is never
  // written. Throws StorageFull when the disk has no room left for the file,
  // std::filesystem::filesystem_error for another failure to write it. On
  // every failure, the limit or an error of the source or of the disk, the
  // partial file is removed before the error passes on.
  // With a journal (of this store), the name is noted there before the file
  // is created; an error of the journal places nothing.
  std::string save(const ByteSource& source, std::string_view suffix, std::size_t maximum_bytes,
                   FileJournal* journal = nullptr) const;

  // The path of the stored file `file_name` inside directory(). Throws
  // FileMissing carrying `file_name` when the name is not a bare file name
  // (empty, ".", "..", a directory part, a NUL byte) or when no regular file
  // (a symbolic link is not one) stands at that path.
  std::filesystem::path path_of(std::string_view file_name) const;

  // Removes the stored file `file_name`. Does nothing for a missing file or
  // for a name that path_of refuses, so a forged name never reaches outside
  // the folder. Throws std::filesystem::filesystem_error when the name is a
  // folder or the removal fails.
  void delete_file(std::string_view file_name) const;

 private:
  std::filesystem::path directory_;
  std::filesystem::path journal_directory_;
};

}  // namespace arborel::storage
