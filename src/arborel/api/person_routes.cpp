/*
 * Turns HTTP requests on the persons of a profile into repository calls. Submitted forms become
 * domain persons through person_from_input, which throws on a broken rule before anything is
 * written. Creating and replacing end by reading the person's page back from the repository, so
 * the answer shows the stored state rather than the form. Deletion works on the records first and
 * on the files after.
 */
#include "arborel/api/person_routes.hpp"

#include <filesystem>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/document_routes.hpp"
#include "arborel/api/person_detail.hpp"
#include "arborel/api/photo_routes.hpp"
#include "arborel/api/schemas/person_page_models.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"

namespace arborel::api {

namespace {

using schemas::PersonDetail;

// The same three objects declare the parameters to the route and serve as keys to read them in the
// handler. Without any of them a search runs with an empty query, limit 50 and offset 0; limit
// accepts 1 to 500.
const auto QUERY = web::query_param<std::string>("query").max_length(MAXIMUM_QUERY_LENGTH).default_value("");
const auto LIMIT = web::query_param<std::int64_t>("limit").ge(1).le(MAXIMUM_PAGE_SIZE).default_value(50);
const auto OFFSET = web::query_param<std::int64_t>("offset").ge(0).default_value(0);

// Folds the ways of saying nothing into one: absent, empty and blank text all give nullopt, while
// "  parish book " gives "parish book".
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto kept = trim(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// Call this only after a write has gone through, since the page is read from the repository and
// not from the request.
web::Response respond_with_page(web::Call& call, std::string_view identifier) {
  // Every read of the page sees one state of the tree.
  return call.respond(person_page(*call.get(REPOSITORY_DEPENDENCY), identifier, call.get(BASE_URL_DEPENDENCY)));
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"persons"});
  router.get("/persons",
             {.name = "search_persons",
              .description = "Search persons by name.",
              .params = {QUERY, LIMIT, OFFSET},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::PersonPage>()},
             [](web::Call& call) {
               auto found =
                   call.get(REPOSITORY_DEPENDENCY)->search_persons(call.get(QUERY), call.get(LIMIT), call.get(OFFSET));
               schemas::PersonPage page;
               page.total = found.total;
               // Sized by the persons in this page, not by `total`, which is taken as the search
               // reports it.
               page.persons.reserve(found.persons.size());
               for (const auto& person : found.persons) {
                 page.persons.push_back(schemas::PersonSummary::from_domain(person, call.get(BASE_URL_DEPENDENCY)));
               }
               return call.respond(page);
             });
  router.post("/persons",
              {.name = "create_person",
               .description = "Create a person; the identifier is generated unless imported.",
               .status_code = 201,
               .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
               .body = web::json_body<schemas::PersonCreation>("data"),
               .response = web::returns<PersonDetail>()},
              [](web::Call& call) {
                const auto& data = call.body<schemas::PersonCreation>();
                // value_or evaluates its argument first, so an identifier is generated even when
                // the form brings one, and is then dropped. The nullopt means a new person starts
                // without a photo.
                auto person = person_from_input(data, data.identifier.value_or(generate_identifier()), std::nullopt);
                call.get(REPOSITORY_DEPENDENCY)->add_person(person);
                // The identifier is read from the person itself, which covers both the imported
                // and the generated case.
                return respond_with_page(call, person.identifier());
              });
  router.get("/persons/{identifier}",
             {.name = "read_person",
              .description = "Return a person with immediate family and documents.",
              .params = {RECORD_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<PersonDetail>()},
             [](web::Call& call) { return respond_with_page(call, call.get(RECORD_IDENTIFIER)); });
  router.put("/persons/{identifier}",
             {.name = "update_person",
              .description = "Replace the data of a person (links are kept).",
              .params = {RECORD_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .body = web::json_body<schemas::PersonInput>("data"),
              .response = web::returns<PersonDetail>()},
             [](web::Call& call) {
               const auto& identifier = call.get(RECORD_IDENTIFIER);
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               // The stored photo name is kept: the photo has routes of its own.
               repository.edit_person(identifier, [&](const domain::Person& stored) {
                 // The person is built inside the callback because the stored record is at hand
                 // only there. Its identifier comes from the path, so a replacement keeps the one
                 // the links refer to.
                 return person_from_input(call.body<schemas::PersonInput>(), identifier, stored.photo_file_name());
               });
               return respond_with_page(call, identifier);
             });
  router.delete_("/persons/{identifier}",
                 {.name = "delete_person",
                  .description = "Delete a person, their links, unions, photo and documents.",
                  .status_code = 204,
                  .params = {RECORD_IDENTIFIER},
                  .dependencies = {REPOSITORY_DEPENDENCY, FILE_STORE_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   const auto& identifier = call.get(RECORD_IDENTIFIER);
                   auto& repository = *call.get(REPOSITORY_DEPENDENCY);
                   // The deletion itself returns the file names, as the records that held them are
                   // gone afterwards. If it throws, no file has been touched; the reverse order
                   // could leave records naming missing files.
                   auto file_names = repository.delete_person_returning_files(identifier);
                   discard_files(*call.get(FILE_STORE_DEPENDENCY), file_names);
                   return call.no_content();
                 });
  // Both calls extend this same router, and must come before it is returned: persons_router hands
  // it out as const.
  add_photo_routes(router);
  add_document_routes(router);
  return router;
}

}  // namespace

domain::Person person_from_input(const schemas::PersonInput& data, std::string identifier,
                                 std::optional<std::string> photo_file_name) {
  // Converted in the order of the fields, so the first broken one is reported.
  auto birth = data.birth.to_domain();
  // Both events are converted before the Person is constructed, so with a bad birth and a bad
  // death the birth is reported, and either comes ahead of the rules the constructor checks.
  auto death = data.death.to_domain();
  std::vector<domain::SituationValue> situations(data.situations.begin(), data.situations.end());
  std::optional<domain::BirthFromAge> birth_from_age;
  if (data.birth_from_age) birth_from_age = data.birth_from_age->to_domain();
  // The arguments taken by value and the converted locals are moved in; fields of `data` are
  // copied, as the form is const and stays intact for the caller.
  return domain::Person({.first_name = data.first_name,
                         .last_name = data.last_name,
                         .identifier = std::move(identifier),
                         .gender = data.gender,
                         .vital_status = data.vital_status,
                         .birth = std::move(birth),
                         .death = std::move(death),
                         .professions = data.professions,
                         .photo_file_name = std::move(photo_file_name),
                         .situations = std::move(situations),
                         .birth_from_age = std::move(birth_from_age),
                         .source = trimmed_or_absent(data.source)});
}

void discard_files(const storage::FileStore& file_store, const std::vector<std::string>& file_names) {
  for (const auto& file_name : file_names) {
    // The try sits inside the loop so that one failure does not end it: if the second of three
    // files cannot be removed, the third is still tried. Only file system errors are swallowed;
    // other exceptions pass to the caller.
    try {
      file_store.delete_file(file_name);
    } catch (const std::filesystem::filesystem_error&) {
    }
  }
}

const web::RouteGroup& persons_router() {
  // A local static is initialised once even when several threads arrive together; if building
  // throws, the next call tries again.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
