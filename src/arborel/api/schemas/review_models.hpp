// The models of the review of what an outside assistant entered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The most persons that one listing of pieces to review names.
inline constexpr std::size_t MAXIMUM_PENDING_PERSONS = 50;
// The most pieces that one review request confirms.
inline constexpr std::size_t MAXIMUM_REVIEW_ITEMS = 500;

// One piece that a person looked at: its kind and its identifier
// ("<parent>:<child>" for a parent link).
struct ReviewItem {
  std::string kind;
  std::string identifier;

  static void describe(web::ModelBuilder<ReviewItem>& model);
};

// The pieces that a person looked at, in the order to confirm them.
struct ReviewRequest {
  std::vector<ReviewItem> items;

  static void describe(web::ModelBuilder<ReviewRequest>& model);
};

// A person with the number of its pieces still to review.
struct PendingPerson {
  PersonSummary person;
  std::int64_t pieces = 0;

  static void describe(web::ModelBuilder<PendingPerson>& model);
};

// Every piece still to review, and the persons who have most of them.
struct PendingReview {
  std::int64_t pieces = 0;
  std::vector<PendingPerson> persons;

  static void describe(web::ModelBuilder<PendingReview>& model);
};

}  // namespace arborel::api::schemas
