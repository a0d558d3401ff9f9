/*
 * Declares the dashboard answer, which gathers the figures of a tree, its ranked names and places,
 * and the persons changed lately. Nothing is computed here: the sole conversion copies one label
 * and its count. All the fields are required, so a change to any of these names or members alters
 * what clients read.
 */
#include "arborel/api/schemas/overview_models.hpp"

namespace arborel::api::schemas {

NameCountSchema NameCountSchema::from_domain(const domain::dashboard::NameCount& entry) {
  // Filled by position, label then count, following the order of the struct's members.
  return NameCountSchema{entry.label, entry.count};
}

void NameCountSchema::describe(web::ModelBuilder<NameCountSchema>& model) {
  model.name("NameCountSchema")
      .module(std::string(OVERVIEW_MODULE))
      .description("A last name or a place, with how often it appears.");
  model.field("label", &NameCountSchema::label).required();
  model.field("count", &NameCountSchema::count).required();
}

void RecentPerson::describe(web::ModelBuilder<RecentPerson>& model) {
  model.name("RecentPerson").module(std::string(OVERVIEW_MODULE)).description("A person changed lately.");
  model.field("person", &RecentPerson::person).required();
  // Passed on as text, with no format or time zone declared for it here.
  model.field("updated_at", &RecentPerson::updated_at).required();
}

void OverviewResponse::describe(web::ModelBuilder<OverviewResponse>& model) {
  model.name("OverviewResponse")
      .module(std::string(OVERVIEW_MODULE))
      .description("Figures of the whole tree of a profile.");
  model.field("person_count", &OverviewResponse::person_count).required();
  model.field("living_count", &OverviewResponse::living_count).required();
  model.field("family_count", &OverviewResponse::family_count).required();
  model.field("generation_count", &OverviewResponse::generation_count).required();
  model.field("union_count", &OverviewResponse::union_count).required();
  model.field("event_count", &OverviewResponse::event_count).required();
  model.field("document_count", &OverviewResponse::document_count).required();
  // Required and nullable at once: the two years are present in the answer even when the tree has
  // no dated birth or death, and are then null rather than 0.
  model.field("first_year", &OverviewResponse::first_year).required();
  model.field("last_year", &OverviewResponse::last_year).required();
  model.field("with_birth_date", &OverviewResponse::with_birth_date).required();
  model.field("with_birth_place", &OverviewResponse::with_birth_place).required();
  model.field("with_parents", &OverviewResponse::with_parents).required();
  model.field("place_count", &OverviewResponse::place_count).required();
  model.field("located_place_count", &OverviewResponse::located_place_count).required();
  // Last names and places share NameCountSchema, so a field added to that model appears in both
  // lists.
  model.field("family_names", &OverviewResponse::family_names).required();
  model.field("places", &OverviewResponse::places).required();
  model.field("recent", &OverviewResponse::recent).required();
}

}  // namespace arborel::api::schemas
