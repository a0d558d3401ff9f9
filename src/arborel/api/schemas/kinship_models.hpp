// The models of the kinship answer: every relationship of a second person
// (B) as seen from a first (A), with the persons each relationship cites
// resolved to summaries. See schemas_dates.hpp for the rules every model
// follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/domain/kinship/kinship.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The persons a conversion may cite, by identifier, read beforehand in one go.
using PersonsByIdentifier = std::unordered_map<std::string, domain::Person>;

// One relationship of B to A.
struct RelationshipSchema {
  domain::kinship::RelationshipCategory category = domain::kinship::RelationshipCategory::CONSANGUINITY;
  std::string label{};
  std::optional<int> civil_degree{};    // required, may be null
  std::optional<int> up_from_first{};   // required, may be null
  std::optional<int> up_from_second{};  // required, may be null
  std::vector<PersonSummary> common_ancestors{};
  std::optional<PersonSummary> through{};  // required, may be null
  bool half = false;
  bool ended = false;

  // Convert from the domain relationship, resolving identifiers: the common
  // ancestors in the relationship's order, each one `persons` lacks left out;
  // `through` the summary of the intermediary, or nothing when the
  // relationship has none (null or empty) or `persons` lacks it. Never
  // consults storage; a missing person is never an error. Only the errors of
  // PersonSummary::from_domain can pass through.
  static RelationshipSchema from_domain(const domain::kinship::Relationship& relationship,
                                        const PersonsByIdentifier& persons, std::string_view base_url);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<RelationshipSchema>& model);

  friend bool operator==(const RelationshipSchema&, const RelationshipSchema&) = default;
};

// Every relationship of `second` as seen from `first`, in the order of the
// kinship computation; empty when the two are not related.
struct KinshipResponse {
  PersonSummary first{};
  PersonSummary second{};
  std::vector<RelationshipSchema> relationships{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<KinshipResponse>& model);

  friend bool operator==(const KinshipResponse&, const KinshipResponse&) = default;
};

}  // namespace arborel::api::schemas
