/*
 * Gives the places of a family their coordinates, from a geocoder or typed by hand. The batch
 * takes its keys from pending_keys, searches each with look_up and stores the outcome at once; the
 * edit builds a single place from the change and stores it. look_up saves nothing itself, so
 * storing is left to its callers. A search without result is stored too, which takes the place off
 * the pending list.
 */
#include "arborel/api/place_routes.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/map_routes.hpp"
#include "arborel/api/schemas/map_models.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/web/http_error.hpp"

namespace arborel::api {

namespace {

using domain::places::Place;
using domain::places::PlaceStatus;

// No separator is added, since GEOCODING_FAILURE already ends with a colon and a space.
std::string failure_text(const GeocodingError& error) { return std::string(GEOCODING_FAILURE) + error.what(); }

// Each place is saved before the next is searched, so a failure part way keeps what was already
// found.
schemas::GeocodeResponse geocode_places(storage::FamilyRepository& repository, Geocoder& geocoder, int limit) {
  auto pending = pending_keys(repository);
  auto labels = place_labels(repository);
  schemas::GeocodeResponse answer;
  // The smaller of the two bounds the loop: 3 pending keys with a limit of 10 give 3 searches.
  std::size_t count = std::min(pending.size(), static_cast<std::size_t>(limit));
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& key = pending[index];
    const std::string& label = labels->at(key);
    Place place;
    try {
      // The label serves both as the stored label and as the text to search. The query stays empty
      // because no user typed one.
      place = look_up(geocoder, key, label, label, std::nullopt);
    } catch (const GeocodingError& error) {
      // A failure before the first place is an error of the whole request. Later on, the places
      // already saved are answered with the error text beside them, and the batch stops.
      if (answer.places.empty()) throw web::HttpError(503, failure_text(error));
      answer.error = failure_text(error);
      break;
    }
    // The list was fixed when the batch began: a row written since then (a
    // hand placing, another batch) is kept, and answered.
    Place stored = repository.save_new_place(place);
    answer.places.push_back(schemas::MapPlace::build(key, label, &stored));
  }
  // Cannot fall below zero, as at most one place is added per pending key. With 12 pending, a
  // limit of 5 and a failure on the third, 2 are answered and 10 remain, the failed one among
  // them.
  answer.pending_count = static_cast<std::int64_t>(pending.size() - answer.places.size());
  return answer;
}

schemas::MapPlace update_place(storage::FamilyRepository& repository, Geocoder& geocoder,
                               const schemas::PlaceChange& change) {
  auto labels = place_labels(repository);
  auto found = labels->find(change.key);
  // Only a key that has a label can be edited, so no row is stored for a place unknown to
  // place_labels.
  if (found == labels->end()) throw NotFoundError(change.key);
  const std::string& label = found->second;
  // True when exactly one of the two is given. Past this check, testing the latitude alone is
  // enough to know that both are there.
  if (change.latitude.has_value() != change.longitude.has_value()) {
    throw web::HttpError(422, std::string(COORDINATES_GO_TOGETHER));
  }
  Place place;
  if (change.latitude) {
    // Coordinates win over a text: when both are sent, the text is stored with the place but not
    // searched.
    place = Place{change.key, label, PlaceStatus::MANUAL, change.query, change.latitude, change.longitude};
  } else if (change.query) {
    try {
      // The typed text is searched and also stored as the query. A failing geocoder throws before
      // save_place, so nothing is written.
      place = look_up(geocoder, change.key, label, *change.query, change.query);
    } catch (const GeocodingError& error) {
      throw web::HttpError(503, failure_text(error));
    }
  } else {
    throw web::HttpError(422, std::string(NOTHING_TO_PLACE));
  }
  // Reached for every outcome that did not throw, NOT_FOUND included.
  repository.save_place(place);
  return schemas::MapPlace::build(change.key, label, &place);
}

}  // namespace

std::vector<std::string> pending_keys(storage::FamilyRepository& repository) {
  auto stored = repository.all_places();
  // The keys are views into the strings of all_journeys, which must therefore stay alive as long
  // as this map is read.
  std::unordered_map<std::string_view, std::int64_t> uses;
  const auto all_journeys = journeys(repository);
  for (const auto& journey : *all_journeys) {
    // A set for each journey, so a place counts once however often the journey returns to it:
    // origin A with stops B and A adds one to A and one to B.
    std::unordered_set<std::string_view> keys{journey.origin};
    for (const auto& stop : journey.stops) keys.insert(stop.place_key);
    for (std::string_view key : keys) ++uses[key];
  }
  std::vector<std::pair<std::int64_t, std::string>> pending;
  for (const auto& [key, label] : *place_labels(repository)) {
    if (stored.contains(key)) continue;
    auto count = uses.find(key);
    // A place on no journey counts 0: it stays pending and comes after the places in use.
    pending.emplace_back(count == uses.end() ? 0 : count->second, key);
  }
  // The key settles equal counts, which keeps the order the same from one call to the next: (3,
  // b), (5, c), (3, a) becomes c, a, b.
  std::sort(pending.begin(), pending.end(), [](const auto& left, const auto& right) {
    if (left.first != right.first) return left.first > right.first;
    return left.second < right.second;
  });
  std::vector<std::string> keys;
  keys.reserve(pending.size());
  for (auto& entry : pending) keys.push_back(std::move(entry.second));
  return keys;
}

Place look_up(Geocoder& geocoder, const std::string& key, const std::string& label, std::string_view text,
              const std::optional<std::string>& query) {
  for (const auto& candidate : domain::places::geocoding_queries(text)) {
    // The first candidate with a result wins; the next one is sent only when the search came back
    // empty.
    if (auto result = geocoder.search(candidate)) {
      // The service's full names are short; a longer one is cut to the
      // bound of a place text rather than losing the coordinates found.
      return Place{key,
                   label,
                   PlaceStatus::FOUND,
                   query,
                   result->latitude,
                   result->longitude,
                   first_code_points(result->display_name, schemas::MAXIMUM_PLACE_QUERY_LENGTH)};
    }
  }
  // Also the outcome when the text yields no candidate at all. No coordinates are given.
  return Place{key, label, PlaceStatus::NOT_FOUND, query};
}

void add_place_routes(web::RouteGroup& router) {
  router.post("/places/geocode",
              {.name = "geocode_places",
               .description = "Look up the coordinates of a few places never looked for, the most used first.",
               .dependencies = {REPOSITORY_DEPENDENCY, GEOCODER_DEPENDENCY},
               .body = web::json_body<schemas::GeocodeRequest>("request"),
               .response = web::returns<schemas::GeocodeResponse>()},
              [](web::Call& call) {
                return call.respond(geocode_places(*call.get(REPOSITORY_DEPENDENCY), *call.get(GEOCODER_DEPENDENCY),
                                                   call.body<schemas::GeocodeRequest>().limit));
              });
  router.put("/places",
             {.name = "update_place",
              .description = "Place one place by hand, or look it up again with a typed text.",
              .dependencies = {REPOSITORY_DEPENDENCY, GEOCODER_DEPENDENCY},
              .body = web::json_body<schemas::PlaceChange>("change"),
              .response = web::returns<schemas::MapPlace>()},
             [](web::Call& call) {
               return call.respond(update_place(*call.get(REPOSITORY_DEPENDENCY), *call.get(GEOCODER_DEPENDENCY),
                                                call.body<schemas::PlaceChange>()));
             });
}

}  // namespace arborel::api
