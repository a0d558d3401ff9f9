#include "arborel/domain/birth_from_age.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"

namespace arborel::domain {

const Regex& AGE_REFERENCE_PATTERN() {
  static const Regex pattern(AGE_REFERENCE_PATTERN_TEXT);
  return pattern;
}

BirthFromAge::BirthFromAge(int age, std::string reference) : age_(age), reference_(std::move(reference)) {
  if (age_ < 0 || age_ > MAXIMUM_AGE) {
    throw DomainError("Âge hors limites : " + std::to_string(age_) + " (de 0 à " + std::to_string(MAXIMUM_AGE) +
                      " ans).");
  }
  if (!AGE_REFERENCE_PATTERN().full_match(reference_)) {
    throw DomainError("Événement de référence de l'âge invalide : " + reference_);
  }
}

std::optional<PartialDate> BirthFromAge::birth_date(const std::optional<PartialDate>& reference_date) const {
  if (!reference_date) return std::nullopt;
  int year = reference_date->year() - age_;
  if (year < 1) return std::nullopt;
  return PartialDate(year, std::nullopt, std::nullopt, DateQualifier::CALCULATED);
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::BirthFromAge>::operator()(
    const arborel::domain::BirthFromAge& birth) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, birth.age());
  arborel::hash_combine(seed, birth.reference());
  return seed;
}
