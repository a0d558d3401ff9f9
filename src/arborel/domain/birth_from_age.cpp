/*
 * Both constructors check the age first, then the reference, and throw before an object exists, so
 * the date calculation and the hash work only on values that passed.
 */
#include "arborel/domain/birth_from_age.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"

namespace arborel::domain {

namespace {

void check_age(int age) {
  if (age < 0 || age > MAXIMUM_AGE) {
    throw DomainError("Âge hors limites : " + std::to_string(age) + " (de 0 à " + std::to_string(MAXIMUM_AGE) +
                      " ans).");
  }
}

[[noreturn]] void refuse_reference(std::string_view text) {
  throw DomainError("Événement de référence de l'âge invalide : " + std::string(text));
}

}  // namespace

BirthFromAge::BirthFromAge(int age, AgeReference reference) : age_(age), reference_(std::move(reference)) {
  check_age(age_);
  // Reads the member, since the parameter has already been moved from.
  if (!reference_.valid()) refuse_reference(reference_.text());
}

BirthFromAge::BirthFromAge(int age, std::string_view reference) : age_(age) {
  check_age(age_);
  auto parsed = AgeReference::parse(reference);
  if (!parsed) refuse_reference(reference);
  // Replaces the default-built member, so AgeReference must stay default-constructible.
  reference_ = std::move(*parsed);
}

std::optional<PartialDate> BirthFromAge::birth_date(const std::optional<PartialDate>& reference_date) const {
  if (!reference_date) return std::nullopt;
  int year = reference_date->year() - age_;
  // At age 34, a reference year of 35 gives 1 and is kept, while 34 gives 0 and yields no date.
  if (year < 1) return std::nullopt;
  return PartialDate(year, std::nullopt, std::nullopt, DateQualifier::CALCULATED);
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::BirthFromAge>::operator()(
    const arborel::domain::BirthFromAge& birth) const noexcept {
  std::size_t seed = 0;
  // Mixes the two fields that the defaulted equality compares, so equal births hash alike.
  arborel::hash_combine(seed, birth.age());
  arborel::hash_combine(seed, birth.reference());
  return seed;
}
