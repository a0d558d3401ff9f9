// The models of the dashboard: the figures of a profile's whole tree, its
// most frequent names and places, and the persons changed last. Answers
// write every field, null when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/domain/dashboard/tree_overview.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

inline constexpr std::string_view OVERVIEW_MODULE = "arborel.api.overview";

// A last name or a place, with how often it appears.
struct NameCountSchema {
  std::string label{};
  std::int64_t count = 0;

  static NameCountSchema from_domain(const domain::dashboard::NameCount& entry);
  static void describe(web::ModelBuilder<NameCountSchema>& model);

  friend bool operator==(const NameCountSchema&, const NameCountSchema&) = default;
};

// A person changed lately, with the time the database wrote for the change.
struct RecentPerson {
  PersonSummary person{};
  std::string updated_at{};

  static void describe(web::ModelBuilder<RecentPerson>& model);

  friend bool operator==(const RecentPerson&, const RecentPerson&) = default;
};

// Figures of the whole tree of a profile.
struct OverviewResponse {
  std::int64_t person_count = 0;
  std::int64_t living_count = 0;
  std::int64_t family_count = 0;
  std::int64_t generation_count = 0;
  std::int64_t union_count = 0;
  std::int64_t event_count = 0;
  std::int64_t document_count = 0;
  std::optional<int> first_year{};  // required, null without a dated birth or death
  std::optional<int> last_year{};   // required, null without a dated birth or death
  std::int64_t with_birth_date = 0;
  std::int64_t with_birth_place = 0;
  std::int64_t with_parents = 0;
  std::int64_t place_count = 0;
  std::int64_t located_place_count = 0;
  std::vector<NameCountSchema> family_names{};
  std::vector<NameCountSchema> places{};
  std::vector<RecentPerson> recent{};

  static void describe(web::ModelBuilder<OverviewResponse>& model);

  friend bool operator==(const OverviewResponse&, const OverviewResponse&) = default;
};

}  // namespace arborel::api::schemas
