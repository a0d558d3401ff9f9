// What an export writes, settled before its first line: the persons kept or
// masked and their cross-references, the families and theirs, the ages at
// unions, the renames of each import, the kept records and the media. Holds
// identifiers and references only; the records themselves are read again,
// piece by piece, while the file is written (GedcomExportStream).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/exporters/gedcom/export_media.hpp"
#include "arborel/exporters/gedcom/export_options.hpp"
#include "arborel/exporters/gedcom/family_records.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::exporters::gedcom {

// Pointers of one import whose target is written under another reference:
// text of the file (with its "@") to text written.
using Renames = std::unordered_map<std::string, std::string>;

// A value built by one call and then only read; moved, never copied (each
// person's `renames` points into `renames_by_source`).
struct ExportPlan {
  struct Person {
    std::int64_t row = 0;  // where the person is stored
    std::string identifier;
    std::string reference;
    domain::Gender gender;
    bool masked = false;
    bool imported = false;         // has a reference in an imported file
    bool has_events = false;       // had optional events when planned
    bool has_professions = false;  // had professions when planned
    // The import source that the person's oldest reference names, when it
    // has renames: its pointers follow them.
    const Renames* renames = nullptr;
  };

  std::vector<Person> persons;  // export order
  std::vector<PlannedFamily> families;
  std::vector<std::string> union_identifiers;  // by union entry of the families
  std::vector<std::int64_t> union_rows;        // where each union entry is stored
  // By family: the partners' ages at the union's start (position of the
  // partner in `persons`, age).
  std::vector<std::vector<std::pair<std::uint32_t, int>>> ages;
  // The families of each person as a partner, and as a child with the link
  // kind: entries [offsets[i], offsets[i + 1]) belong to person i.
  std::vector<std::uint32_t> partner_offsets;
  std::vector<std::uint32_t> partner_families;
  std::vector<std::uint32_t> child_offsets;
  std::vector<std::pair<std::uint32_t, domain::ParentLinkKind>> child_families;
  // The renames of each import source (absent: records stored without one).
  std::map<std::optional<std::string>, Renames> renames_by_source;
  // Kept records with the source of their import, renames not yet applied.
  std::vector<storage::SourcedGedcomRecord> records;
  // The media entries of the persons that have some, by position.
  std::unordered_map<std::uint32_t, std::vector<MediaEntry>> media_of;
  std::vector<MediaFile> media;  // every entry's file, in the order of the text
  int masked = 0;
  int excluded = 0;
};

// The plan of an export of `repository` under `options`. Reads the tree in a
// few walks and pieces and writes nothing. The walks read one state, at once
// on threads of their own when the database gives read-only connections (the
// calling thread may hold its lock meanwhile); no snapshot spans the later
// pieces. Errors of the reads pass on unchanged.
ExportPlan plan_export(storage::FamilyRepository& repository, const ExportOptions& options);

// The import source that a person's reference source names: the source
// without the "@" and content hash digits that an import appends to it.
std::string import_source_of(std::string_view reference_source);

}  // namespace arborel::exporters::gedcom
