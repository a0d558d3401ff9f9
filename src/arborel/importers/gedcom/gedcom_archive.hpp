// The entry of every GEDCOM import: a plain GEDCOM file, or a zip archive
// holding one GEDCOM file with the photos and documents its OBJE lines name.
// Runs on the caller's thread; the archive is read in memory one entry at a
// time and its names never become paths of the file system.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/importers/gedcom/gedcom_import.hpp"
#include "arborel/importers/gedcom/gedcom_media.hpp"
#include "arborel/importers/gedcom/zip_reader.hpp"

namespace arborel::importers::gedcom {

// The suffixes of a GEDCOM entry, in any letter case.
inline constexpr std::array<std::string_view, 2> GEDCOM_SUFFIXES{".ged", ".gedcom"};

// Imports the file of `stream` (read from its start, whatever its position)
// into the profile of `repository` and `file_store`: a zip archive when its
// content ends with a zip directory, whatever its name, else a plain GEDCOM
// file. `fallback_source` names the source when the file names none. Throws
// DomainError "Fichier GEDCOM trop volumineux (maximum 50 Mo)." above
// MAXIMUM_GEDCOM_BYTES, and every refusal of import_gedcom_archive and
// import_gedcom.
ImportReport import_gedcom_file(std::istream& stream, storage::FamilyRepository& repository,
                                const storage::FileStore& file_store, const std::string& fallback_source,
                                const MediaLimits& limits = {});

// Imports the zip archive that starts at the position of `stream`: its one
// GEDCOM entry (the shallowest ".ged" or ".gedcom" file), with its media.
// Throws DomainError "Archive .zip illisible." (no readable archive),
// "Cette archive ne contient aucun fichier GEDCOM (.ged).", "Cette archive
// contient plusieurs fichiers GEDCOM (...) : gardez-en un seul.", the size
// refusal, and "Fichier GEDCOM illisible dans l'archive .zip (données
// endommagées)." when the GEDCOM entry's data cannot be read.
ImportReport import_gedcom_archive(std::istream& stream, storage::FamilyRepository& repository,
                                   const storage::FileStore& file_store, const std::string& fallback_source,
                                   const MediaLimits& limits = {});

// An archive name or an OBJE path, slash-separated: trimmed, backslashes as
// "/", a leading "file://" (any case) dropped, empty and "." parts removed.
// Letter case and ".." parts are kept.
std::string normalize_archive_path(std::string_view path);

// The GEDCOM entry of an archive (see import_gedcom_archive).
const ZipEntry& gedcom_entry(const ZipReader& archive);

// The media files of one archive, found by the paths of OBJE lines: relative
// to the GEDCOM file's folder, then to the archive root, blind to case, and
// at last by file name alone when one file only bears it. A path that climbs
// with ".." finds nothing. Borrows the archive, which must outlive it.
class ZipMediaSource : public MediaSource {
 public:
  ZipMediaSource(ZipReader& archive, std::string_view gedcom_name);

  // The entry `path` leads to, or null.
  const ZipEntry* find(std::string_view path) const;

  // Throws DomainError "fichier trop volumineux (maximum N Mo)" above
  // `maximum_bytes` (by the declared size or by the bytes read), and
  // "fichier endommagé dans l'archive" when the entry's data cannot be read
  // or does not match its header (size or CRC-32).
  std::optional<std::string> read(std::string_view path, std::size_t maximum_bytes) override;

 private:
  ZipReader& archive_;
  std::string base_;
  std::map<std::string, const ZipEntry*, std::less<>> by_path_;
  std::map<std::string, const ZipEntry*, std::less<>> by_name_;
};

}  // namespace arborel::importers::gedcom
