/*
 * Reports the pieces still waiting for a review and confirms those a person has looked at. Both
 * routes answer with pending_review, so a confirmation returns what remains after its own changes.
 * Before each change provenance_of reads the current mark of the piece, and only AI becomes
 * AI_REVIEWED.
 */
#include "arborel/api/review_routes.hpp"

#include "arborel/api/dependencies.hpp"
#include "arborel/api/schemas/review_models.hpp"

namespace arborel::api {

namespace {

using schemas::PendingPerson;
using schemas::PendingReview;
using schemas::PersonSummary;
using schemas::ReviewItem;
using schemas::ReviewRequest;

PendingReview pending_review(storage::FamilyRepository& repository, std::string_view base_url) {
  PendingReview answer;
  auto pending = repository.pending_review();
  for (const auto& [identifier, count] : pending) {
    // Summed before the bound is tested, so the total covers every pending person even when the
    // list is full. With a bound of 2 and counts of 3, 2 and 4, the answer lists 2 persons and 9
    // pieces. Persons past the bound are not loaded.
    answer.pieces += count;
    if (answer.persons.size() < schemas::MAXIMUM_PENDING_PERSONS) {
      answer.persons.push_back({PersonSummary::from_domain(repository.get_person(identifier), base_url), count});
    }
  }
  return answer;
}

// The current provenance of the piece `item` names; NotFoundError when none.
domain::Provenance provenance_of(storage::FamilyRepository& repository, const ReviewItem& item) {
  if (item.kind == "person") return repository.get_person(item.identifier).provenance();
  if (item.kind == "union") return repository.get_union(item.identifier).provenance();
  if (item.kind == "event") return repository.get_event(item.identifier).provenance();
  if (item.kind == "document") return repository.get_document(item.identifier).provenance();
  // Any kind but the four above is read as a parent link, named "parent:child": "p1:c2" gives "p1"
  // and "c2". Without a colon, the whole text is the parent and the child is empty.
  auto colon = item.identifier.find(':');
  std::string parent = item.identifier.substr(0, colon);
  std::string child = colon == std::string::npos ? std::string() : item.identifier.substr(colon + 1);
  return repository.get_parent_link(parent, child).provenance();
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"vérification"});
  router.get("/review",
             {.name = "pending_review",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<PendingReview>()},
             [](web::Call& call) {
               return call.respond(pending_review(*call.get(REPOSITORY_DEPENDENCY), call.get(BASE_URL_DEPENDENCY)));
             });
  router.post("/review",
              {.name = "review",
               .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
               .body = web::json_body<ReviewRequest>("request"),
               .response = web::returns<PendingReview>()},
              [](web::Call& call) {
                auto& repository = *call.get(REPOSITORY_DEPENDENCY);
                for (const auto& item : call.body<ReviewRequest>().items) {
                  // A piece named twice is changed once, as it is AI_REVIEWED by the second time.
                  // An unknown piece throws and ends the loop, while the confirmations before it
                  // stay.
                  if (provenance_of(repository, item) == domain::Provenance::AI) {
                    repository.set_provenance(item.kind, item.identifier, domain::Provenance::AI_REVIEWED);
                  }
                }
                return call.respond(pending_review(repository, call.get(BASE_URL_DEPENDENCY)));
              });
  return router;
}

}  // namespace

const web::RouteGroup& review_router() {
  // Later calls return this same group, which lives until the program ends.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
