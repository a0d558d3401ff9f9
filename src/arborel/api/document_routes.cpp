/*
 * Adds the routes that attach, serve and delete a document, whose bytes lie in the file store and
 * whose record lies in the repository. The two are written separately, so their order matters: an
 * upload saves the file before adding the record, and a deletion removes the record before the
 * file. A failure in between can then leave a file without a record, but not a record without its
 * file. Serving goes from the record to the stored file, with headers chosen from the recorded
 * media type.
 */
#include "arborel/api/document_routes.hpp"

#include <optional>
#include <span>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/person_routes.hpp"
#include "arborel/api/schemas/document_event_models.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/document_delivery.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/file_sync.hpp"
#include "arborel/web/content_disposition.hpp"
#include "arborel/web/static_files.hpp"

namespace arborel::api {

namespace {

const auto DOCUMENT = web::FileParam("document", storage::MAXIMUM_DOCUMENT_BYTES);
const auto TITLE = web::form_param<std::string>("title").max_length(MAXIMUM_DOCUMENT_TITLE_LENGTH).default_value("");
const auto DESCRIPTION = web::form_param<std::string>("description")
                             .max_length(MAXIMUM_DOCUMENT_DESCRIPTION_LENGTH)
                             .lines()
                             .default_value("");

}  // namespace

// Looks for the dot only after the last "/", so a dot in a folder name does not count:
// "scans/acte.1890.pdf" gives ".pdf", while "a.b/acte", ".acte" and "acte." all give "".
std::string file_name_suffix(std::string_view file_name) {
  auto slash = file_name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return "";
  return std::string(last.substr(dot));
}

std::string download_name(std::string_view title, std::string_view suffix) {
  // The comparison is exact: with ".pdf", "Acte" becomes "Acte.pdf" and "Acte.pdf" stays, but
  // "Acte.PDF" becomes "Acte.PDF.pdf".
  if (title.ends_with(suffix)) return std::string(title);
  return std::string(title) + std::string(suffix);
}

void add_document_routes(web::RouteGroup& router) {
  router.post("/persons/{identifier}/documents",
              {.name = "upload_document",
               .description = "Attach a document to a person.",
               .status_code = 201,
               .params = {RECORD_IDENTIFIER, DOCUMENT, TITLE, DESCRIPTION},
               .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY, BASE_URL_DEPENDENCY},
               .response = web::returns<schemas::DocumentSchema>()},
              [](web::Call& call) {
                const auto& identifier = call.get(RECORD_IDENTIFIER);
                auto& repository = *call.get(REPOSITORY_DEPENDENCY);
                const auto& file_store = *call.get(FILE_STORE_DEPENDENCY);
                // The result is dropped: the call is there so that an unknown person ends the
                // request before any file is written.
                repository.get_person(identifier);
                auto& upload = call.file(DOCUMENT);
                // Used twice below: its suffix goes to the stored file, and the whole name becomes
                // the title when none is given.
                std::string upload_name =
                    upload.file_name().empty() ? std::string(DEFAULT_UPLOAD_NAME) : upload.file_name();
                // Opened before the save, which is given the journal, and committed only once the
                // record exists.
                storage::FileJournal journal(file_store);
                auto file_name = file_store.save(storage::source_of(upload.stream()), file_name_suffix(upload_name),
                                                 storage::MAXIMUM_DOCUMENT_BYTES, &journal);
                // Trimming comes before the tests for empty text, so a title of spaces falls back
                // to the upload name and a description of spaces is stored as absent.
                auto title = trim(call.get(TITLE));
                auto description = trim(call.get(DESCRIPTION));
                domain::Document document({
                    .identifier = generate_identifier(),
                    .person_identifier = identifier,
                    .title = title.empty() ? upload_name : std::string(title),
                    .file_name = file_name,
                    .media_type = upload.content_type().empty() ? std::string(storage::DOWNLOAD_MEDIA_TYPE)
                                                                : upload.content_type(),
                    .description = description.empty() ? std::nullopt : std::optional<std::string>(description),
                });
                try {
                  // The file is synced before the record is added, so that the database does not
                  // name a file whose bytes are still waiting to be written.
                  storage::sync_stored_files(file_store, std::span(&file_name, 1));
                  repository.add_document(document);
                } catch (...) {
                  // Whether the sync or the insertion failed, no record will name this file, so it
                  // is discarded and the error passes on unchanged. The save stays outside the
                  // `try`, since before it returns there is no file name to discard.
                  discard_files(file_store, {file_name});
                  throw;
                }
                // Outside the `try` on purpose: from here the record names the file, and an error
                // must no longer discard it.
                journal.commit();
                return call.respond(schemas::DocumentSchema::from_domain(document, call.get(BASE_URL_DEPENDENCY)));
              });
  router.get("/documents/{identifier}/file",
             {.name = "read_document_file",
              .description = "Serve the file of a document.\n"
                             "\n"
                             "Only harmless types are shown by the browser; any other file (HTML, SVG,\n"
                             "unknown) is downloaded, so it can never run in the application's origin.",
              .params = {RECORD_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY},
              .response = web::returns_file()},
             [](web::Call& call) {
               auto document = call.get(REPOSITORY_DEPENDENCY)->get_document(call.get(RECORD_IDENTIFIER));
               // Taken from the stored file name and not from the title, which is free text: a
               // document titled "Acte" and stored with the suffix ".pdf" downloads as "Acte.pdf".
               auto suffix = file_name_suffix(document.file_name());
               auto delivery = storage::get_document_delivery(document.media_type());
               auto path = call.get(FILE_STORE_DEPENDENCY)->path_of(document.file_name());
               auto response = web::file_response(call.request(), path);
               // Replaces whatever type the file response carries: the type sent is the one the
               // delivery rules give for the recorded media type, and it has to agree with the
               // disposition set next.
               response.headers.set("content-type", delivery.media_type);
               response.headers.set(
                   "content-disposition",
                   web::content_disposition(delivery.disposition.text(), download_name(document.title(), suffix),
                                            web::FileNameForm::QUOTED_OR_ENCODED));
               // Sent only for deliveries that carry a policy; the others get no such header from
               // this route.
               if (delivery.content_security_policy) {
                 response.headers.set("content-security-policy", *delivery.content_security_policy);
               }
               return response;
             });
  router.delete_("/documents/{identifier}",
                 {.name = "delete_document",
                  .description = "Delete a document and its file.",
                  .status_code = 204,
                  .params = {RECORD_IDENTIFIER},
                  .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   const auto& identifier = call.get(RECORD_IDENTIFIER);
                   auto& repository = *call.get(REPOSITORY_DEPENDENCY);
                   // Read before the removal, because the record alone tells which stored file
                   // belongs to the document.
                   auto document = repository.get_document(identifier);
                   // The record goes first: if deleting the file then fails, no record is left
                   // pointing to a missing file.
                   repository.remove_document(identifier);
                   call.get(FILE_STORE_DEPENDENCY)->delete_file(document.file_name());
                   return call.no_content();
                 });
}

}  // namespace arborel::api
