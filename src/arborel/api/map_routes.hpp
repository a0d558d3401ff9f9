// The map of a profile under "/api/profiles/{profile_identifier}/map" (tag
// "carte"): the journeys of the persons and the places of the family with
// their known coordinates. The server places nothing: the browser draws each
// person along their journey for the year the user chooses.
//
// Whole-tree values are kept in the repository's cache until the next change
// of the database ("place_labels", and the whole answer, written as JSON text
// once, under "map_response:<base URL>"); they are shared between requests,
// read only. The journeys are made again when asked.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/api/schemas/map_models.hpp"
#include "arborel/domain/places/journey.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"
#include "arborel/web/shared_answer.hpp"

namespace arborel::api {

// "/api/profiles/{profile_identifier}/map", and the tag of its routes.
std::string map_prefix();
inline constexpr std::string_view MAP_TAG = "carte";

// The journey of every person who has one, in the order of the shared person
// list, the current year being the year of today's local date when built,
// read from one state of the tree.
std::shared_ptr<const std::vector<domain::places::Journey>> journeys(storage::FamilyRepository& repository);

// Every place key of the family with its label (the first text written).
std::shared_ptr<const std::unordered_map<std::string, std::string>> place_labels(storage::FamilyRepository& repository);

// The whole answer of the map, built now: persons with a journey (photo
// links on `base_url`), every place of the family sorted by label code point
// by code point, the number of persons without a journey, and the years
// spanned. Errors of the database pass unchanged.
schemas::MapResponse build_map_response(storage::FamilyRepository& repository, std::string_view base_url);

// The map answer as JSON text with its gzip form, built at most once per
// database state (cache key "map_response:" followed by `base_url`, which the
// photo links of the answer carry). Refuses a profile of more than
// MAXIMUM_WHOLE_TREE_PERSONS persons (DomainError). Errors of the database
// pass unchanged.
std::shared_ptr<const web::SharedAnswer> map_answer(storage::FamilyRepository& repository, const std::string& base_url);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& map_router();

}  // namespace arborel::api
