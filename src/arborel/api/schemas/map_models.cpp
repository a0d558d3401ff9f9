/*
 * Declares the models of the family map and of its place routes, and builds the map's form of a
 * place. The answers keep journeys and places in separate lists: a stop cites its place by key,
 * and the label and coordinates stand once in the place entry. For the two request bodies, the
 * declarations also set the bounds on the values a client may send.
 */
#include "arborel/api/schemas/map_models.hpp"

#include <utility>

namespace arborel::api::schemas {

MapPlace MapPlace::build(std::string key, std::string label, const domain::places::Place* place) {
  // Only the first two members are given, by position; the optional ones start out null. Both
  // parameters are taken by value, so their text can be moved instead of copied a second time.
  MapPlace result{std::move(key), std::move(label)};
  // A null pointer is the normal case of a place nobody has looked for yet. Returning here leaves
  // the status null, which is how a client recognises it.
  if (place == nullptr) return result;
  result.status = place->status;
  result.query = place->query;
  result.latitude = place->latitude;
  result.longitude = place->longitude;
  result.display_name = place->display_name;
  return result;
}

void MapPlace::describe(web::ModelBuilder<MapPlace>& model) {
  model.name("MapPlace")
      .module(std::string(MAP_MODULE))
      .description("A place of the family; its status stays null until it has been looked for.");
  model.field("key", &MapPlace::key).required();
  model.field("label", &MapPlace::label).required();
  model.field("status", &MapPlace::status);
  model.field("query", &MapPlace::query);
  model.field("latitude", &MapPlace::latitude);
  model.field("longitude", &MapPlace::longitude);
  model.field("display_name", &MapPlace::display_name);
}

void MapStop::describe(web::ModelBuilder<MapStop>& model) {
  model.name("MapStop").module(std::string(MAP_MODULE)).description("The person is at a place from a year on.");
  model.field("year", &MapStop::year).required();
  // Holds a place key, not a nested place, so several stops at one place do not repeat its label
  // and coordinates.
  model.field("place", &MapStop::place).required();
  model.field("kind", &MapStop::kind).required();
}

void MapPerson::describe(web::ModelBuilder<MapPerson>& model) {
  model.name("MapPerson").module(std::string(MAP_MODULE)).description("A person and their journey.");
  model.field("person", &MapPerson::person).required();
  model.field("start_year", &MapPerson::start_year).required();
  model.field("end_year", &MapPerson::end_year).required();
  model.field("birth_year_estimated", &MapPerson::birth_year_estimated).required();
  model.field("origin", &MapPerson::origin).required();
  model.field("stops", &MapPerson::stops).required();
}

void MapResponse::describe(web::ModelBuilder<MapResponse>& model) {
  model.name("MapResponse").module(std::string(MAP_MODULE)).description("Everything the map needs.");
  model.field("persons", &MapResponse::persons).required();
  model.field("places", &MapResponse::places).required();
  model.field("unlocated_count", &MapResponse::unlocated_count)
      .required()
      .description("Personnes sans aucun lieu (ou sans aucune date), absentes de la carte");
  model.field("first_year", &MapResponse::first_year).required();
  model.field("last_year", &MapResponse::last_year).required();
}

void GeocodeRequest::describe(web::ModelBuilder<GeocodeRequest>& model) {
  model.name("GeocodeRequest").module(std::string(MAP_MODULE)).description("How many places to look up.");
  // Both bounds are inclusive: 1 and 10 are accepted, 0 and 11 are not. The field is not required,
  // so a body without it keeps the default of 3.
  model.field("limit", &GeocodeRequest::limit).ge(1).le(MAXIMUM_GEOCODING_BATCH);
}

void GeocodeResponse::describe(web::ModelBuilder<GeocodeResponse>& model) {
  model.name("GeocodeResponse")
      .module(std::string(MAP_MODULE))
      .description("The places looked up by a batch and how many remain.");
  model.field("places", &GeocodeResponse::places).required();
  model.field("pending_count", &GeocodeResponse::pending_count).required();
  // Null when nothing stopped the batch. When it is set, places can still hold the results
  // obtained before the failure, so a client should read both.
  model.field("error", &GeocodeResponse::error);
}

void PlaceChange::describe(web::ModelBuilder<PlaceChange>& model) {
  model.name("PlaceChange")
      .module(std::string(MAP_MODULE))
      .description("Coordinates placed by hand, or a text to look up, for one place.");
  // The key is the only required field. The three below are each checked on their own, and this
  // declaration sets no rule between them.
  model.field("key", &PlaceChange::key).required();
  // Leaving the field out gives null, whereas sending "" breaks the minimum length of 1.
  model.field("query", &PlaceChange::query).min_length(1).max_length(MAXIMUM_PLACE_QUERY_LENGTH);
  // The limits are inclusive, so the poles at -90 and 90 are valid, as is the 180 degree meridian
  // written with either sign below.
  model.field("latitude", &PlaceChange::latitude).ge(-90).le(90);
  model.field("longitude", &PlaceChange::longitude).ge(-180).le(180);
}

}  // namespace arborel::api::schemas
