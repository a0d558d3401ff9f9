// A birth stated as an age at another event (a person who died aged 34): the
// birth year is the event's year minus the age, marked CALCULATED.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/base/regex.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::domain {

// The greatest age, in full years, from which a birth is calculated.
inline constexpr int MAXIMUM_AGE = 130;

// The forms of the event at which an age was stated: the person's own death,
// the start of one of their unions, or one of their events.
inline constexpr std::string_view AGE_REFERENCE_PATTERN_TEXT = "^(death|union:[0-9a-f]{32}|event:[0-9a-f]{32})$";

// The compiled reference pattern, built once; matched against the whole text.
const Regex& AGE_REFERENCE_PATTERN();

// An age and the event it was stated at. Immutable, validated when built.
// Equal when both fields are equal; hashable. Safe to share between threads.
class BirthFromAge {
 public:
  // Throws DomainError "Âge hors limites : <age> (de 0 à 130 ans)." when `age`
  // is outside 0..MAXIMUM_AGE, then "Événement de référence de l'âge invalide :
  // <reference>" when `reference` is not "death", "union:<identifier>" or
  // "event:<identifier>".
  BirthFromAge(int age, std::string reference);

  int age() const { return age_; }
  const std::string& reference() const { return reference_; }

  // The birth date calculated from the date of the reference event: the year
  // of `reference_date` minus the age (its month, day, qualifier and second
  // date are ignored), qualified CALCULATED. Absent when `reference_date` is
  // absent or the year would fall before 1. Never throws.
  std::optional<PartialDate> birth_date(const std::optional<PartialDate>& reference_date) const;

  friend bool operator==(const BirthFromAge&, const BirthFromAge&) = default;

 private:
  int age_;
  std::string reference_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::BirthFromAge> {
  std::size_t operator()(const arborel::domain::BirthFromAge& birth) const noexcept;
};
