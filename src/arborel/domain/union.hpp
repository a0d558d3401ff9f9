// The undirected edge between two partners.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/identifiers.hpp"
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
  std::map<std::string, std::string> gedcom_extra{};
};

// A union of two distinct partners; several unions may join the same two
// persons, and nothing orders the partners. Immutable, validated when built.
// Equal, and hashed, on every field but `gedcom_extra`. Safe to share
// between threads.
class Union {
 public:
  using Fields = UnionFields;

  // In this order, throws DomainError "Identifiant invalide : ..." for a
  // malformed identifier, first then second partner identifier; "Une union
  // relie deux personnes distinctes." when the partners are the same; "La fin
  // de l'union ne peut pas précéder son début." when the end date is certainly
  // before the start date.
  explicit Union(Fields fields);

  const std::string& first_partner_identifier() const { return first_partner_identifier_; }
  const std::string& second_partner_identifier() const { return second_partner_identifier_; }
  const std::string& identifier() const { return identifier_; }
  UnionKind kind() const { return kind_; }
  const LifeEvent& start() const { return start_; }
  const LifeEvent& end() const { return end_; }
  const std::optional<UnionEndReason>& end_reason() const { return end_reason_; }
  Provenance provenance() const { return provenance_; }
  const std::map<std::string, std::string>& gedcom_extra() const { return gedcom_extra_; }

  // True when the union ended by divorce or separation; a union ended by
  // death, or with no end reason, is not ended, whatever `end` holds.
  bool is_ended() const;

  // The partner other than `identifier`. Throws DomainError
  // "<identifier> ne fait pas partie de cette union." when `identifier` is
  // neither partner.
  const std::string& other_partner(std::string_view identifier) const;

  friend bool operator==(const Union& left, const Union& right);

 private:
  std::string first_partner_identifier_;
  std::string second_partner_identifier_;
  std::string identifier_;
  UnionKind kind_;
  LifeEvent start_;
  LifeEvent end_;
  std::optional<UnionEndReason> end_reason_;
  Provenance provenance_;
  std::map<std::string, std::string> gedcom_extra_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::Union> {
  std::size_t operator()(const arborel::domain::Union& union_) const noexcept;
};
