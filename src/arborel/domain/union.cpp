#include "arborel/domain/union.hpp"

#include <utility>

#include "arborel/domain/hashing.hpp"
#include "arborel/errors.hpp"

namespace arborel::domain {

Union::Union(Fields fields)
    : first_partner_identifier_(std::move(fields.first_partner_identifier)),
      second_partner_identifier_(std::move(fields.second_partner_identifier)),
      identifier_(std::move(fields.identifier)),
      kind_(fields.kind),
      start_(std::move(fields.start)),
      end_(std::move(fields.end)),
      end_reason_(fields.end_reason),
      provenance_(fields.provenance),
      gedcom_extra_(std::move(fields.gedcom_extra)) {
  validate_identifier(identifier_);
  validate_identifier(first_partner_identifier_);
  validate_identifier(second_partner_identifier_);
  if (first_partner_identifier_ == second_partner_identifier_) {
    throw DomainError("Une union relie deux personnes distinctes.");
  }
  if (start_.date() && end_.date() && is_certainly_before(*end_.date(), *start_.date())) {
    throw DomainError("La fin de l'union ne peut pas précéder son début.");
  }
}

bool Union::is_ended() const {
  return end_reason_ == UnionEndReason::DIVORCE || end_reason_ == UnionEndReason::SEPARATION;
}

const std::string& Union::other_partner(std::string_view identifier) const {
  if (identifier == first_partner_identifier_) return second_partner_identifier_;
  if (identifier == second_partner_identifier_) return first_partner_identifier_;
  throw DomainError(std::string(identifier) + " ne fait pas partie de cette union.");
}

bool operator==(const Union& left, const Union& right) {
  return left.first_partner_identifier_ == right.first_partner_identifier_ &&
         left.second_partner_identifier_ == right.second_partner_identifier_ &&
         left.identifier_ == right.identifier_ && left.kind_ == right.kind_ && left.start_ == right.start_ &&
         left.end_ == right.end_ && left.end_reason_ == right.end_reason_ && left.provenance_ == right.provenance_;
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::Union>::operator()(const arborel::domain::Union& union_) const noexcept {
  std::size_t seed = 0;
  arborel::domain::hash_combine(seed, union_.first_partner_identifier());
  arborel::domain::hash_combine(seed, union_.second_partner_identifier());
  arborel::domain::hash_combine(seed, union_.identifier());
  arborel::domain::hash_combine(seed, union_.kind());
  arborel::domain::hash_combine(seed, union_.start());
  arborel::domain::hash_combine(seed, union_.end());
  arborel::domain::hash_combine(seed, union_.end_reason());
  arborel::domain::hash_combine(seed, union_.provenance());
  return seed;
}
