/*
 * Connects the HTTP routes for life events to the profile's repository. A handler that writes data
 * builds a domain event from the body first, so its rules are checked before the repository is
 * asked to store it, and answers with what the repository returns. The person is never taken from
 * the body: it comes from the path on creation and from the stored event on update.
 */
#include "arborel/api/event_routes.hpp"

#include "arborel/api/dependencies.hpp"
#include "arborel/api/schemas/document_event_models.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::api {

namespace {

using schemas::EventInput;
using schemas::EventSchema;

// The text must equal the name between braces in the route's path, as that is how the value is
// found.
const auto PERSON_IDENTIFIER = web::path_param<std::string>("person_identifier");

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"events"});
  router.post("/persons/{person_identifier}/events",
              {.name = "create_event",
               .description = "Add an event to a person.",
               .status_code = 201,
               .params = {PERSON_IDENTIFIER},
               .dependencies = {REPOSITORY_DEPENDENCY},
               .body = web::json_body<EventInput>("data"),
               .response = web::returns<EventSchema>()},
              [](web::Call& call) {
                // The identifier is generated here, so a client can't choose it or overwrite an
                // existing event through this route.
                auto event = call.body<EventInput>().to_domain(call.get(PERSON_IDENTIFIER), generate_identifier());
                return call.respond(EventSchema::from_domain(call.get(REPOSITORY_DEPENDENCY)->add_event(event)));
              });
  router.put("/events/{identifier}",
             {.name = "update_event",
              .description = "Replace the data of an event.",
              .params = {RECORD_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY},
              .body = web::json_body<EventInput>("data"),
              .response = web::returns<EventSchema>()},
             [](web::Call& call) {
               const auto& identifier = call.get(RECORD_IDENTIFIER);
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               // An event always stays with its person: the body has no
               // person, and a missing event is a 404 before any rule.
               auto stored = repository.get_event(identifier);
               // The identifier comes from the path and the person from the stored record, so the
               // body can change the event's data but neither whose it is nor which one it is.
               auto event = call.body<EventInput>().to_domain(stored.person_identifier(), identifier);
               return call.respond(EventSchema::from_domain(repository.update_event(event)));
             });
  router.delete_("/events/{identifier}",
                 {.name = "delete_event",
                  .description = "Delete an event.",
                  .status_code = 204,
                  .params = {RECORD_IDENTIFIER},
                  .dependencies = {REPOSITORY_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   // Nothing is read beforehand, so a missing event is left to the repository to
                   // handle. On success the answer is an empty 204.
                   call.get(REPOSITORY_DEPENDENCY)->remove_event(call.get(RECORD_IDENTIFIER));
                   return call.no_content();
                 });
  return router;
}

}  // namespace

const web::RouteGroup& events_router() {
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
