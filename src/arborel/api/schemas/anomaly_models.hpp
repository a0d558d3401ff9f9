// The models of the anomaly routes: a tree's anomalies with their counts,
// and the key of an anomaly to ignore or restore. See date_models.hpp for
// the rules every model follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The form of an anomaly key: a rule's code, then one to three person
// identifiers, each after a colon. The whole text must match, a trailing
// line break included.
inline constexpr std::string_view ANOMALY_KEY_REGEX = "^[a-z_]{1,40}(:[0-9a-f]{32}){1,3}$";

// A person involved in an anomaly.
struct AnomalyPerson {
  std::string identifier{};
  std::string display_name{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<AnomalyPerson>& model);

  friend bool operator==(const AnomalyPerson&, const AnomalyPerson&) = default;
};

// One anomaly with its key and its persons named.
struct AnomalySchema {
  std::string key{};
  std::string code{};
  domain::anomalies::Severity severity = domain::anomalies::Severity::ERROR;
  std::string message{};
  std::vector<AnomalyPerson> persons{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<AnomalySchema>& model);

  friend bool operator==(const AnomalySchema&, const AnomalySchema&) = default;
};

// The anomalies of a tree: counts of the active ones by severity and of the
// ignored ones, and both lists, each capped by the route.
struct AnomalyReport {
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t duplicates = 0;
  std::int64_t ignored = 0;
  std::vector<AnomalySchema> items{};
  std::vector<AnomalySchema> ignored_items{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<AnomalyReport>& model);

  friend bool operator==(const AnomalyReport&, const AnomalyReport&) = default;
};

// The body of ignore and restore.
struct AnomalyKey {
  std::string key{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<AnomalyKey>& model);
};

}  // namespace arborel::api::schemas
