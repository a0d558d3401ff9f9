/*
 * Reads and changes the root person of a tree. Both routes answer through root_of, which gives the
 * root when its person can be read and otherwise a suggestion worked out from all persons and
 * their graph. The change is stored first and the answer is then read back from the repository,
 * not copied from the request.
 */
#include "arborel/api/root_routes.hpp"

#include "arborel/api/dependencies.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/domain/kinship/root_suggestion.hpp"

namespace arborel::api {

void RootSchema::describe(web::ModelBuilder<RootSchema>& model) {
  model.name("RootSchema").description("The root of a tree, or a suggestion when none is set.");
  model.field("root", &RootSchema::root).required();
  model.field("suggestion", &RootSchema::suggestion);
  model.field("suggestion_ancestors", &RootSchema::suggestion_ancestors);
}

void RootInput::describe(web::ModelBuilder<RootInput>& model) {
  model.name("RootInput").description("The person to make the root, or null to remove the root.");
  // The pattern checks only the form of an identifier, not that such a person exists. Null needs
  // no match and removes the root.
  model.field("identifier", &RootInput::identifier).pattern(std::string(schemas::IDENTIFIER_REGEX));
}

// The answer holds a root or a suggestion, not both: the early return leaves the suggestion fields
// at their defaults.
RootSchema root_of(storage::FamilyRepository& repository, std::string_view base_url) {
  RootSchema answer;
  if (auto identifier = repository.root_identifier()) {
    try {
      // Reading the setting and reading the person are two steps, so the person can vanish in
      // between. Only that case falls through to the suggestion; other errors leave the function.
      answer.root = schemas::PersonSummary::from_domain(repository.get_person(*identifier), base_url);
      return answer;
    } catch (const NotFoundError&) {
      // Deleted by another connection since the setting was read: the tree
      // has no root any more, so it gets its suggestion.
    }
  }
  // The cached list and graph of the current state: the suggestion reads
  // them only, and loading both afresh would cost far more than it does.
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  // Without a suggestion, both persons stay empty and the number of ancestors stays 0.
  if (auto suggestion = domain::kinship::suggest_root(*persons, *graph)) {
    answer.suggestion = schemas::PersonSummary::from_domain(suggestion->person, base_url);
    answer.suggestion_ancestors = suggestion->ancestor_count;
  }
  return answer;
}

namespace {

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"racine"});
  router.get("/root",
             {.name = "get_root",
              .description =
                  "The root person of the tree; without one, a suggestion (the person with the most known ancestors).",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<RootSchema>()},
             [](web::Call& call) {
               return call.respond(root_of(*call.get(REPOSITORY_DEPENDENCY), call.get(BASE_URL_DEPENDENCY)));
             });
  router.put("/root",
             {.name = "set_root",
              .description = "Make a person the root of the tree (null: no root any more).",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .body = web::json_body<RootInput>("data"),
              .response = web::returns<RootSchema>()},
             [](web::Call& call) {
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               // Set before root_of runs, so a body with null is answered with the suggestion for
               // the tree that now has no root. If set_root throws, no answer is built.
               repository.set_root(call.body<RootInput>().identifier);
               return call.respond(root_of(repository, call.get(BASE_URL_DEPENDENCY)));
             });
  return router;
}

}  // namespace

const web::RouteGroup& root_router() {
  // Built inside the function, so the group comes into being at the first call and not at program
  // start.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
