/*
 * Answers how a second person is related to a first one. Both persons are loaded, the kinship
 * search runs over the shared graph, and the persons its results cite are fetched in one batch.
 * Each relationship is then turned into its response form with the help of that batch. The route
 * hands its parameters to build_kinship and adds itself to a group owned by the caller.
 */
#include "arborel/api/kinship_routes.hpp"

#include <set>

#include "arborel/api/dependencies.hpp"
#include "arborel/domain/kinship/kinship.hpp"

namespace arborel::api {

namespace {

const auto FIRST = web::query_param<std::string>("first").description("Point de vue (A)");
const auto SECOND = web::query_param<std::string>("second").description("Personne nommée (B)");
const auto INCLUDE_ADOPTIVE = web::query_param<bool>("include_adoptive").default_value(true);

}  // namespace

schemas::KinshipResponse build_kinship(storage::FamilyRepository& repository, std::string_view first,
                                       std::string_view second, bool include_adoptive, std::string_view base_url) {
  // Loaded before the search so that an unknown identifier ends the request early; the order
  // decides which error is reported when both are unknown.
  auto first_person = repository.get_person(first);
  auto second_person = repository.get_person(second);
  auto graph = repository.shared_graph();
  auto relationships = domain::kinship::relationships_between(*graph, first, second, include_adoptive);
  // A set, because several relationships may cite the same person: an ancestor found in two of
  // them is read once.
  std::set<std::string> cited;
  for (const auto& relationship : relationships) {
    for (const auto& ancestor : relationship.common_ancestors) {
      // An empty identifier names nobody to read, so it is left out here and for the through
      // person below.
      if (!ancestor.empty()) cited.insert(ancestor);
    }
    if (relationship.through_identifier && !relationship.through_identifier->empty()) {
      cited.insert(*relationship.through_identifier);
    }
  }
  schemas::PersonsByIdentifier persons;
  for (auto& person : repository.get_persons(std::vector<std::string>(cited.begin(), cited.end()))) {
    // The key is copied out first because the person is moved into the map in the next statement,
    // and its identifier could not be relied on after that.
    std::string key = person.identifier();
    persons.emplace(std::move(key), std::move(person));
  }
  schemas::KinshipResponse answer;
  answer.first = schemas::PersonSummary::from_domain(first_person, base_url);
  answer.second = schemas::PersonSummary::from_domain(second_person, base_url);
  for (const auto& relationship : relationships) {
    // Works from the same relationships in the same order, looking cited persons up in the map, so
    // the answer keeps the order of the search.
    answer.relationships.push_back(schemas::RelationshipSchema::from_domain(relationship, persons, base_url));
  }
  return answer;
}

void add_kinship_route(web::RouteGroup& router) {
  router.get("/kinship",
             {.name = "read_kinship",
              .description = "Name every relationship of ``second`` as seen from ``first``.",
              .params = {FIRST, SECOND, INCLUDE_ADOPTIVE},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::KinshipResponse>()},
             [](web::Call& call) {
               return call.respond(build_kinship(*call.get(REPOSITORY_DEPENDENCY), call.get(FIRST), call.get(SECOND),
                                                 call.get(INCLUDE_ADOPTIVE), call.get(BASE_URL_DEPENDENCY)));
             });
}

}  // namespace arborel::api
