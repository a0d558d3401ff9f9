// The journal of the stored files that one running write places in a
// profile's file store, or makes unused there, so that a process killed in
// the middle of the write leaves none of its files behind.
//
// A journal is a small file beside the profile's database (in the store's
// journal folder), "files-<identifier>.journal", one stored name a line. Each
// line reaches the disk before the file it names is placed. The process that
// runs the write holds a lock on its journal until the write ends, so another
// process opening the profile meanwhile leaves it alone.
//
// When the write ends in its process, the journal goes: `commit` once the
// records that name the placed files are committed (the files made unused go
// then), or the destructor for a write that never committed (the files it
// placed go). When the process dies first, the journal stays; the next
// opening of the profile (settle_file_journals) removes every file it names
// that no committed record names, then the journal. So a crash never leaves a
// placed file without a record and never removes a file that a committed
// record names. A file that no journal names (one placed by the outside
// assistant before it records it, say) is never touched.
//
// Not copyable; one write on one thread owns it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/storage/file_store.hpp"

namespace arborel::storage {

class FileJournal {
 public:
  // A journal for one write into `store`. Nothing is written until the first
  // name; a store without a journal folder keeps the names in memory only.
  explicit FileJournal(const FileStore& store);
  // Without commit: removes every placed file (removal errors ignored), then
  // the journal, which stays for the next opening when a file could not go.
  ~FileJournal();
  FileJournal(const FileJournal&) = delete;
  FileJournal& operator=(const FileJournal&) = delete;

  const FileStore& store() const { return store_; }

  // Notes, on the disk, a file about to be placed. FileStore::save calls it
  // with the new name before it creates the file. Throws StorageFull when
  // the disk has no room for the line, std::filesystem::filesystem_error
  // when the journal cannot be written otherwise; the file must then not be
  // placed.
  void record_placed(std::string_view file_name);

  // Notes a stored file that the write makes unused: removed at commit, kept
  // when the write does not commit. Call it before the commit.
  void remove_after_commit(std::string_view file_name);

  // The records of the write are committed: the placed files stay, the
  // unused ones go, then the journal. A removal that fails passes its error
  // on, the journal staying for the next opening.
  void commit();

 private:
  void append(std::string_view file_name);

  const FileStore& store_;
  std::filesystem::path path_;
  int descriptor_ = -1;
  std::vector<std::string> placed_;
  std::vector<std::string> unused_;
  bool committed_ = false;
};

// Of `file_names`, those that a committed record names.
using NamesInUse = std::function<std::vector<std::string>(const std::vector<std::string>& file_names)>;

// Settles the journals that writes of a dead process left in `store`'s
// journal folder: each named file that `in_use` does not keep is removed
// from the store, then the journal. A journal that a living write holds is
// left alone; one whose files cannot all be removed stays for the next time.
// Errors of the file system pass on.
void settle_file_journals(const FileStore& store, const NamesInUse& in_use);

}  // namespace arborel::storage
