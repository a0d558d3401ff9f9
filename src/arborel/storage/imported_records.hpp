// What one call of FamilyRepository::import_records writes, the kept GEDCOM
// records that an import leaves behind (plain values), and its refusal of a
// file imported already.
#pragma once

#include <optional>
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

}  // namespace arborel::storage
