// The models of the graph views: the whole graph of a profile and the tree
// around one person. They carry graph data only (persons, edges, generation
// rows, birth years, relation labels); each view lays it out in the browser.
// See date_models.hpp for the rules every model follows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/api/schemas/union_models.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// A filiation edge from a parent to a child.
struct ParentLinkSchema {
  std::string parent_identifier{};
  std::string child_identifier{};
  domain::ParentLinkKind kind = domain::ParentLinkKind::BIOLOGICAL;  // required
  domain::Provenance provenance = domain::Provenance::USER;

  // The model of `link`, field by field. Never throws.
  static ParentLinkSchema from_domain(const domain::ParentLink& link);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<ParentLinkSchema>& model);

  friend bool operator==(const ParentLinkSchema&, const ParentLinkSchema&) = default;
};

// The place of a person on the chronological axis, the first fields of
// every person of the graph views. `birth_year` is null, and
// `birth_year_estimated` false, only when the profile offers no date to
// start from.
struct ChronologyFields {
  std::optional<int> birth_year{};
  bool birth_year_estimated = false;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<ChronologyFields>& model);

  friend bool operator==(const ChronologyFields&, const ChronologyFields&) = default;
};

// A person of the whole graph with its generation row (0 is the top row of
// its connected family).
struct GraphNode : ChronologyFields {
  PersonSummary person{};
  int generation = 0;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<GraphNode>& model);

  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

// The whole family graph of a profile.
struct GraphResponse {
  std::vector<GraphNode> persons{};
  std::vector<ParentLinkSchema> parent_links{};
  std::vector<UnionSchema> unions{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<GraphResponse>& model);

  friend bool operator==(const GraphResponse&, const GraphResponse&) = default;
};

// A person of the tree view with its relation to the focus person in French
// ("" when none is known).
struct TreeNode : ChronologyFields {
  PersonSummary person{};
  std::string label{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<TreeNode>& model);

  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// The persons around a focus person and the edges among them.
// `sibling_identifiers` names the siblings shown, whom no edge joins to the
// focus when no parent is shown.
struct TreeResponse {
  std::string focus_identifier{};
  int ancestor_depth = 0;
  int descendant_depth = 0;
  std::vector<std::string> sibling_identifiers{};
  std::vector<TreeNode> persons{};
  std::vector<ParentLinkSchema> parent_links{};
  std::vector<UnionSchema> unions{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<TreeResponse>& model);

  friend bool operator==(const TreeResponse&, const TreeResponse&) = default;
};

}  // namespace arborel::api::schemas
