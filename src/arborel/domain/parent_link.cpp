/*
 * Builds, compares and hashes parent-to-child links whose four fields sit in one shared constant
 * body, filled first and validated afterwards.
 */
#include "arborel/domain/parent_link.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::domain {

ParentLink::ParentLink(std::string parent_identifier, std::string child_identifier, ParentLinkKind kind,
                       Provenance provenance)
    : body_(std::make_shared<const Body>(
          Body{std::move(parent_identifier), std::move(child_identifier), kind, provenance})) {
  // The parameters have been moved from by now, so the checks read the body. A throw leaves no
  // link behind.
  check_identifier(body_->parent_identifier);
  check_identifier(body_->child_identifier);
  if (body_->parent_identifier == body_->child_identifier) {
    throw DomainError("Une personne ne peut pas être son propre parent.");
  }
}

bool operator==(const ParentLink& left, const ParentLink& right) {
  // Copies share a body, so the pointer test settles them without reading any text; links built
  // separately are compared field by field.
  return left.body_ == right.body_ || *left.body_ == *right.body_;
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::ParentLink>::operator()(const arborel::domain::ParentLink& link) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, link.parent_identifier());
  arborel::hash_combine(seed, link.child_identifier());
  arborel::hash_combine(seed, link.kind());
  arborel::hash_combine(seed, link.provenance());
  return seed;
}
