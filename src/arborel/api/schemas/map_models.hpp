// The models of the map and of its place routes: the places of a family with
// their coordinates, the journeys of the persons, the batch lookup and the
// editing of one place. Answers write every field, null when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/domain/places/journey.hpp"
#include "arborel/domain/places/place.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

inline constexpr std::string_view MAP_MODULE = "arborel.api.family_map";

// The most places that one batch request may look up.
inline constexpr int MAXIMUM_GEOCODING_BATCH = 10;
inline constexpr std::size_t MAXIMUM_PLACE_QUERY_LENGTH = 300;

// A place of the family; its status stays null until it has been looked for.
struct MapPlace {
  std::string key{};
  std::string label{};
  std::optional<domain::places::PlaceStatus> status{};
  std::optional<std::string> query{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};
  std::optional<std::string> display_name{};

  // The place of `key` under the family's `label` (never the stored one),
  // with what `place` holds, or nothing more when it was never looked for.
  static MapPlace build(std::string key, std::string label, const domain::places::Place* place);

  static void describe(web::ModelBuilder<MapPlace>& model);

  friend bool operator==(const MapPlace&, const MapPlace&) = default;
};

// The person is at `place` (a place key) from `year` on.
struct MapStop {
  int year = 0;
  std::string place{};
  std::string kind{};

  static void describe(web::ModelBuilder<MapStop>& model);

  friend bool operator==(const MapStop&, const MapStop&) = default;
};

// A person and their journey.
struct MapPerson {
  PersonSummary person{};
  int start_year = 0;
  int end_year = 0;
  bool birth_year_estimated = false;
  std::string origin{};
  std::vector<MapStop> stops{};

  static void describe(web::ModelBuilder<MapPerson>& model);

  friend bool operator==(const MapPerson&, const MapPerson&) = default;
};

// Everything the map needs.
struct MapResponse {
  std::vector<MapPerson> persons{};
  std::vector<MapPlace> places{};
  std::int64_t unlocated_count = 0;
  std::optional<int> first_year{};  // required, null without journeys
  std::optional<int> last_year{};   // required, null without journeys

  static void describe(web::ModelBuilder<MapResponse>& model);

  friend bool operator==(const MapResponse&, const MapResponse&) = default;
};

// The body of the batch lookup.
struct GeocodeRequest {
  int limit = 3;  // 1 to MAXIMUM_GEOCODING_BATCH

  static void describe(web::ModelBuilder<GeocodeRequest>& model);
};

// The answer of the batch lookup.
struct GeocodeResponse {
  std::vector<MapPlace> places{};      // looked up by this request, in order
  std::int64_t pending_count = 0;      // never looked for after this request
  std::optional<std::string> error{};  // the failure that stopped the batch midway

  static void describe(web::ModelBuilder<GeocodeResponse>& model);
};

// The body of the editing of one place: coordinates, or a text to look up.
struct PlaceChange {
  std::string key{};  // taken as sent
  std::optional<std::string> query{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};

  static void describe(web::ModelBuilder<PlaceChange>& model);
};

}  // namespace arborel::api::schemas
