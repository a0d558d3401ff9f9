// The directed edge from a parent to a child.
#pragma once

#include <cstddef>
#include <string>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain {

// A link from a parent to a child: filiation (biological, adoptive) or care
// (foster, guardian). It has no identifier of its own: a link is known by its
// two persons. Immutable, validated when built; rules that involve other
// links belong to the family graph. Equal when all fields are equal;
// hashable. Safe to share between threads.
class ParentLink {
 public:
  // Throws DomainError "Identifiant invalide : ..." for a malformed parent,
  // then child, identifier, and "Une personne ne peut pas être son propre
  // parent." when both are the same.
  ParentLink(std::string parent_identifier, std::string child_identifier,
             ParentLinkKind kind = ParentLinkKind::BIOLOGICAL, Provenance provenance = Provenance::USER);

  const std::string& parent_identifier() const { return parent_identifier_; }
  const std::string& child_identifier() const { return child_identifier_; }
  ParentLinkKind kind() const { return kind_; }
  Provenance provenance() const { return provenance_; }

  friend bool operator==(const ParentLink&, const ParentLink&) = default;

 private:
  std::string parent_identifier_;
  std::string child_identifier_;
  ParentLinkKind kind_;
  Provenance provenance_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::ParentLink> {
  std::size_t operator()(const arborel::domain::ParentLink& link) const noexcept;
};
