// The models of parent links and unions, and the relatives and unions listed
// on a person's page. See schemas_dates.hpp for the rules every model
// follows.
#pragma once

#include <optional>
#include <string>

#include "arborel/api/schemas/date_models.hpp"
#include "arborel/api/schemas/person_models.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The body that attaches a parent to the child named by the path. Every
// kind is accepted, care kinds included.
struct ParentLinkInput {
  std::string parent_identifier{};  // required, IDENTIFIER_REGEX
  domain::ParentLinkKind kind = domain::ParentLinkKind::BIOLOGICAL;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<ParentLinkInput>& model);

  friend bool operator==(const ParentLinkInput&, const ParentLinkInput&) = default;
};

// The body that changes the kind of the parent link named by the path.
struct ParentLinkChange {
  domain::ParentLinkKind kind = domain::ParentLinkKind::BIOLOGICAL;  // required: no default in a body

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<ParentLinkChange>& model);

  friend bool operator==(const ParentLinkChange&, const ParentLinkChange&) = default;
};

// One parent, child or sibling on a person's page. A parent or a child
// carries the kind and provenance of the link joining the two persons; a
// sibling has neither.
struct RelativeEntry {
  PersonSummary person{};
  std::string label{};
  std::optional<domain::ParentLinkKind> kind{};
  std::optional<domain::Provenance> provenance{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<RelativeEntry>& model);

  friend bool operator==(const RelativeEntry&, const RelativeEntry&) = default;
};

// The body that creates or updates a union. The union routes build the
// domain union from it themselves. (The graph editor has an unrelated body
// of the same name; the API description keeps the two apart.)
struct UnionInput {
  std::string first_partner_identifier{};   // required, IDENTIFIER_REGEX
  std::string second_partner_identifier{};  // required, IDENTIFIER_REGEX
  domain::UnionKind kind = domain::UnionKind::UNKNOWN;
  LifeEventSchema start{};  // never null: an empty event by default
  LifeEventSchema end{};
  std::optional<domain::UnionEndReason> end_reason{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<UnionInput>& model);

  friend bool operator==(const UnionInput&, const UnionInput&) = default;
};

// A union as the API returns it: the fields of UnionInput, then its
// identifier and provenance. Unread GEDCOM lines are not carried.
struct UnionSchema : UnionInput {
  std::string identifier{};
  domain::Provenance provenance = domain::Provenance::USER;

  // The model of `union_`, its start and end always objects, texts as
  // stored. Never throws.
  static UnionSchema from_domain(const domain::Union& union_);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<UnionSchema>& model);

  friend bool operator==(const UnionSchema&, const UnionSchema&) = default;
};

// A union seen from one partner: the union with its partners in stored
// order, the other partner and the French name of that partner's relation.
struct UnionEntry {
  UnionSchema union_{};  // written as "union"
  PersonSummary partner{};
  std::string label{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<UnionEntry>& model);

  friend bool operator==(const UnionEntry&, const UnionEntry&) = default;
};

}  // namespace arborel::api::schemas
