// An optional event of a person's life (military service, residence...):
// births, deaths and unions have fields of their own, events hold the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "arborel/base/identifiers.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::domain {

// The fields of a PersonEvent, for construction with designated initializers.
// Each PersonEventFields gets its own new identifier unless one is given.
struct PersonEventFields {
  std::string person_identifier{};
  EventKind kind = EventKind::OTHER;
  std::string identifier = generate_identifier();
  std::optional<std::string> title{};
  std::optional<PartialDate> date{};      // the date, or the start of a period
  std::optional<PartialDate> end_date{};  // the end of a period
  std::optional<std::string> place{};
  std::optional<std::string> description{};
  Provenance provenance = Provenance::USER;
  std::optional<std::string> source{};
  std::optional<std::string> gedcom_extra{};  // unread GEDCOM text, one block
};

// An event of a person. Immutable, validated when built. Equal when all
// fields are equal; hashable. Safe to share between threads.
class PersonEvent {
 public:
  using Fields = PersonEventFields;

  // Trims `title`, `place` and `description` of white space, leaving them
  // absent when nothing remains (`source` and `gedcom_extra` are kept as
  // given). In this order, throws DomainError "Identifiant invalide : ..."
  // for a malformed identifier, then person identifier; "Une période doit
  // avoir une date de début." for an end date without a date; "La fin de
  // l'événement ne peut pas précéder son début." when the end date is
  // certainly before the date.
  explicit PersonEvent(Fields fields);

  const std::string& person_identifier() const { return person_identifier_; }
  EventKind kind() const { return kind_; }
  const std::string& identifier() const { return identifier_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<PartialDate>& date() const { return date_; }
  const std::optional<PartialDate>& end_date() const { return end_date_; }
  const std::optional<std::string>& place() const { return place_; }
  const std::optional<std::string>& description() const { return description_; }
  Provenance provenance() const { return provenance_; }
  const std::optional<std::string>& source() const { return source_; }
  const std::optional<std::string>& gedcom_extra() const { return gedcom_extra_; }

  // The fields of this event as stored, identifier included: a changed copy
  // is built from them.
  Fields fields() const;

  // The sort key of `date`, or (10000, 0, 0) for an undated event, which
  // sorts after every date.
  DayTriple sort_key() const;

  friend bool operator==(const PersonEvent&, const PersonEvent&) = default;

 private:
  std::string person_identifier_;
  EventKind kind_;
  std::string identifier_;
  std::optional<std::string> title_;
  std::optional<PartialDate> date_;
  std::optional<PartialDate> end_date_;
  std::optional<std::string> place_;
  std::optional<std::string> description_;
  Provenance provenance_;
  std::optional<std::string> source_;
  std::optional<std::string> gedcom_extra_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::PersonEvent> {
  std::size_t operator()(const arborel::domain::PersonEvent& event) const noexcept;
};
