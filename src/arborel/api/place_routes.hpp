// The routes that fill the table of places, in the map's route group:
// POST ".../map/places/geocode" looks up a few places never looked for, the
// most used first, and says how many remain; PUT ".../map/places" places one
// place by hand or looks it up again with a text the user typed.
//
// The routes hold no lock and nothing between requests; the one geocoder of
// the application serialises and paces the searches of every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/places/place.hpp"
#include "arborel/geocoding.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The start of the refusal when the geocoder fails; its message follows.
inline constexpr std::string_view GEOCODING_FAILURE = "Le service de localisation (OpenStreetMap) ne répond pas : ";
inline constexpr std::string_view COORDINATES_GO_TOGETHER = "La latitude et la longitude vont ensemble.";
inline constexpr std::string_view NOTHING_TO_PLACE = "Indiquez des coordonnées ou un texte à chercher.";

// The keys of the family's places that have no stored row, those on the
// journeys of the most persons first, then by key (bytes).
std::vector<std::string> pending_keys(storage::FamilyRepository& repository);

// The place of `key` found by searching the texts of geocoding_queries(text)
// in turn until one gives a result (FOUND with its coordinates and name, the
// name cut to MAXIMUM_PLACE_QUERY_LENGTH code points), else NOT_FOUND;
// `query` is stored as given. Saves nothing; sends nothing
// when `text` has no query. GeocodingError passes at once.
domain::places::Place look_up(Geocoder& geocoder, const std::string& key, const std::string& label,
                              std::string_view text, const std::optional<std::string>& query);

// Adds the batch and editing routes to the map's route group.
void add_place_routes(web::RouteGroup& router);

}  // namespace arborel::api
