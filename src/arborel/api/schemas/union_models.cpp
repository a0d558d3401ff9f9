/*
 * Declares the models of parent links, relatives and unions, and fills a UnionSchema from a domain
 * union. The input models bound their identifiers with IDENTIFIER_REGEX, while the response models
 * carry no such pattern of their own. UnionSchema extends UnionInput, and UnionEntry wraps a
 * UnionSchema with the partner and a label.
 */
#include "arborel/api/schemas/union_models.hpp"

namespace arborel::api::schemas {

void ParentLinkInput::describe(web::ModelBuilder<ParentLinkInput>& model) {
  model.name("ParentLinkInput")
      .module(std::string(SCHEMAS_MODULE))
      .description("Data sent to attach a parent to a child.");
  model.field("parent_identifier", &ParentLinkInput::parent_identifier)
      .required()
      .pattern(std::string(IDENTIFIER_REGEX));
  // Not required: a body that leaves it out keeps the member's default, BIOLOGICAL.
  model.field("kind", &ParentLinkInput::kind);
}

void ParentLinkChange::describe(web::ModelBuilder<ParentLinkChange>& model) {
  model.name("ParentLinkChange")
      .module(std::string(SCHEMAS_MODULE))
      .description("Data sent to change the kind of a parent link.");
  // Required here, unlike in ParentLinkInput: falling back to BIOLOGICAL would turn an incomplete
  // change into a real one.
  model.field("kind", &ParentLinkChange::kind).required();
}

void RelativeEntry::describe(web::ModelBuilder<RelativeEntry>& model) {
  model.name("RelativeEntry")
      .module(std::string(SCHEMAS_MODULE))
      .description("A relative of a person, with the name of the relation.");
  model.field("person", &RelativeEntry::person).required();
  model.field("label", &RelativeEntry::label).required();
  model.field("kind", &RelativeEntry::kind);
  model.field("provenance", &RelativeEntry::provenance)
      .description("Provenance of the parent link (parents and children).");
}

void UnionInput::describe(web::ModelBuilder<UnionInput>& model) {
  model.name("UnionInput").module(std::string(SCHEMAS_MODULE)).description("Data sent to create or update a union.");
  // The pattern on each partner bears on the form of the identifier only; it says nothing of
  // whether the person exists or whether the two partners differ.
  model.field("first_partner_identifier", &UnionInput::first_partner_identifier)
      .required()
      .pattern(std::string(IDENTIFIER_REGEX));
  model.field("second_partner_identifier", &UnionInput::second_partner_identifier)
      .required()
      .pattern(std::string(IDENTIFIER_REGEX));
  model.field("kind", &UnionInput::kind);
  model.field("start", &UnionInput::start);
  model.field("end", &UnionInput::end);
  model.field("end_reason", &UnionInput::end_reason);
}

void UnionSchema::describe(web::ModelBuilder<UnionSchema>& model) {
  model.name("UnionSchema").module(std::string(SCHEMAS_MODULE)).description("A union as returned by the API.");
  // Takes the inherited fields from the declaration of UnionInput, so that only the two added
  // members are listed here and a bound changed there need not be repeated.
  model.base<UnionInput>();
  model.field("identifier", &UnionSchema::identifier).required();
  model.field("provenance", &UnionSchema::provenance);
}

void UnionEntry::describe(web::ModelBuilder<UnionEntry>& model) {
  model.name("UnionEntry").module(std::string(SCHEMAS_MODULE)).description("A union seen from one partner.");
  // The member has a trailing underscore because "union" is a C++ keyword; the text given here is
  // the name used outside.
  model.field("union", &UnionEntry::union_).required();
  model.field("partner", &UnionEntry::partner).required();
  model.field("label", &UnionEntry::label).required();
}

// Fills the inherited members and the two added ones by plain assignment. Both events go through
// LifeEventSchema even when they hold nothing, which is why start and end are objects and not
// null. A member added to the model must be copied here too, or it silently keeps its default.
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

}  // namespace arborel::api::schemas
