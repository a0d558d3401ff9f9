/*
 * Builds the API form of a relationship, replacing the identifiers it holds by person summaries
 * looked up in the map the caller supplies.
 */
#include "arborel/api/schemas_kinship.hpp"

namespace arborel::api {

RelationshipSchema RelationshipSchema::from_domain(const domain::Relationship& relationship,
                                                   const PersonsByIdentifier& persons, std::string_view base_url) {
  RelationshipSchema model;
  model.category = relationship.category;
  model.label = relationship.label;
  model.civil_degree = relationship.civil_degree;
  model.up_from_first = relationship.up_from_first;
  model.up_from_second = relationship.up_from_second;
  for (const auto& identifier : relationship.common_ancestors) {
    // An ancestor missing from the map is skipped without error, so the list can be shorter than
    // the relationship's own; the order of those found is kept.
    if (auto found = persons.find(identifier); found != persons.end()) {
      model.common_ancestors.push_back(PersonSummary::from_domain(found->second, base_url));
    }
  }
  // An absent, empty or unknown identifier leaves `through` as the model initialises it.
  if (relationship.through_identifier && !relationship.through_identifier->empty()) {
    if (auto found = persons.find(*relationship.through_identifier); found != persons.end()) {
      model.through = PersonSummary::from_domain(found->second, base_url);
    }
  }
  model.half = relationship.half;
  model.ended = relationship.ended;
  return model;
}

}  // namespace arborel::api
