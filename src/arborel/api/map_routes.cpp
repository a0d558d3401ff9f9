/*
 * Builds the map answer of a profile and serves it as shared, precompressed bytes. A request asks
 * map_answer for the kept answer; when there is none, the size of the profile is checked, then
 * journeys, place labels, stored places and birth years are joined into a response and written as
 * JSON. Place labels are cached on their own, while journeys are computed afresh at each call. The
 * place routes join the same route group.
 */
#include "arborel/api/map_routes.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/api/place_routes.hpp"
#include "arborel/base/allocator.hpp"
#include "arborel/base/local_day.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/shared_answer.hpp"

namespace arborel::api {

namespace {

web::RouteGroup build_router() {
  web::RouteGroup router(map_prefix(), {std::string(MAP_TAG)});
  router.get("",
             {.name = "read_map",
              .description = "Return the journeys of persons and the places of the family (cached until the next "
                             "write).",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::MapResponse>()},
             [](web::Call& call) {
               // The request goes along with the body, so that the sending side can suit the reply
               // to it; body keeps the shared answer alive during the call.
               auto body = map_answer(*call.get(REPOSITORY_DEPENDENCY), call.get(BASE_URL_DEPENDENCY));
               return web::send_shared(call.request(), *body, "application/json");
             });
  add_place_routes(router);
  return router;
}

}  // namespace

std::string map_prefix() { return std::string(PROFILE_PREFIX) + "/map"; }

std::shared_ptr<const std::vector<domain::places::Journey>> journeys(storage::FamilyRepository& repository) {
  // Not kept: tens of megabytes at 100,000 persons, read only to make the
  // map answer (kept whole) and a batch of place look-ups.
  return repository.in_one_state([&repository] {
    // Static, so that a person without events gets a reference to an empty list and neither branch
    // of the conditional below copies a vector.
    static const std::vector<domain::PersonEvent> NO_EVENTS;
    auto graph = repository.shared_graph();
    auto events = repository.events_by_person();
    auto years = whole_graph_years(repository);
    // Read once before the loop, so a build running past midnight on New Year's Eve still uses one
    // year for all persons.
    int current_year = static_cast<int>(local_today().year());
    // One cache passed to each build_journey call, so it has to live outside the loop to serve
    // more than one person.
    domain::places::PlaceKeyCache keys;
    std::vector<domain::places::Journey> result;
    for (const auto& person : *repository.shared_persons()) {
      const auto* own_events = events.find(person.identifier());
      auto journey = domain::places::build_journey(person, *graph, own_events ? *own_events : NO_EVENTS,
                                                   year_of(*years, person.identifier()), current_year, keys);
      // Persons without a journey are skipped, so the result may be shorter than the person list;
      // the unlocated count is taken from that difference.
      if (journey) result.push_back(std::move(*journey));
    }
    return std::make_shared<const std::vector<domain::places::Journey>>(std::move(result));
  });
}

std::shared_ptr<const std::unordered_map<std::string, std::string>> place_labels(
    storage::FamilyRepository& repository) {
  // The cache key carries the type of the kept value along with its name, and the lambda has to
  // return that type.
  return repository.cached(
      storage::CacheKey<std::unordered_map<std::string, std::string>>("place_labels"), [&repository] {
        return domain::places::place_labels(*repository.shared_persons(), *repository.shared_graph(),
                                            repository.events_by_person());
      });
}

schemas::MapResponse build_map_response(storage::FamilyRepository& repository, std::string_view base_url) {
  auto all_journeys = journeys(repository);
  auto labels = place_labels(repository);
  auto stored = repository.all_places();
  auto years = whole_graph_years(repository);
  auto persons = repository.shared_persons();
  // Views and pointers lead into the list held by persons, which has to stay alive as long as this
  // index is used.
  std::unordered_map<std::string_view, const domain::Person*> by_identifier;
  by_identifier.reserve(persons->size());
  for (const auto& person : *persons) by_identifier.emplace(person.identifier(), &person);

  schemas::MapResponse answer;
  answer.persons.reserve(all_journeys->size());
  for (const auto& journey : *all_journeys) {
    schemas::MapPerson entry;
    // at throws for an unknown identifier, so the journeys and the persons must come from the same
    // state.
    entry.person = schemas::PersonSummary::from_domain(*by_identifier.at(journey.person_identifier), base_url);
    entry.start_year = journey.start_year;
    entry.end_year = journey.end_year;
    // A person whose year has no entry is reported as not estimated.
    entry.birth_year_estimated = is_estimated(*years, journey.person_identifier);
    entry.origin = journey.origin;
    entry.stops.reserve(journey.stops.size());
    for (const auto& stop : journey.stops)
      entry.stops.push_back(schemas::MapStop{stop.year, stop.place_key, stop.kind});
    answer.persons.push_back(std::move(entry));
    // The first journey gives the starting value, since the bound is still empty then. Journeys
    // from 1900 to 1950 and from 1880 to 1930 give 1880 here and 1950 below.
    answer.first_year = std::min(answer.first_year.value_or(journey.start_year), journey.start_year);
    answer.last_year = std::max(answer.last_year.value_or(journey.end_year), journey.end_year);
  }

  // Labels compare byte by byte, which for UTF-8 is code point order.
  std::vector<std::pair<std::string, std::string>> sorted(labels->begin(), labels->end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& left, const auto& right) { return left.second < right.second; });
  answer.places.reserve(sorted.size());
  for (auto& [key, label] : sorted) {
    // The search comes first because key is moved away in the next statement. A place without a
    // stored row is passed on with a null pointer and stays in the list.
    auto place = stored.find(key);
    answer.places.push_back(
        schemas::MapPlace::build(std::move(key), std::move(label), place == stored.end() ? nullptr : &place->second));
  }
  // Signed on both sides before subtracting: 500 persons with 420 journeys leave 80.
  answer.unlocated_count = static_cast<std::int64_t>(persons->size()) - static_cast<std::int64_t>(all_journeys->size());
  return answer;
}

std::shared_ptr<const web::SharedAnswer> map_answer(storage::FamilyRepository& repository,
                                                    const std::string& base_url) {
  // A tree of 100,000 persons gives tens of megabytes: the text is written
  // and compressed once per state, and answers share those bytes.
  bool made = false;
  auto answer = repository.cached(
      storage::CacheKey<web::SharedAnswer>("map_response:" + base_url), [&repository, &base_url, &made] {
        // Checked before any of the heavy reads, and only when an answer has to be built. The
        // exception leaves through cached, so nothing after it runs.
        refuse_too_large_tree(repository, "de la carte");
        made = true;
        return web::precompressed(web::write_json(web::to_json(build_map_response(repository, base_url))));
      });
  // Making it used and freed several times its size.
  if (made) release_freed_memory();
  return answer;
}

const web::RouteGroup& map_router() {
  // A local static is initialised once by the language, even when several threads make the first
  // call together.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
