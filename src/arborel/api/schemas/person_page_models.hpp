// The models of a person's page: the person, the parents lost in childhood,
// the relatives, unions, events and documents, the GEDCOM lines kept from
// imports and the anomalies that involve the person. Response models only:
// the person page assembles them field by field, in the order it supplies;
// they neither sort nor filter. See schemas_dates.hpp for the rules every
// model follows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arborel/api/schemas/document_event_models.hpp"
#include "arborel/api/schemas/person_models.hpp"
#include "arborel/api/schemas/union_models.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The loss of one filiation parent during childhood, computed from dates.
struct OrphanhoodSchema {
  PersonSummary parent{};
  std::string parent_label{};
  std::optional<int> age{};  // required, may be null: the death may precede the birth
  int maximum_age = 0;
  bool posthumous = false;
  bool approximate = false;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<OrphanhoodSchema>& model);

  friend bool operator==(const OrphanhoodSchema&, const OrphanhoodSchema&) = default;
};

// A person named in passing.
struct PersonReference {
  std::string identifier{};
  std::string display_name{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonReference>& model);

  friend bool operator==(const PersonReference&, const PersonReference&) = default;
};

// An anomaly of the tree that names the person. `severity` is free text:
// "error", "warning" or "duplicate" as the person page fills it.
struct PersonAnomaly {
  std::string key{};
  std::string code{};
  std::string severity{};
  std::string message{};
  std::optional<PersonReference> other{};  // the other person of a probable duplicate

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonAnomaly>& model);

  friend bool operator==(const PersonAnomaly&, const PersonAnomaly&) = default;
};

// GEDCOM lines an import stored without reading them, with what they belong to.
struct KeptGedcom {
  std::string label{};
  std::string text{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<KeptGedcom>& model);

  friend bool operator==(const KeptGedcom&, const KeptGedcom&) = default;
};

// A person with immediate family and documents. The eight lists from
// `orphanhood` to `documents` are required (empty or not); `kept_gedcom`
// and `anomalies` default to empty lists.
struct PersonDetail {
  PersonSummary person{};
  std::vector<OrphanhoodSchema> orphanhood{};
  std::vector<RelativeEntry> parents{};
  std::vector<RelativeEntry> children{};
  std::vector<RelativeEntry> siblings{};
  std::vector<UnionEntry> unions{};
  std::vector<EventSchema> events{};
  std::vector<DocumentSchema> documents{};
  std::vector<KeptGedcom> kept_gedcom{};
  std::vector<PersonAnomaly> anomalies{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonDetail>& model);

  friend bool operator==(const PersonDetail&, const PersonDetail&) = default;
};

}  // namespace arborel::api::schemas
