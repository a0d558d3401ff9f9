/*
 * Declares the answers of the graph and tree views to the web layer, and converts a domain edge
 * into its answer form. Each describe hands a ModelBuilder the name, module and description of its
 * model, then binds each field name to a member pointer, so adding a member to a struct does not
 * put it in the declaration by itself. The two person models share one declaration of the birth
 * year fields, which they take in through base.
 */
#include "arborel/api/schemas/graph_models.hpp"

namespace arborel::api::schemas {

ParentLinkSchema ParentLinkSchema::from_domain(const domain::ParentLink& link) {
  // The values fill the members by position, in the order the struct declares them. Both
  // identifiers are strings, so swapping them would still compile and would turn every edge from
  // child to parent.
  return ParentLinkSchema{link.parent_identifier(), link.child_identifier(), link.kind(), link.provenance()};
}

void ParentLinkSchema::describe(web::ModelBuilder<ParentLinkSchema>& model) {
  model.name("ParentLinkSchema").module(std::string(SCHEMAS_MODULE)).description("A parent to child edge.");
  model.field("parent_identifier", &ParentLinkSchema::parent_identifier).required();
  model.field("child_identifier", &ParentLinkSchema::child_identifier).required();
  model.field("kind", &ParentLinkSchema::kind).required();
  // Not required, unlike the three fields above: the member has a default, USER, to fall back on.
  model.field("provenance", &ParentLinkSchema::provenance);
}

void ChronologyFields::describe(web::ModelBuilder<ChronologyFields>& model) {
  model.name("ChronologyFields")
      .module(std::string(SCHEMAS_MODULE))
      .description("The position of a person on the chronological axis.");
  model.field("birth_year", &ChronologyFields::birth_year);
  model.field("birth_year_estimated", &ChronologyFields::birth_year_estimated);
}

void GraphNode::describe(web::ModelBuilder<GraphNode>& model) {
  model.name("GraphNode")
      .module(std::string(SCHEMAS_MODULE))
      .description("A person of the whole graph with its generation row and birth year.");
  // Brings in birth_year and birth_year_estimated, which GraphNode inherits. The fields declared
  // below are only its own, so without this call the inherited pair would be missing from them.
  model.base<ChronologyFields>();
  model.field("person", &GraphNode::person).required();
  model.field("generation", &GraphNode::generation).required();
}

void GraphResponse::describe(web::ModelBuilder<GraphResponse>& model) {
  model.name("GraphResponse").module(std::string(SCHEMAS_MODULE)).description("The whole family graph.");
  model.field("persons", &GraphResponse::persons).required();
  model.field("parent_links", &GraphResponse::parent_links).required();
  model.field("unions", &GraphResponse::unions).required();
}

void TreeNode::describe(web::ModelBuilder<TreeNode>& model) {
  model.name("TreeNode")
      .module(std::string(SCHEMAS_MODULE))
      .description("A person of the tree view with its relation to the focus person.");
  model.base<ChronologyFields>();
  model.field("person", &TreeNode::person).required();
  // Required even though it may be "": an unknown relation is sent as an empty text, not as an
  // absent field.
  model.field("label", &TreeNode::label).required();
}

void TreeResponse::describe(web::ModelBuilder<TreeResponse>& model) {
  model.name("TreeResponse")
      .module(std::string(SCHEMAS_MODULE))
      .description("The persons around a focus person, with the edges among them.");
  model.field("focus_identifier", &TreeResponse::focus_identifier).required();
  model.field("ancestor_depth", &TreeResponse::ancestor_depth).required();
  model.field("descendant_depth", &TreeResponse::descendant_depth).required();
  model.field("sibling_identifiers", &TreeResponse::sibling_identifiers).required();
  model.field("persons", &TreeResponse::persons).required();
  model.field("parent_links", &TreeResponse::parent_links).required();
  model.field("unions", &TreeResponse::unions).required();
}

}  // namespace arborel::api::schemas
