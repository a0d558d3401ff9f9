/*
 * Copies a domain union into its API model, passing start and end through LifeEventSchema so that
 * an empty event still yields an object; the other values are assigned as they stand.
 */
#include "arborel/api/schemas_unions.hpp"

namespace arborel::api {

UnionSchema UnionSchema::from_domain(const domain::Union& union_) {
  UnionSchema model;
  model.first_partner_identifier = union_.first_partner_identifier();
  model.second_partner_identifier = union_.second_partner_identifier();
  model.kind = union_.kind();
  model.start = LifeEventSchema::from_domain(union_.start());
  model.end = LifeEventSchema::from_domain(union_.end());
  model.end_reason = union_.end_reason();
  model.identifier = union_.identifier();
  model.provenance = union_.provenance();
  return model;
}

}  // namespace arborel::api
