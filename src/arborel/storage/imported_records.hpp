// What one call of FamilyRepository::import_records writes, the kept GEDCOM
// records that an import leaves behind (plain values), and its refusal of a
// file imported already.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arborel/domain/document.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// A top-level GEDCOM record kept unread by an import, written back by the
// export: its own cross-reference (absent when it has none), its level-0 tag
// and its whole text from level 0.
struct KeptGedcomRecord {
  std::optional<std::string> xref;
  std::string tag;
  std::string text;

  friend bool operator==(const KeptGedcomRecord&, const KeptGedcomRecord&) = default;
};

// A kept record with the source of the import that kept it (absent for a
// record stored without one).
struct SourcedGedcomRecord {
  KeptGedcomRecord record;
  std::optional<std::string> import_source;
};

// One reference of a person in a file it was imported from.
struct ExternalReference {
  std::string person_identifier;
  std::string source;     // "<source name>@<first 12 digits of the content hash>"
  std::string reference;  // the person's cross-reference in the file, such as "@I12@"
};

// The file an import comes from, so that it is not imported twice.
struct ImportedFile {
  std::string content_hash;
  std::string source;
};

// The file of an import was marked as imported already when its write began:
// another import of the same content committed first. The constraint on the
// marks that the write would have broken, found before anything is written.
// `imported_at` is when ("YYYY-MM-DD HH:MM:SS", UTC); what() is for
// diagnostics only.
class AlreadyImported : public ConstraintError {
 public:
  explicit AlreadyImported(std::string imported_at);
  const std::string& imported_at() const { return imported_at_; }

 private:
  std::string imported_at_;
};

// What one call of import_records writes: new persons, and links, unions,
// references, events and documents between persons stored already or among
// `persons`. Absent `imported_file` writes no import mark and kept records
// get no import source.
struct ImportedRecords {
  std::vector<domain::Person> persons{};
  std::vector<domain::ParentLink> parent_links{};
  std::vector<domain::Union> unions{};
  std::vector<ExternalReference> references{};
  std::vector<domain::PersonEvent> events{};
  std::optional<ImportedFile> imported_file{};
  std::vector<domain::Document> documents{};
  std::vector<KeptGedcomRecord> gedcom_records{};
};

// One part of a write in batches (ImportStore::import_batches), read where
// the caller keeps it: the records must stay unchanged until the writer asks
// for the next batch, and the persons in place, with their identifiers,
// until the write ends. Rows of one kind are written in the order of the
// batches, and within a batch in the order of the members below.
struct ImportBatch {
  std::span<const domain::Person> persons{};
  std::span<const domain::ParentLink> parent_links{};
  std::span<const domain::Union> unions{};
  std::span<const ExternalReference> references{};
  std::span<const domain::PersonEvent> events{};
  std::span<const domain::Document> documents{};
  std::span<const KeptGedcomRecord> gedcom_records{};
  // Persons of an earlier batch of the same write whose rows are written
  // again, whole, in place: a person keeps its position among the rows.
  std::span<const domain::Person* const> rewritten_persons{};
};

// The next batch of a write in batches, or null when there is none left.
// It may block until the batch is ready; an error it throws rolls the whole
// write back and passes on.
using NextImportBatch = std::function<const ImportBatch*()>;

}  // namespace arborel::storage
