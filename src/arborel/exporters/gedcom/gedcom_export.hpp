// The export of a whole profile as one GEDCOM 5.5.1 file: header and
// submitter, one INDI record per exported person, one FAM record per family,
// the records kept from imports, and the trailer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arborel/exporters/gedcom/export_options.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::exporters::gedcom {

// The cross-reference of the submitter record of exported files.
inline constexpr std::string_view SUBMITTER_REFERENCE = "@SUBM_ARBOREL@";

// The date and clock time written in the header.
struct ExportMoment {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current moment in UTC.
ExportMoment current_moment();

// The profile behind `repository` as GEDCOM text named `tree_name`, with the
// media it points to and the counts of living persons masked or left out.
// Reads the tree in a few bulk reads (no snapshot spans them) and writes
// nothing. No two records share a cross-reference: a kept record whose
// reference another kept record took already gets a new one, and the kept
// lines of the same import follow it. Errors of the reads and of kept lines
// that cannot be read pass on unchanged.
GedcomExport export_gedcom(storage::FamilyRepository& repository, std::string_view tree_name,
                           const ExportOptions& options = {}, std::optional<ExportMoment> now = std::nullopt);

}  // namespace arborel::exporters::gedcom
