/*
 * Builds the answer that lists how two persons are related, and declares its models. The domain
 * relationship names other persons by identifier only; from_domain replaces these with full
 * summaries, found in a map the caller has loaded beforehand, and passes base_url on to each
 * summary. The remaining values are copied unchanged.
 */
#include "arborel/api/schemas/kinship_models.hpp"

namespace arborel::api::schemas {

void RelationshipSchema::describe(web::ModelBuilder<RelationshipSchema>& model) {
  model.name("RelationshipSchema").module(std::string(SCHEMAS_MODULE)).description("One relationship of B to A.");
  model.field("category", &RelationshipSchema::category).required();
  model.field("label", &RelationshipSchema::label).required();
  model.field("civil_degree", &RelationshipSchema::civil_degree).required();
  model.field("up_from_first", &RelationshipSchema::up_from_first).required();
  model.field("up_from_second", &RelationshipSchema::up_from_second).required();
  model.field("common_ancestors", &RelationshipSchema::common_ancestors).required();
  model.field("through", &RelationshipSchema::through).required();
  model.field("half", &RelationshipSchema::half).required();
  model.field("ended", &RelationshipSchema::ended).required();
}

void KinshipResponse::describe(web::ModelBuilder<KinshipResponse>& model) {
  model.name("KinshipResponse")
      .module(std::string(SCHEMAS_MODULE))
      .description("Every relationship of ``second`` as seen from ``first``.");
  model.field("first", &KinshipResponse::first).required();
  model.field("second", &KinshipResponse::second).required();
  model.field("relationships", &KinshipResponse::relationships).required();
}

RelationshipSchema RelationshipSchema::from_domain(const domain::kinship::Relationship& relationship,
                                                   const PersonsByIdentifier& persons, std::string_view base_url) {
  RelationshipSchema model;
  model.category = relationship.category;
  model.label = relationship.label;
  model.civil_degree = relationship.civil_degree;
  model.up_from_first = relationship.up_from_first;
  model.up_from_second = relationship.up_from_second;
  // An identifier absent from the map is skipped without a trace: for p1, p2, p3 with p2 absent,
  // the answer holds p1 then p3. The list can therefore be shorter than the one the domain
  // computed.
  for (const auto& identifier : relationship.common_ancestors) {
    if (auto found = persons.find(identifier); found != persons.end()) {
      model.common_ancestors.push_back(PersonSummary::from_domain(found->second, base_url));
    }
  }
  // The null test must come first, as the second test dereferences the value. An empty identifier
  // counts as no intermediary. In both cases, and when the lookup below fails, through stays null,
  // so the answer does not tell these cases apart.
  if (relationship.through_identifier && !relationship.through_identifier->empty()) {
    if (auto found = persons.find(*relationship.through_identifier); found != persons.end()) {
      model.through = PersonSummary::from_domain(found->second, base_url);
    }
  }
  model.half = relationship.half;
  model.ended = relationship.ended;
  return model;
}

}  // namespace arborel::api::schemas
