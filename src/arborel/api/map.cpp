/*
 * Builds the map answer of a profile and serves it as JSON text. Recorded birth years feed the
 * journeys, and journeys, place labels and stored places are then joined into one response. The
 * intermediate values and the final text go through the repository's cache, each under its own
 * key, so a request may reuse what an earlier one made. The place routes are added to the same
 * group as the map route.
 */
#include "arborel/api/map.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/places.hpp"
#include "arborel/web/json_text.hpp"

namespace arborel::api {

namespace {

// The year of today's local calendar date.
int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900, so 125 gives 2025.
  return local.tm_year + 1900;
}

// The birth year of a person and whether it is an estimate.
struct KnownBirthYear {
  int year = 0;
  // Stays false in the entries made by birth_years, which come from recorded dates.
  bool estimated = false;
};
using BirthYears = std::unordered_map<std::string, KnownBirthYear>;

// The recorded birth year of every person whose birth is dated. Persons
// without one get no entry, so their journeys start at their first dated
// fact.
std::shared_ptr<const BirthYears> birth_years(storage::FamilyRepository& repository) {
  // The key must differ from those of the other cached values here, since each key stands for one
  // kind of value.
  return repository.cached("map_birth_years", [&repository] {
    BirthYears years;
    for (const auto& person : *repository.shared_persons()) {
      // Only the year of the date is kept; month and day play no part in a journey's start here.
      if (const auto& date = person.birth().date()) years.emplace(person.identifier(), KnownBirthYear{date->year()});
    }
    return years;
  });
}

web::RouteGroup build_router() {
  web::RouteGroup router(map_prefix(), {std::string(MAP_TAG)});
  router.get("",
             {.name = "read_map",
              .description = "Return the journeys of persons and the places of the family (cached until the next "
                             "write).",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::MapResponse>()},
             [](web::Call& call) {
               // Holds the shared text while the response is made from it, so the bytes stay alive
               // even if the cache lets go of them.
               auto text = map_answer_text(*call.get(REPOSITORY_DEPENDENCY), call.get(BASE_URL_DEPENDENCY));
               return web::Response::text(*text, 200, "application/json");
             });
  add_place_routes(router);
  return router;
}

}  // namespace

std::string map_prefix() { return std::string(PROFILE_PREFIX) + "/map"; }

std::shared_ptr<const std::vector<domain::places::Journey>> journeys(storage::FamilyRepository& repository) {
  // Calls birth_years from inside its own cached build, so a cached read may nest another. The
  // current year is read once per build, which gives all journeys of one result the same year.
  return repository.cached("journeys", [&repository] {
    auto graph = repository.shared_graph();
    auto events = repository.events_by_person();
    auto years = birth_years(repository);
    int year_now = current_year();
    // Static, so that a person without events can be given a reference to an empty list and
    // neither branch of the conditional below copies a vector.
    static const std::vector<domain::PersonEvent> NO_EVENTS;
    domain::places::PlaceKeyCache keys;
    std::vector<domain::places::Journey> result;
    for (const auto& person : *repository.shared_persons()) {
      const auto* own_events = events.find(person.identifier());
      std::optional<int> birth_year;
      // Left empty when no birth is recorded; build_journey receives that absence as it is.
      if (auto found = years->find(person.identifier()); found != years->end()) birth_year = found->second.year;
      auto journey =
          domain::places::build_journey(person, *graph, own_events ? *own_events : NO_EVENTS, birth_year, year_now);
      // A person without a journey adds nothing, so the result can be shorter than the person
      // list. The unlocated count of the map answer rests on this difference.
      if (journey) result.push_back(std::move(*journey));
    }
    return result;
  });
}

std::shared_ptr<const std::unordered_map<std::string, std::string>> place_labels(
    storage::FamilyRepository& repository) {
  return repository.cached("place_labels", [&repository] {
    return domain::places::place_labels(*repository.shared_persons(), *repository.shared_graph(),
                                        repository.events_by_person());
  });
}

schemas::MapResponse build_map_response(storage::FamilyRepository& repository, std::string_view base_url) {
  auto all_journeys = journeys(repository);
  auto labels = place_labels(repository);
  auto stored = repository.all_places();
  auto years = birth_years(repository);
  auto persons = repository.shared_persons();
  // Keys and pointers lead into the list held by persons, which must outlive this index. It spares
  // a search through the whole list for each journey.
  std::unordered_map<std::string_view, const domain::Person*> by_identifier;
  by_identifier.reserve(persons->size());
  for (const auto& person : *persons) by_identifier.emplace(person.identifier(), &person);

  schemas::MapResponse answer;
  answer.persons.reserve(all_journeys->size());
  for (const auto& journey : *all_journeys) {
    schemas::MapPerson entry;
    // at throws when the identifier is missing, so the journeys and the person list must come from
    // the same state of the tree.
    entry.person = schemas::PersonSummary::from_domain(*by_identifier.at(journey.person_identifier), base_url);
    entry.start_year = journey.start_year;
    entry.end_year = journey.end_year;
    auto year = years->find(journey.person_identifier);
    entry.birth_year_estimated = year != years->end() && year->second.estimated;
    entry.origin = journey.origin;
    entry.stops.reserve(journey.stops.size());
    for (const auto& stop : journey.stops)
      entry.stops.push_back(schemas::MapStop{stop.year, stop.place_key, stop.kind});
    answer.persons.push_back(std::move(entry));
    // The first journey sets both bounds, later ones can only widen them: 1850 to 1920 followed by
    // 1830 to 1900 gives 1830 to 1920. Without journeys neither is assigned.
    answer.first_year = std::min(answer.first_year.value_or(journey.start_year), journey.start_year);
    answer.last_year = std::max(answer.last_year.value_or(journey.end_year), journey.end_year);
  }

  // Labels compare byte by byte, which for UTF-8 is code point order.
  std::vector<std::pair<std::string, std::string>> sorted(labels->begin(), labels->end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& left, const auto& right) { return left.second < right.second; });
  answer.places.reserve(sorted.size());
  for (auto& [key, label] : sorted) {
    // Looked up before the key is moved into the entry below. A place with no stored row is still
    // listed, with a null pointer in place of its row.
    auto place = stored.find(key);
    answer.places.push_back(
        schemas::MapPlace::build(std::move(key), std::move(label), place == stored.end() ? nullptr : &place->second));
  }
  // Both sizes are made signed before the subtraction. With 10 persons and 7 journeys the count is
  // 3.
  answer.unlocated_count = static_cast<std::int64_t>(persons->size()) - static_cast<std::int64_t>(all_journeys->size());
  return answer;
}

std::shared_ptr<const std::string> map_answer_text(storage::FamilyRepository& repository, const std::string& base_url) {
  // A tree of 100,000 persons gives tens of megabytes: the text is written
  // once per state and only copied out afterwards.
  return repository.cached("map_response:" + base_url, [&repository, &base_url] {
    return web::write_json(web::to_json(build_map_response(repository, base_url)));
  });
}

const web::RouteGroup& map_router() {
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
