/*
 * Declares how the completeness report is written, from the whole tree down to a single gap.
 * CompletenessReport lists CategoryCount and IncompletePerson, and the latter lists GapSchema, so
 * one answer uses all four declarations. Every field is required and none has a bound, as these
 * values come from the server.
 */
#include "arborel/api/schemas/completeness_models.hpp"

#include "arborel/api/schemas/date_models.hpp"

namespace arborel::api::schemas {

void GapSchema::describe(web::ModelBuilder<GapSchema>& model) {
  model.name("GapSchema")
      .module(std::string(SCHEMAS_MODULE))
      .description("Something missing or imprecise on a person.");
  model.field("category", &GapSchema::category).required();
  model.field("code", &GapSchema::code).required();
  // `required()` does not make the C++ code fill the member: a label left unset is written as an
  // empty string.
  model.field("label", &GapSchema::label).required();
}

void IncompletePerson::describe(web::ModelBuilder<IncompletePerson>& model) {
  model.name("IncompletePerson")
      .module(std::string(SCHEMAS_MODULE))
      .description("A person and what is missing on their page, the most important first.");
  model.field("identifier", &IncompletePerson::identifier).required();
  model.field("display_name", &IncompletePerson::display_name).required();
  // Required and optional go together here: the key must be there, and a null stands for an
  // unknown year.
  model.field("birth_year", &IncompletePerson::birth_year).required();
  model.field("death_year", &IncompletePerson::death_year).required();
  model.field("gaps", &IncompletePerson::gaps).required();
}

void CategoryCount::describe(web::ModelBuilder<CategoryCount>& model) {
  model.name("CategoryCount").module(std::string(SCHEMAS_MODULE)).description("How much is missing in a category.");
  model.field("id", &CategoryCount::id).required();
  // A number here and in CompletenessReport, but a list of GapSchema under the same JSON name in
  // IncompletePerson.
  model.field("gaps", &CategoryCount::gaps).required();
  model.field("persons", &CategoryCount::persons).required();
}

void CompletenessReport::describe(web::ModelBuilder<CompletenessReport>& model) {
  model.name("CompletenessReport")
      .module(std::string(SCHEMAS_MODULE))
      .description("What is left to complete in a tree; ``persons`` is capped, the counts are not.");
  model.field("scope", &CompletenessReport::scope).required();
  model.field("root_missing", &CompletenessReport::root_missing).required();
  model.field("examined", &CompletenessReport::examined).required();
  model.field("complete", &CompletenessReport::complete).required();
  model.field("gaps", &CompletenessReport::gaps).required();
  model.field("categories", &CompletenessReport::categories).required();
  // Since this list is capped, its length may be below the number of incomplete persons.
  model.field("persons", &CompletenessReport::persons).required();
}

}  // namespace arborel::api::schemas
