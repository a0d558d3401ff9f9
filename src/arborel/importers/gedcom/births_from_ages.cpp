/*
 * Deduces a birth date from an age through the domain's BirthFromAge rule, and tells which persons
 * are open to such a date.
 */
#include "arborel/importers/gedcom/births_from_ages.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/domain/birth_from_age.hpp"

namespace arborel::importers::gedcom {

bool apply_age(domain::Person& person, domain::AgeReference reference,
               const std::optional<domain::PartialDate>& reference_date, int age) {
  std::optional<domain::BirthFromAge> rule;
  try {
    rule.emplace(age, std::move(reference));
  } catch (const DomainError&) {
    return false;
  }
  auto birth_date = rule->birth_date(reference_date);
  // Both refusals return before the first setter, which is what leaves a refused person unchanged.
  if (!birth_date) return false;
  person.set_birth_from_age(rule);
  // The new event is given only a date and the old place.
  person.set_birth(domain::LifeEvent({.date = birth_date, .place = person.birth().place()}));
  return true;
}

bool birth_open_to_age(const domain::Person& person) {
  const auto& date = person.birth().date();
  return !date || date->qualifier() == domain::DateQualifier::CALCULATED;
}

}  // namespace arborel::importers::gedcom
