// The models of the completeness report: what is missing or imprecise on the
// examined persons of a tree, with counts by category. Response models only.
// See date_models.hpp for the rules every model follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// Something missing or imprecise on a person.
struct GapSchema {
  std::string category{};
  std::string code{};
  std::string label{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<GapSchema>& model);

  friend bool operator==(const GapSchema&, const GapSchema&) = default;
};

// A person and its gaps, the most important first.
struct IncompletePerson {
  std::string identifier{};
  std::string display_name{};
  std::optional<int> birth_year{};  // required, may be null
  std::optional<int> death_year{};  // required, may be null
  std::vector<GapSchema> gaps{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<IncompletePerson>& model);

  friend bool operator==(const IncompletePerson&, const IncompletePerson&) = default;
};

// How much is missing in one category.
struct CategoryCount {
  std::string id{};
  std::int64_t gaps = 0;
  std::int64_t persons = 0;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<CategoryCount>& model);

  friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

// The completeness of a tree or of the root's ancestors.
struct CompletenessReport {
  std::string scope{};
  bool root_missing = false;
  std::int64_t examined = 0;
  std::int64_t complete = 0;
  std::int64_t gaps = 0;
  std::vector<CategoryCount> categories{};
  std::vector<IncompletePerson> persons{};

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<CompletenessReport>& model);

  friend bool operator==(const CompletenessReport&, const CompletenessReport&) = default;
};

}  // namespace arborel::api::schemas
