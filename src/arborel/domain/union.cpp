/*
 * Builds, compares and hashes unions. The constructor moves the fields into a shared constant body
 * and checks them there, so a malformed union throws before anyone can hold it. The hash may read
 * only fields that equality compares, or equal unions could hash apart.
 */
#include "arborel/domain/union.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"

namespace arborel::domain {

Union::Union(Fields fields) : body_(std::make_shared<const Fields>(std::move(fields))) {
  // Checks read the body, since `fields` has been moved from.
  const Fields& union_ = *body_;
  check_identifier(union_.identifier);
  check_identifier(union_.first_partner_identifier);
  check_identifier(union_.second_partner_identifier);
  if (union_.first_partner_identifier == union_.second_partner_identifier) {
    throw DomainError("Une union relie deux personnes distinctes.");
  }
  // With either date missing the order is not judged, and dates whose order is uncertain pass.
  if (union_.start.date() && union_.end.date() && is_certainly_before(*union_.end.date(), *union_.start.date())) {
    throw DomainError("La fin de l'union ne peut pas précéder son début.");
  }
}

bool Union::is_ended() const {
  // An empty end reason equals neither value, so it gives false.
  return body_->end_reason == UnionEndReason::DIVORCE || body_->end_reason == UnionEndReason::SEPARATION;
}

// The reference points into the shared body and lasts as long as some copy of the union.
const std::string& Union::other_partner(std::string_view identifier) const {
  if (identifier == first_partner_identifier()) return second_partner_identifier();
  if (identifier == second_partner_identifier()) return first_partner_identifier();
  throw DomainError(std::string(identifier) + " ne fait pas partie de cette union.");
}

bool operator==(const Union& left, const Union& right) {
  // Copies share a body, so this spares them the field comparison.
  if (left.body_ == right.body_) return true;
  const Union::Fields& a = *left.body_;
  const Union::Fields& b = *right.body_;
  // Partners are compared in stored order: A with B differs from B with A.
  return a.first_partner_identifier == b.first_partner_identifier &&
         a.second_partner_identifier == b.second_partner_identifier && a.identifier == b.identifier &&
         a.kind == b.kind && a.start == b.start && a.end == b.end && a.end_reason == b.end_reason &&
         a.provenance == b.provenance;
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::Union>::operator()(const arborel::domain::Union& union_) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, union_.first_partner_identifier());
  arborel::hash_combine(seed, union_.second_partner_identifier());
  arborel::hash_combine(seed, union_.identifier());
  arborel::hash_combine(seed, union_.kind());
  arborel::hash_combine(seed, union_.start());
  arborel::hash_combine(seed, union_.end());
  arborel::hash_combine(seed, union_.end_reason());
  arborel::hash_combine(seed, union_.provenance());
  return seed;
}
