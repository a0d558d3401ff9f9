// Births calculated from an age stated at a death, an event or a marriage.
// The fingerprint of a deduced birth or death lives in birth_signature.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arborel/domain/age_reference.hpp"
#include "arborel/domain/life_event.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/gedcom/birth_signature.hpp"

namespace arborel::importers::gedcom {

// Sets the person's birth to the year of `reference_date` minus `age`,
// CALCULATED, keeping the birth's place and dropping its source, and its
// birth_from_age to (age, reference). False, the person unchanged, when the
// age is outside 0..130, the reference invalid, the date absent or the year
// below 1.
bool apply_age(domain::Person& person, domain::AgeReference reference,
               const std::optional<domain::PartialDate>& reference_date, int age);

// True when the person's birth has no date, or only a CALCULATED one.
bool birth_open_to_age(const domain::Person& person);

}  // namespace arborel::importers::gedcom
