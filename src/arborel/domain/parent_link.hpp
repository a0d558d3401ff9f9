// The directed edge from a parent to a child.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain {

// A link from a parent to a child: filiation (biological, adoptive) or care
// (foster, guardian). It has no identifier of its own: a link is known by its
// two persons. Immutable, validated when built; rules that involve other
// links belong to the family graph. Equal when all fields are equal;
// hashable. Copies share one immutable body, so filing a link under both its
// persons costs no copy of its texts. Safe to share between threads.
class ParentLink {
 public:
  // Throws DomainError "Identifiant invalide : ..." for a malformed parent,
  // then child, identifier, and "Une personne ne peut pas être son propre
  // parent." when both are the same.
  ParentLink(std::string parent_identifier, std::string child_identifier,
             ParentLinkKind kind = ParentLinkKind::BIOLOGICAL, Provenance provenance = Provenance::USER);

  // Moving copies the shared body, so a moved-from link stays whole.
  ParentLink(const ParentLink&) = default;
  ParentLink& operator=(const ParentLink&) = default;

  const std::string& parent_identifier() const { return body_->parent_identifier; }
  const std::string& child_identifier() const { return body_->child_identifier; }
  ParentLinkKind kind() const { return body_->kind; }
  Provenance provenance() const { return body_->provenance; }

  friend bool operator==(const ParentLink& left, const ParentLink& right);

 private:
  struct Body {
    std::string parent_identifier;
    std::string child_identifier;
    ParentLinkKind kind;
    Provenance provenance;
    bool operator==(const Body&) const = default;
  };
  std::shared_ptr<const Body> body_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::ParentLink> {
  std::size_t operator()(const arborel::domain::ParentLink& link) const noexcept;
};
