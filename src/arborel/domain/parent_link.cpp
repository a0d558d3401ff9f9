#include "arborel/domain/parent_link.hpp"

#include <utility>

#include "arborel/domain/hashing.hpp"
#include "arborel/domain/identifiers.hpp"
#include "arborel/errors.hpp"

namespace arborel::domain {

ParentLink::ParentLink(std::string parent_identifier, std::string child_identifier, ParentLinkKind kind,
                       Provenance provenance)
    : parent_identifier_(std::move(parent_identifier)),
      child_identifier_(std::move(child_identifier)),
      kind_(kind),
      provenance_(provenance) {
  validate_identifier(parent_identifier_);
  validate_identifier(child_identifier_);
  if (parent_identifier_ == child_identifier_) throw DomainError("Une personne ne peut pas être son propre parent.");
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::ParentLink>::operator()(const arborel::domain::ParentLink& link) const noexcept {
  std::size_t seed = 0;
  arborel::domain::hash_combine(seed, link.parent_identifier());
  arborel::domain::hash_combine(seed, link.child_identifier());
  arborel::domain::hash_combine(seed, link.kind());
  arborel::domain::hash_combine(seed, link.provenance());
  return seed;
}
