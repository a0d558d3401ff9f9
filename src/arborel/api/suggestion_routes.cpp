/*
 * Declares one GET route that turns the kind in the path into a repository field name and responds
 * with what the repository suggests for it, so a new kind needs only a new row in
 * SUGGESTION_FIELDS.
 */
#include "arborel/api/suggestion_routes.hpp"

#include <string>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/person_routes.hpp"

namespace arborel::api {

namespace {

std::vector<std::string> kinds() {
  std::vector<std::string> result;
  // emplace_back is needed here: a string is built from a string_view only explicitly, so
  // push_back would not compile.
  for (const auto& [kind, field] : SUGGESTION_FIELDS) result.emplace_back(kind);
  return result;
}

const auto KIND = web::path_param<std::string>("kind").one_of(kinds());
const auto QUERY = web::query_param<std::string>("query").max_length(MAXIMUM_QUERY_LENGTH).default_value("");
const auto LIMIT = web::query_param<std::int64_t>("limit").ge(1).le(MAXIMUM_SUGGESTIONS).default_value(10);

// Scans the table in order, so "first-names" gives "first_name"; the view points into the
// constexpr table and stays valid after the return.
std::string_view field_of(std::string_view kind) {
  for (const auto& [name, field] : SUGGESTION_FIELDS) {
    if (name == kind) return field;
  }
  return {};  // unreachable: the path parameter admits the listed kinds only
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"suggestions"});
  router.get(
      "/suggestions/{kind}",
      {.name = "suggestions",
       .description = "Places or names already in the tree that match what is typed, most used first.",
       .params = {KIND, QUERY, LIMIT},
       .dependencies = {REPOSITORY_DEPENDENCY},
       .response = web::returns<std::vector<std::string>>()},
      [](web::Call& call) {
        return call.respond(
            call.get(REPOSITORY_DEPENDENCY)->suggest(field_of(call.get(KIND)), call.get(QUERY), call.get(LIMIT)));
      });
  return router;
}

}  // namespace

const web::RouteGroup& suggestions_router() {
  // The first call must come after the parameter constants above are initialised, since
  // build_router reads them.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
