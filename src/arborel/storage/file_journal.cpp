/*
 * Keeps on disk the names of files that a write places or abandons, so that a later opening can
 * finish the clean-up. Both kinds go through append, which creates and locks the journal at the
 * first name and syncs each line before it returns. Memory keeps the two kinds apart for commit
 * and the destructor; the journal does not. settle_file_journals therefore asks the records:
 * before the commit they still name the old file, after it the new one, so one rule serves both
 * crashes.
 */
#include "arborel/storage/file_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::storage {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view JOURNAL_PREFIX = "files-";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";

[[noreturn]] void throw_system_error(const char* what, const fs::path& path) {
  arborel::throw_file_system_error(errno, what, path);
}

bool is_journal_name(const std::string& name) {
  if (!name.starts_with(JOURNAL_PREFIX) || !name.ends_with(JOURNAL_SUFFIX)) return false;
  std::string_view middle(name);
  // Both cuts stay in range: the prefix ends in a dash, which the suffix does not contain, so the
  // two cannot overlap and a matching name has at least 14 characters.
  middle.remove_prefix(JOURNAL_PREFIX.size());
  middle.remove_suffix(JOURNAL_SUFFIX.size());
  return arborel::is_identifier(middle);
}

// Makes the new entry `path` of `directory` durable: a journal whose name a
// power cut loses protects nothing.
void sync_directory(const fs::path& directory) {
  int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw_system_error("cannot open the journal folder", directory);
  int result = ::fsync(descriptor);
  ::close(descriptor);
  if (result != 0) throw_system_error("cannot sync the journal folder", directory);
}

void write_all(int descriptor, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_system_error("cannot write the journal", path);
    }
    // write may take only part of the bytes; the rest is tried again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The whole names of a journal: a line cut short by the crash named a file
// that was never placed.
std::vector<std::string> read_names(int descriptor) {
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  // With "a" and "bc" ended by a newline and "de" not, the result is a, bc; an empty line gives no
  // name.
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) names.push_back(content.substr(start, end - start));
  }
  return names;
}

// Removes each name from the store; false when one could not go.
bool remove_files(const FileStore& store, const std::vector<std::string>& names) {
  // One failure does not stop the loop, so the other files still go.
  bool all = true;
  for (const auto& name : names) {
    try {
      store.delete_file(name);
    } catch (const fs::filesystem_error&) {
      all = false;
    }
  }
  return all;
}

}  // namespace

FileJournal::FileJournal(const FileStore& store) : store_(store) {}

FileJournal::~FileJournal() {
  // A committed write skips the removal, since records now name its placed files.
  bool settled = committed_ || remove_files(store_, placed_);
  if (descriptor_ < 0) return;
  if (settled) {
    std::error_code ignored;
    // The name goes while the lock is still held, so no other process can start settling this
    // journal in between.
    fs::remove(path_, ignored);
  }
  ::close(descriptor_);
}

void FileJournal::append(std::string_view file_name) {
  if (store_.journal_directory().empty()) return;
  if (descriptor_ < 0) {
    fs::path path = store_.journal_directory() /
                    (std::string(JOURNAL_PREFIX) + arborel::generate_identifier() + std::string(JOURNAL_SUFFIX));
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) throw_system_error("cannot create the journal", path);
    // Held until the descriptor closes: the process's death releases it.
    if (::flock(descriptor, LOCK_EX) != 0) {
      ::close(descriptor);
      throw_system_error("cannot lock the journal", path);
    }
    // Set before the folder is synced, so that after a failed sync the destructor still has a
    // descriptor to close and a journal to remove.
    descriptor_ = descriptor;
    path_ = std::move(path);
    sync_directory(store_.journal_directory());
  }
  std::string line(file_name);
  line += '\n';
  write_all(descriptor_, line, path_);
  if (::fdatasync(descriptor_) != 0) throw_system_error("cannot sync the journal", path_);
}

void FileJournal::record_placed(std::string_view file_name) {
  // Must succeed before the name enters placed_: when it throws, the caller places no file and
  // there is none to remove.
  append(file_name);
  placed_.emplace_back(file_name);
}

void FileJournal::remove_after_commit(std::string_view file_name) {
  append(file_name);
  unused_.emplace_back(file_name);
}

void FileJournal::commit() {
  // Set first, so that an error from a removal below does not make the destructor take the placed
  // files away.
  committed_ = true;
  for (const auto& name : unused_) store_.delete_file(name);
  unused_.clear();
  placed_.clear();
}

void settle_file_journals(const FileStore& store, const NamesInUse& in_use) {
  const fs::path& directory = store.journal_directory();
  if (directory.empty()) return;
  // Gathered first, because the loop below removes entries from the same folder.
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && is_journal_name(entry.path().filename().string())) journals.push_back(entry.path());
  }
  for (const auto& path : journals) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      if (errno == ENOENT) continue;  // settled by its own write meanwhile
      throw_system_error("cannot open the journal", path);
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      ::close(descriptor);
      continue;  // a living write holds it
    }
    std::vector<std::string> names = read_names(descriptor);
    try {
      std::vector<std::string> used = in_use(names);
      std::set<std::string> kept(used.begin(), used.end());
      std::vector<std::string> unused;
      std::copy_if(names.begin(), names.end(), std::back_inserter(unused),
                   [&](const std::string& name) { return !kept.contains(name); });
      if (remove_files(store, unused)) {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    } catch (...) {
      ::close(descriptor);
      // The journal has not been removed, so the next opening tries again.
      throw;
    }
    ::close(descriptor);
  }
}

}  // namespace arborel::storage
