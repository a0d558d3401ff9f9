// Imported records written in bulk, and the GEDCOM lines and references kept from imports.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/storage/imported_records.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class ImportStore {
 public:
  explicit ImportStore(ProfileDatabase& database) : database_(database) {}

  // Writes a whole set of new records in one transaction and one commit, all
  // or nothing, persons first, the import mark last. Tests no graph rule and
  // calculates no birth. Throws AlreadyImported, having written nothing,
  // when the content hash of `imported_file` is marked already as the write
  // begins (the look and the write are one transaction, so of two imports
  // of one file only one writes). Any other error (a constraint refusing a
  // row) passes on unchanged after the rollback.
  void import_records(const ImportedRecords& records);

  // The same write with its records handed over in batches, so that the
  // caller may make the next ones while this writes (on the calling thread)
  // the earlier ones: one transaction and one commit, all or nothing, each
  // batch's records as import_records writes them, the import mark last.
  // The records that name persons are checked against every person of the
  // write and the stored ones once the last batch is in, before the mark and
  // the commit: any that names no person refuses the whole write with the
  // ConstraintError of a foreign key. `logged_rows` is how many rows the
  // write gives the change log at least (persons, professions, situations,
  // links, unions, events): past what a reader applies one by one or past
  // the stored persons, one mark serves for them all. Throws AlreadyImported
  // before asking for any batch, and otherwise as import_records does. The
  // commit syncs the log, and a committed write is durable on return; the
  // log is brought back within its bound on the database's own thread
  // (ProfileDatabase::tidy_in_background), after the caller goes on.
  void import_batches(const std::optional<ImportedFile>& imported_file, std::size_t logged_rows,
                      const NextImportBatch& next_batch);

  // The kept GEDCOM records, in the order they were written.
  std::vector<KeptGedcomRecord> gedcom_records();

  // The references of each person in the files it was imported from, each
  // list oldest first; keys in the order of each person's first reference.
  arborel::InsertionOrderedMap<std::vector<std::string>> external_references();

  // The same in one read, each reference with the source it belongs to.
  arborel::InsertionOrderedMap<std::vector<ExternalReference>> sourced_external_references();

  // The kept GEDCOM records, in the order they were written, each with the
  // source of the import that kept it.
  std::vector<SourcedGedcomRecord> sourced_gedcom_records();

  // When the file of `content_hash` was imported ("YYYY-MM-DD HH:MM:SS",
  // UTC), or absent.
  std::optional<std::string> import_date(std::string_view content_hash);

  // How many stored references have `source` exactly or begin with `source`
  // followed by "@" (ASCII letters of that prefix match in either case).
  std::int64_t count_references(std::string_view source);

 private:
  void write_in_batches(const std::optional<ImportedFile>& imported_file, std::size_t logged_rows,
                        const NextImportBatch& next_batch) REQUIRES(database_.mutex());

  ProfileDatabase& database_;
};

}  // namespace arborel::storage
