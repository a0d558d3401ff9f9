// The undirected edge between two partners.
#pragma once

#include "arborel/domain/gedcom_extra.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/base/identifiers.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/life_event.hpp"

namespace arborel::domain {

// The fields of a Union, for construction with designated initializers.
// Each UnionFields gets its own new identifier unless one is given.
struct UnionFields {
  std::string first_partner_identifier{};
  std::string second_partner_identifier{};
  std::string identifier = generate_identifier();
  UnionKind kind = UnionKind::UNKNOWN;
  LifeEvent start{};
  LifeEvent end{};
  std::optional<UnionEndReason> end_reason{};
  Provenance provenance = Provenance::USER;
  // Unread GEDCOM lines by slot, kept to be written back on export.
  GedcomExtra gedcom_extra{};
};

// A union of two distinct partners; several unions may join the same two
// persons, and nothing orders the partners. Immutable, validated when built.
// Equal, and hashed, on every field but `gedcom_extra`. Copies share one
// immutable body, so filing a union under both partners costs no copy of its
// fields. Safe to share between threads.
class Union {
 public:
  using Fields = UnionFields;

  // In this order, throws DomainError "Identifiant invalide : ..." for a
  // malformed identifier, first then second partner identifier; "Une union
  // relie deux personnes distinctes." when the partners are the same; "La fin
  // de l'union ne peut pas précéder son début." when the end date is certainly
  // before the start date.
  explicit Union(Fields fields);

  // Moving copies the shared body, so a moved-from union stays whole.
  Union(const Union&) = default;
  Union& operator=(const Union&) = default;

  const std::string& first_partner_identifier() const { return body_->first_partner_identifier; }
  const std::string& second_partner_identifier() const { return body_->second_partner_identifier; }
  const std::string& identifier() const { return body_->identifier; }
  UnionKind kind() const { return body_->kind; }
  const LifeEvent& start() const { return body_->start; }
  const LifeEvent& end() const { return body_->end; }
  const std::optional<UnionEndReason>& end_reason() const { return body_->end_reason; }
  Provenance provenance() const { return body_->provenance; }
  const GedcomExtra& gedcom_extra() const { return body_->gedcom_extra; }

  // True when the union ended by divorce or separation; a union ended by
  // death, or with no end reason, is not ended, whatever `end` holds.
  bool is_ended() const;

  // The partner other than `identifier`. Throws DomainError
  // "<identifier> ne fait pas partie de cette union." when `identifier` is
  // neither partner.
  const std::string& other_partner(std::string_view identifier) const;

  friend bool operator==(const Union& left, const Union& right);

 private:
  std::shared_ptr<const Fields> body_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::Union> {
  std::size_t operator()(const arborel::domain::Union& union_) const noexcept;
};
