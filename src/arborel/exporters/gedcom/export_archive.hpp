// The zip archive of an export: the GEDCOM file at its root, then each
// medium the file points to, at the path its FILE line gives.
#pragma once

#include <filesystem>
#include <string_view>

#include "arborel/exporters/gedcom/export_options.hpp"
#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/storage/file_store.hpp"

namespace arborel::exporters::gedcom {

// Writes over `destination` a zip archive of `exported`: the entry
// `gedcom_name` with the text (UTF-8, dated now), then every media file in
// list order, read from `files` (dated with the stored file's time). Every
// entry is deflated, names outside ASCII carry the UTF-8 flag, and no
// directory entry is written. A stored file that is gone raises FileMissing;
// any failure leaves `destination` in an unspecified state for the caller to
// remove, and passes on.
void write_export_archive(const GedcomExport& exported, std::string_view gedcom_name, const storage::FileStore& files,
                          const std::filesystem::path& destination);

// The same with the text of `stream`, written into the archive as the zip
// library reads it, and its media: the text is never held whole. An error
// of the stream passes on, as any other failure.
void write_export_archive(GedcomExportStream& stream, std::string_view gedcom_name, const storage::FileStore& files,
                          const std::filesystem::path& destination);

}  // namespace arborel::exporters::gedcom
