/*
 * Declares to the model builder the fields of the anomaly answers and of the request body that
 * names one anomaly. Each `describe` sets the published name, module and description, then binds
 * JSON names to members in the order they are written. The declarations nest: AnomalyReport lists
 * AnomalySchema twice, which lists AnomalyPerson, so a field changed in an inner model changes the
 * whole report.
 */
#include "arborel/api/schemas/anomaly_models.hpp"

#include "arborel/api/schemas/date_models.hpp"

namespace arborel::api::schemas {

void AnomalyPerson::describe(web::ModelBuilder<AnomalyPerson>& model) {
  model.name("AnomalyPerson").module(std::string(SCHEMAS_MODULE)).description("A person involved in an anomaly.");
  model.field("identifier", &AnomalyPerson::identifier).required();
  model.field("display_name", &AnomalyPerson::display_name).required();
}

void AnomalySchema::describe(web::ModelBuilder<AnomalySchema>& model) {
  model.name("AnomalySchema")
      .module(std::string(SCHEMAS_MODULE))
      .description(
          "Something impossible (\"error\") or unlikely (\"warning\") in the tree, or a probable \"duplicate\".");
  model.field("key", &AnomalySchema::key).required();
  model.field("code", &AnomalySchema::code).required();
  model.field("severity", &AnomalySchema::severity).required();
  model.field("message", &AnomalySchema::message).required();
  model.field("persons", &AnomalySchema::persons).required();
}

void AnomalyReport::describe(web::ModelBuilder<AnomalyReport>& model) {
  model.name("AnomalyReport")
      .module(std::string(SCHEMAS_MODULE))
      .description(
          "Anomalies of a tree, errors first; the lists are capped, the counts are not.\n\n"
          "``ignored_items`` are the anomalies the user marked as correct; they are left out of ``items`` "
          "and of the counts.");
  // A client has to read totals from the four counts and not from the list lengths: with 250
  // warnings and a list cut at 100, `warnings` still says 250.
  model.field("errors", &AnomalyReport::errors).required();
  model.field("warnings", &AnomalyReport::warnings).required();
  model.field("duplicates", &AnomalyReport::duplicates).required();
  model.field("ignored", &AnomalyReport::ignored).required();
  model.field("items", &AnomalyReport::items).required();
  model.field("ignored_items", &AnomalyReport::ignored_items).required();
}

void AnomalyKey::describe(web::ModelBuilder<AnomalyKey>& model) {
  model.name("AnomalyKey").module(std::string(SCHEMAS_MODULE)).description("An anomaly to ignore or to report again.");
  // The pattern also bounds the length, so no `max_length` is needed. The longest key is 40 + 3 ×
  // 33 = 139 characters, the shortest 1 + 33 = 34.
  model.field("key", &AnomalyKey::key).required().pattern(std::string(ANOMALY_KEY_REGEX));
}

}  // namespace arborel::api::schemas
