/*
 * Registers the handlers that set, serve and remove the profile photo of a person, whose bytes
 * live in the file store while the person's record holds only a file name. An upload is read,
 * recognised, saved and synced before the record is pointed at it. Replacing and removing both
 * change the record first and discard the former file last, by the name replace_photo hands back.
 * The handlers share no state between requests: each takes its repository and file store from the
 * call.
 */
#include "arborel/api/photo_routes.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/person_routes.hpp"
#include "arborel/api/schemas/person_models.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/document_delivery.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/file_sync.hpp"
#include "arborel/storage/photo.hpp"
#include "arborel/web/static_files.hpp"

namespace arborel::api {

namespace {

// The same bound is passed again to read_upload and save in the upload handler, so a new limit
// belongs in the storage constant and not here.
const auto PHOTO = web::FileParam("photo", storage::MAXIMUM_PHOTO_BYTES);
// Optional, so a link without a version is still answered; the read handler then treats it like an
// outdated one.
const auto VERSION = web::query_param<std::optional<std::string>>("v").max_length(MAXIMUM_VERSION_LENGTH);

// The media type of a stored photo, from the extension it was stored under.
std::string photo_media_type(const std::string& file_name) {
  // extension() keeps the dot, so "a.png" gives ".png", and the comparison below is exact, case
  // included.
  auto extension = std::filesystem::path(file_name).extension().string();
  for (const auto& [format, suffix] : storage::PHOTO_FORMAT_SUFFIXES) {
    if (suffix == extension) return "image/" + lower_case(format);
  }
  // Reached only by a name whose extension is not in the table of photo formats.
  return web::media_type_for(file_name);
}

}  // namespace

void add_photo_routes(web::RouteGroup& router) {
  router.put("/persons/{identifier}/photo",
             {.name = "upload_photo",
              .description = "Set or replace the profile photo of a person.\n"
                             "\n"
                             "The image is recognised from its content, not from the type the browser\n"
                             "declares, and stored under the extension of its real format.",
              .params = {RECORD_IDENTIFIER, PHOTO},
              .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::PersonSummary>()},
             [](web::Call& call) {
               const auto& identifier = call.get(RECORD_IDENTIFIER);
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               const auto& file_store = *call.get(FILE_STORE_DEPENDENCY);
               // Looked up before the upload is read, so an unknown person is refused before any
               // file is written.
               auto person = repository.get_person(identifier);
               // The content is kept in memory because it is used twice: to detect the format,
               // then as the source of the saved file.
               auto content =
                   storage::read_upload(storage::source_of(call.file(PHOTO).stream()), storage::MAXIMUM_PHOTO_BYTES);
               auto suffix = storage::detect_photo_suffix(content);
               // Thrown before anything is saved, so a refused image leaves no file to discard.
               if (!suffix) throw DomainError(std::string(UNSUPPORTED_PHOTO_MESSAGE));
               // Passed to save and committed only once the record names the new file; when the
               // block below throws, the commit is never reached.
               storage::FileJournal journal(file_store);
               auto file_name =
                   file_store.save(storage::source_of(content), *suffix, storage::MAXIMUM_PHOTO_BYTES, &journal);
               std::optional<std::string> previous;
               try {
                 // The sync comes before the record changes: in the other order a record could
                 // name a file whose bytes were not yet synced.
                 storage::sync_stored_files(file_store, std::span(&file_name, 1));
                 // The photo column alone: an edit of the person made since
                 // it was read above stays as written.
                 previous = repository.replace_photo(identifier, file_name);
               } catch (...) {
                 // A failed sync or a failed record change ends here: the new file is discarded,
                 // the former one is left alone, and the error goes on unchanged.
                 discard_files(file_store, {file_name});
                 throw;
               }
               journal.commit();
               // The name comes from replace_photo and not from the person read at the start,
               // whose photo may have changed since. It is absent when there was no photo to
               // replace.
               if (previous) discard_files(file_store, {*previous});
               // The person was read before the change, so the new name is set on this copy for
               // the answer alone; its other fields stay as first read.
               person.set_photo_file_name(file_name);
               return call.respond(schemas::PersonSummary::from_domain(person, call.get(BASE_URL_DEPENDENCY)));
             });
  router.get("/persons/{identifier}/photo",
             {.name = "read_photo",
              .description = "Serve the profile photo of a person.\n"
                             "\n"
                             "The URL given by the API carries the version of the stored file (``v``):\n"
                             "that exact photo never changes and is cached for good. Any other URL (no\n"
                             "version, or an outdated one) serves the current photo, revalidated.",
              .params = {RECORD_IDENTIFIER, VERSION},
              .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY},
              .response = web::returns_file("image/*")},
             [](web::Call& call) {
               auto person = call.get(REPOSITORY_DEPENDENCY)->get_person(call.get(RECORD_IDENTIFIER));
               const auto& file_name = person.photo_file_name();
               // An absent name and an empty one both count as having no photo.
               if (!file_name || file_name->empty()) throw NotFoundError("photo");
               const auto& version = call.get(VERSION);
               // A version that does not match is not refused. After a replacement, an old link
               // still gets the new photo, but with "no-cache", so the browser does not keep it
               // for good under the old version.
               bool current = version && *version == schemas::photo_version(*file_name);
               auto path = call.get(FILE_STORE_DEPENDENCY)->path_of(*file_name);
               auto response = web::file_response(call.request(), path);
               response.headers.set("content-type", photo_media_type(*file_name));
               // The permanent rule lasts 31536000 seconds, which is 365 days of 86400. With
               // "no-cache" a browser may keep a copy but must check it with the server before
               // each use.
               response.headers.set("cache-control", current ? std::string(PERMANENT_CACHE_CONTROL) : "no-cache");
               response.headers.set("content-security-policy",
                                    std::string(storage::SHOWN_FILE_CONTENT_SECURITY_POLICY));
               return response;
             });
  router.delete_("/persons/{identifier}/photo",
                 {.name = "delete_photo",
                  .description = "Remove the profile photo of a person.",
                  .status_code = 204,
                  .params = {RECORD_IDENTIFIER},
                  .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   const auto& identifier = call.get(RECORD_IDENTIFIER);
                   auto& repository = *call.get(REPOSITORY_DEPENDENCY);
                   auto person = repository.get_person(identifier);
                   const auto& photo = person.photo_file_name();
                   // Without a photo nothing is written and the answer is still 204, so repeating
                   // the request does no harm.
                   if (photo && !photo->empty()) {
                     // The record first: a person never names a removed file.
                     auto previous = repository.replace_photo(identifier, std::nullopt);
                     // Empty when another request removed the photo after the person was read;
                     // there is then nothing to discard here.
                     if (previous) discard_files(*call.get(FILE_STORE_DEPENDENCY), {*previous});
                   }
                   return call.no_content();
                 });
}

}  // namespace arborel::api
