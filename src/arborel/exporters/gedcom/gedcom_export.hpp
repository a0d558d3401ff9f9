// The export of a whole profile as one GEDCOM 5.5.1 file: header and
// submitter, one INDI record per exported person, one FAM record per family,
// the records kept from imports, and the trailer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The GEDCOM text of a profile, made piece by piece as it is asked for. The
// export is planned when the stream is made (persons kept or masked,
// references, families, ages, media), with every error of the reads; the
// plan's walks over the tree run at once on threads of their own. The
// records are then read again in steps of some thousands while the text is
// written, so the text is never held whole. The records of a step are read
// in the order of their rows, in ranges written on up to three threads, and
// their texts put back in the order of the file. Each of these threads reads
// on a read-only connection of its own (ProfileDatabase::StateReaders), all
// in one state; a database without such connections serves the walks and
// ranges in turn. No snapshot spans the steps: a person deleted meanwhile is
// left out, and events and professions are read only for the persons that
// had some when the export was planned.
// No two records share a cross-reference: a kept record whose reference
// another kept record took already gets a new one, and the pointers of the
// same import follow it (as they follow its persons and families). Belongs
// to one thread at a time; `repository` must outlive it.
class GedcomExportStream {
 public:
  GedcomExportStream(storage::FamilyRepository& repository, std::string_view tree_name,
                     const ExportOptions& options = {}, std::optional<ExportMoment> now = std::nullopt);
  ~GedcomExportStream();
  GedcomExportStream(const GedcomExportStream&) = delete;
  GedcomExportStream& operator=(const GedcomExportStream&) = delete;

  // The next piece of the text (whole lines, a few hundred kilobytes to a
  // few megabytes), or nothing once the trailer is given. Errors of the
  // reads and of kept lines that cannot be read pass on; the stream is then
  // unusable.
  std::optional<std::string> next();

  // Known from the start: the media the text points to, in the order it
  // names them, and the counts of living persons masked or left out.
  const std::vector<MediaFile>& media() const;
  int masked() const;
  int excluded() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole export at once: the stream's pieces joined, with its media and
// counts.
GedcomExport export_gedcom(storage::FamilyRepository& repository, std::string_view tree_name,
                           const ExportOptions& options = {}, std::optional<ExportMoment> now = std::nullopt);

}  // namespace arborel::exporters::gedcom
