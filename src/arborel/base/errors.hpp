// The error types of the whole system. Code below the web layer throws these;
// the web layer turns each into an answer in one place.
#pragma once

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace arborel {

// A value that is not acceptable where it was given (a text that names no
// member of an enumeration, a malformed setting). Answered as a server error
// unless a more precise type below applies.
class InvalidValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A broken rule of the tree. `what()` is a French message shown to the user
// unchanged; the web layer answers it with 422.
class DomainError : public InvalidValue {
 public:
  using InvalidValue::InvalidValue;
};

// A key or index that names nothing.
class MissingKey : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// A record that does not exist. `what()` names what was looked for: as a rule
// the bare identifier, for a parent link "parent -> child". Answered with 404.
class NotFoundError : public MissingKey {
 public:
  using MissingKey::MissingKey;
};

// A stored file (photo, document) that is missing or may not be reached.
// `what()` names the file for diagnostics only; it is never shown to users.
class FileMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view STORAGE_FULL_MESSAGE =
    "Espace disque insuffisant : libérez de la place puis réessayez.";

// The disk of the data directory is full, or the user's quota is used up: a
// file or a database could not be written to its end. Whoever throws it has
// undone its partial write first. `what()` is STORAGE_FULL_MESSAGE, shown to
// the user; the web layer answers 507.
class StorageFull : public std::runtime_error {
 public:
  StorageFull() : std::runtime_error(std::string(STORAGE_FULL_MESSAGE)) {}
};

// Whether the system error number `error` says that the disk has no room
// left for the user (no free block or inode, or the quota is reached).
inline bool is_storage_full(int error) { return error == ENOSPC || error == EDQUOT; }

// Throws the error of a failed file-system call on `path` whose system error
// number is `error`: StorageFull for a disk without room, else
// std::filesystem::filesystem_error saying `what`.
[[noreturn]] inline void throw_file_system_error(int error, const char* what, const std::filesystem::path& path) {
  if (is_storage_full(error)) throw StorageFull();
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace arborel
