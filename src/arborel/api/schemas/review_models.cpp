/*
 * Declares the models of a review in both directions: ReviewRequest carries the ReviewItem pieces
 * a person confirms, and PendingReview lists what is still waiting, as a total and as one
 * PendingPerson per listed person.
 */
#include "arborel/api/schemas/review_models.hpp"

namespace arborel::api::schemas {

void ReviewItem::describe(web::ModelBuilder<ReviewItem>& model) {
  model.name("ReviewItem").description("A piece entered by an assistant that a person has looked at.");
  model.field("kind", &ReviewItem::kind).required().one_of({"person", "parent_link", "union", "event", "document"});
  // One group of 32 lowercase hexadecimal digits, or two joined by a colon, so 32 or 65
  // characters. The pattern is the same for every kind: it does not tie the pair form to
  // "parent_link".
  model.field("identifier", &ReviewItem::identifier)
      .required()
      .pattern("^[0-9a-f]{32}(:[0-9a-f]{32})?$")
      .description("Identifier; \"<parent>:<child>\" for a parent link.");
}

void ReviewRequest::describe(web::ModelBuilder<ReviewRequest>& model) {
  model.name("ReviewRequest").description("The pieces that a person has reviewed.");
  // Between 1 and 500 items, both included.
  model.field("items", &ReviewRequest::items).required().min_length(1).max_length(MAXIMUM_REVIEW_ITEMS);
}

void PendingPerson::describe(web::ModelBuilder<PendingPerson>& model) {
  model.name("PendingPerson").description("A person with pieces still to review.");
  model.field("person", &PendingPerson::person).required();
  model.field("pieces", &PendingPerson::pieces).required();
}

void PendingReview::describe(web::ModelBuilder<PendingReview>& model) {
  model.name("PendingReview").description("What assistants entered and no person has reviewed yet.");
  model.field("pieces", &PendingReview::pieces).required();
  model.field("persons", &PendingReview::persons).required();
}

}  // namespace arborel::api::schemas
