// The import of one GEDCOM file into a profile: persons, optional events,
// unions, parent links, photos and documents, all checked in memory, media
// stored first, then every row written in one transaction, or nothing.
// Runs on the caller's thread; takes no lock of its own (each repository
// call takes the repository's).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/gedcom/gedcom_node.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/gedcom_media.hpp"
#include "arborel/importers/gedcom/import_report.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::importers::gedcom {

// Imports the bytes of one GEDCOM file into `repository`. Without `media`
// the OBJE lines of persons are kept as unread lines; with it (a zip
// archive) their files are read from it and stored in `file_store`, which
// is then required (std::invalid_argument otherwise). Throws DomainError with
// a French message for a malformed line, a file without HEAD or without INDI,
// two INDI records under one cross reference, a file already imported into
// the profile (looked at again inside the write: of two imports of one file
// running at once, the one that writes second is refused the same way), and
// a partner who is also a child of the same family; any
// error of the write passes on after the stored media are deleted. The
// profile is changed by the one write only: every refusal leaves it as it was.
ImportReport import_gedcom(std::string content, storage::FamilyRepository& repository,
                           const std::string& fallback_source, MediaSource* media = nullptr,
                           const storage::FileStore* file_store = nullptr, const MediaLimits& limits = {});

// The source name of a parsed file: the header's SOUR value and its DATA
// value (or `fallback`), the non-empty ones joined by "/"; `fallback` alone
// without a HEAD record.
std::string source_name(const std::vector<arborel::gedcom::GedcomNode>& records, const std::string& fallback);

// "2026-11-04 13:05:00" as "04/11/2026".
std::string french_date(std::string_view timestamp);

}  // namespace arborel::importers::gedcom
