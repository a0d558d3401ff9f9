#include "arborel/exporters/gedcom/export_archive.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "arborel/base/crash_point.hpp"

namespace arborel::exporters::gedcom {

namespace {

[[noreturn]] void fail(zip_t* archive, std::string_view what) {
  std::string message = std::string(what) + ": " + zip_strerror(archive);
  throw std::runtime_error(message);
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

void add_entry(zip_t* archive, std::string_view name, zip_source_t* source) {
  zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    fail(archive, "cannot add an archive entry");
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0) {
    fail(archive, "cannot deflate an archive entry");
  }
}

}  // namespace

void write_export_archive(const GedcomExport& exported, std::string_view gedcom_name, const storage::FileStore& files,
                          const std::filesystem::path& destination) {
  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    std::string message = std::string("cannot create the archive: ") + zip_error_strerror(&details);
    zip_error_fini(&details);
    throw std::runtime_error(message);
  }
  zip_source_t* text = zip_source_buffer(archive.get(), exported.text.data(), exported.text.size(), 0);
  if (!text) fail(archive.get(), "cannot read the GEDCOM text");
  add_entry(archive.get(), gedcom_name, text);
  for (const auto& medium : exported.media) {
    auto path = files.path_of(medium.file_name);
    zip_source_t* file = zip_source_file(archive.get(), path.c_str(), 0, -1);
    if (!file) fail(archive.get(), "cannot read a stored file");
    add_entry(archive.get(), medium.archive_path, file);
  }
  // The kill tests stop the process halfway through the writing.
  zip_register_progress_callback_with_state(
      archive.get(), 0.25,
      [](zip_t*, double progress, void*) {
        if (progress > 0 && progress < 1) crash_point("export.archive_half_written");
      },
      nullptr, nullptr);
  // Closing writes the archive, under a temporary name of the same folder
  // that takes the destination's place once complete; the GEDCOM text and the
  // stored files are read only now, piece by piece.
  if (zip_close(archive.get()) < 0) fail(archive.get(), "cannot write the archive");
  archive.release();
}

}  // namespace arborel::exporters::gedcom
