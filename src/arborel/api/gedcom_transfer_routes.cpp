#include "arborel/api/gedcom_transfer_routes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/schemas/import_report_models.hpp"
#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/exporters/gedcom/export_archive.hpp"
#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/scratch_folder.hpp"
#include "arborel/web/content_disposition.hpp"

namespace arborel::api {

namespace {

namespace gedcom = exporters::gedcom;

// The shape of a download: the GEDCOM file alone, or zipped with its media.
struct ExportFormatTraits {
  enum Value : unsigned char { GED, ZIP };
  static constexpr std::string_view NAME = "ExportFormat";
  static constexpr std::array<std::string_view, 2> TEXTS{"ged", "zip"};
};
using ExportFormat = Enumeration<ExportFormatTraits>;

const auto FORMAT = web::query_param<ExportFormat>("format").default_value(ExportFormat::GED);
const auto LIVING = web::query_param<gedcom::LivingPolicy>("living").default_value(gedcom::LivingPolicy::INCLUDE);
const auto PRESUMED_LIVING_FROM = web::query_param<std::optional<std::int64_t>>("presumed_living_from").ge(1).le(9999);

// The largest upload an import takes: a GEDCOM file (at most 50 MB, which
// the import itself enforces) or a zip archive with its media. The upload
// waits on disk, never in memory.
inline constexpr std::uintmax_t MAXIMUM_IMPORT_UPLOAD_BYTES = std::uintmax_t{1} << 30;

const auto GEDCOM_UPLOAD = web::FileParam("gedcom", MAXIMUM_IMPORT_UPLOAD_BYTES);

// The private folder of the temporary directory that holds one export's
// archive: "arborel-export-XXXXXX".
constexpr std::string_view EXPORT_FOLDER_PREFIX = "arborel-export-";

// The source name of an upload whose file names none: its last path
// component without its last extension, "import" without a name.
std::string fallback_source(std::string_view file_name) {
  std::string_view name = file_name.empty() ? std::string_view("import.ged") : file_name;
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

web::Response import_response(web::Call& call) {
  const std::string& identifier = call.get(PROFILE_IDENTIFIER);
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  auto repository = profiles.repository(identifier);
  auto files = profiles.file_store(identifier);
  auto& upload = call.file(GEDCOM_UPLOAD);
  if (upload.too_large()) throw DomainError("Fichier trop volumineux pour un import (maximum 1 Go).");
  // An import frees a few times the file's size at its end, whether it
  // succeeds or not, and leaves SQLite's page cache full of the pages it
  // wrote: that memory goes back to the system, off the answer's path.
  const struct ReleaseAtEnd {
    storage::ProfileDatabase& database;
    ~ReleaseAtEnd() {
      try {
        database.tidy_in_background();
      } catch (const std::exception&) {
        // No thread to spare: the memory goes back at the next tidy.
      }
    }
  } release{repository->database()};
  auto report =
      importers::gedcom::import_gedcom_file(upload.stream(), *repository, *files, fallback_source(upload.file_name()));
  return call.respond(schemas::ImportReportSchema::from_report(report));
}

bool stored(const storage::FileStore& files, std::string_view file_name) {
  try {
    files.path_of(file_name);
    return true;
  } catch (const FileMissing&) {
    return false;
  }
}

web::Response export_response(web::Call& call) {
  const std::string& identifier = call.get(PROFILE_IDENTIFIER);
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  auto profile = profiles.get_profile(identifier);
  auto files = profiles.file_store(identifier);
  std::string tree_file_name = gedcom::safe_file_name(profile.name, "arbre");
  bool zip = call.get(FORMAT) == ExportFormat::ZIP;

  gedcom::ExportOptions options;
  options.living = call.get(LIVING);
  if (auto year = call.get(PRESUMED_LIVING_FROM)) options.presumed_living_from = static_cast<int>(*year);
  if (zip) options.media_directory = std::string(gedcom::DEFAULT_MEDIA_DIRECTORY);
  options.media_exists = [files](std::string_view file_name) { return stored(*files, file_name); };
  auto repository = profiles.repository(identifier);
  // The export is planned in one state of the tree, here, so that a failing
  // read still gets its error answer.
  auto stream = repository->in_one_state(
      [&] { return std::make_shared<gedcom::GedcomExportStream>(*repository, profile.name, options); });

  if (!zip) {
    // The text is written as the answer is sent, each piece read in one
    // state: holding one state for the whole answer would hold the profile
    // for as long as the client takes to read it.
    auto response = web::Response::text({}, 200, "text/plain; charset=utf-8");
    response.body =
        web::ChunkSource([repository, stream]() { return repository->in_one_state([&] { return stream->next(); }); });
    response.headers.set("Content-Disposition", web::content_disposition("attachment", tree_file_name + ".ged",
                                                                         web::FileNameForm::FALLBACK_AND_ENCODED));
    return response;
  }
  // The archive's folder lives until its answer is sent or dropped. The
  // archive is written under a temporary name and takes its own only when
  // complete (the zip library does so); a process that dies meanwhile leaves
  // the folder to the next start (remove_abandoned_exports).
  auto folder = std::make_shared<const storage::ScratchFolder>(EXPORT_FOLDER_PREFIX);
  auto path = folder->path() / "arbre.zip";
  // One state of the tree for the whole archive, whatever is written meanwhile.
  repository->in_one_state([&] { gedcom::write_export_archive(*stream, tree_file_name + ".ged", *files, path); });
  crash_point("export.archive_written");
  auto response = web::Response::file(path, "application/zip");
  std::get<web::FileBody>(response.body).owner = std::move(folder);
  response.headers.set("Content-Disposition", web::content_disposition("attachment", tree_file_name + ".zip",
                                                                       web::FileNameForm::FALLBACK_AND_ENCODED));
  return response;
}

}  // namespace

void remove_abandoned_exports() { storage::remove_abandoned_scratch_folders(EXPORT_FOLDER_PREFIX); }

void add_gedcom_routes(web::RouteGroup& router) {
  router.post("/{profile_identifier}/import/gedcom",
              {.name = "import_gedcom_file",
               .params = {PROFILE_IDENTIFIER, GEDCOM_UPLOAD},
               .dependencies = {PROFILE_MANAGER_DEPENDENCY},
               .response = web::returns<schemas::ImportReportSchema>()},
              import_response);
  router.get("/{profile_identifier}/export/gedcom",
             {.name = "export_gedcom_file",
              .params = {PROFILE_IDENTIFIER, FORMAT, LIVING, PRESUMED_LIVING_FROM},
              .dependencies = {PROFILE_MANAGER_DEPENDENCY},
              .response = web::returns_file("application/octet-stream")},
             export_response);
}

}  // namespace arborel::api
