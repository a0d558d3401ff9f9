// Births calculated from an age stated at the person's death, at the start
// of one of its unions or at one of its events, kept in step with that date.
// Every operation here runs on the connection of the caller's write scope
// (ProfileDatabase::transaction) and neither locks nor commits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/domain/age_reference.hpp"
#include "arborel/domain/life_event.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Whether `reference` belongs to the person, and the date it refers to.
std::pair<bool, std::optional<domain::PartialDate>> age_reference_date(Connection& connection,
                                                                       std::string_view person_identifier,
                                                                       const domain::AgeReference& reference,
                                                                       const domain::LifeEvent& death);

// Sets the birth of `person` from its age, keeping the birth's place.
// Throws DomainError when the reference is not the person's.
void apply_birth_from_age(Connection& connection, domain::Person& person);

// After the union or event of `reference` changed: recalculates the births
// that refer to it; a person that no longer belongs to it keeps its birth
// and loses its age rule.
void refresh_ages(Connection& connection, const domain::AgeReference& reference);

// Before unions or events are removed: the persons whose age refers to them
// keep their birth and lose the age rule.
void forget_ages(Connection& connection, const std::vector<domain::AgeReference>& references);

}  // namespace arborel::storage
