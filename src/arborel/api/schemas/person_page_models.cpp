/*
 * Declares to the model builder the shape of a person's page: each struct gets a name, a
 * description and its fields, every field tying a written name to a member pointer. PersonDetail
 * is the outermost model and nests the others, from the orphanhood entries to the anomalies, which
 * may in turn hold a PersonReference. Nothing is computed here and no values are copied. A member
 * added to one of these structs therefore also needs a field line in its describe to become part
 * of the declared model.
 */
#include "arborel/api/schemas/person_page_models.hpp"

namespace arborel::api::schemas {

void OrphanhoodSchema::describe(web::ModelBuilder<OrphanhoodSchema>& model) {
  model.name("OrphanhoodSchema")
      .module(std::string(SCHEMAS_MODULE))
      .description(
          "Loss of a parent during childhood, computed from dates.\n"
          "\n"
          "``age`` and ``maximum_age`` bound the age of the child at the death;\n"
          "``age`` is null when the death may have come before the birth.");
  model.field("parent", &OrphanhoodSchema::parent).required();
  model.field("parent_label", &OrphanhoodSchema::parent_label).required();
  // Required although the member is optional: the key must be there, and null is an answer in
  // itself, meaning that the death may have come before the birth.
  model.field("age", &OrphanhoodSchema::age).required();
  model.field("maximum_age", &OrphanhoodSchema::maximum_age).required();
  model.field("posthumous", &OrphanhoodSchema::posthumous).required();
  model.field("approximate", &OrphanhoodSchema::approximate).required();
}

void PersonDetail::describe(web::ModelBuilder<PersonDetail>& model) {
  model.name("PersonDetail")
      .module(std::string(SCHEMAS_MODULE))
      .description("A person with immediate family and documents.");
  model.field("person", &PersonDetail::person).required();
  model.field("orphanhood", &PersonDetail::orphanhood).required();
  model.field("parents", &PersonDetail::parents).required();
  model.field("children", &PersonDetail::children).required();
  model.field("siblings", &PersonDetail::siblings).required();
  model.field("unions", &PersonDetail::unions).required();
  model.field("events", &PersonDetail::events).required();
  model.field("documents", &PersonDetail::documents).required();
  // Not marked required, unlike the fields above; the member's own default, an empty list, stands
  // for a person with no kept lines.
  model.field("kept_gedcom", &PersonDetail::kept_gedcom)
      .description("GEDCOM lines kept as they are from imports, written back on export.");
  model.field("anomalies", &PersonDetail::anomalies).description("Impossible or unlikely facts involving the person.");
}

void PersonAnomaly::describe(web::ModelBuilder<PersonAnomaly>& model) {
  model.name("PersonAnomaly")
      .module(std::string(SCHEMAS_MODULE))
      .description("An anomaly involving a person: \"error\" (impossible), \"warning\" (unlikely) or \"duplicate\".");
  model.field("key", &PersonAnomaly::key).required();
  model.field("code", &PersonAnomaly::code).required();
  // Declared without a list of allowed values, so the three words in the description are a
  // convention for whoever fills the anomaly, not a bound of this model.
  model.field("severity", &PersonAnomaly::severity).required();
  model.field("message", &PersonAnomaly::message).required();
  // Left out of the required fields because an anomaly that is not a probable duplicate has no
  // second person to name.
  model.field("other", &PersonAnomaly::other).description("For a probable duplicate: the other person.");
}

void PersonReference::describe(web::ModelBuilder<PersonReference>& model) {
  model.name("PersonReference").module(std::string(SCHEMAS_MODULE)).description("A person named in passing.");
  model.field("identifier", &PersonReference::identifier).required();
  model.field("display_name", &PersonReference::display_name).required();
}

void KeptGedcom::describe(web::ModelBuilder<KeptGedcom>& model) {
  model.name("KeptGedcom")
      .module(std::string(SCHEMAS_MODULE))
      .description("GEDCOM lines Arborel keeps without reading them, with what they belong to.");
  model.field("label", &KeptGedcom::label).required();
  model.field("text", &KeptGedcom::text).required();
}

}  // namespace arborel::api::schemas
