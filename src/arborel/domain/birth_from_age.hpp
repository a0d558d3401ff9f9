// A birth stated as an age at another event (a person who died aged 34): the
// birth year is the event's year minus the age, marked CALCULATED.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/domain/age_reference.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::domain {

// The greatest age, in full years, from which a birth is calculated.
inline constexpr int MAXIMUM_AGE = 130;

// An age and the event it was stated at. Immutable, validated when built.
// Equal when both fields are equal; hashable. Safe to share between threads.
class BirthFromAge {
 public:
  // Throws DomainError "Âge hors limites : <age> (de 0 à 130 ans)." when `age`
  // is outside 0..MAXIMUM_AGE, then "Événement de référence de l'âge invalide :
  // <reference as text>" when the reference is not valid.
  BirthFromAge(int age, AgeReference reference);

  // As above, from the text form of the reference ("death",
  // "union:<identifier>" or "event:<identifier>"), read once here; the
  // message quotes the text as given.
  BirthFromAge(int age, std::string_view reference);

  int age() const { return age_; }
  const AgeReference& reference() const { return reference_; }

  // The birth date calculated from the date of the reference event: the year
  // of `reference_date` minus the age (its month, day, qualifier and second
  // date are ignored), qualified CALCULATED. Absent when `reference_date` is
  // absent or the year would fall before 1. Never throws.
  std::optional<PartialDate> birth_date(const std::optional<PartialDate>& reference_date) const;

  friend bool operator==(const BirthFromAge&, const BirthFromAge&) = default;

 private:
  int age_;
  AgeReference reference_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::BirthFromAge> {
  std::size_t operator()(const arborel::domain::BirthFromAge& birth) const noexcept;
};
