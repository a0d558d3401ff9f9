/*
 * Builds a person by storing the given fields, normalising them and then applying the rules to the
 * normalised values; it also derives the name to show. The rules stand in a free function over
 * plain values, so they can run without a Person.
 */
#include "arborel/domain/person.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel::domain {

namespace {

PersonSituation to_situation(const SituationValue& value) {
  if (const auto* member = std::get_if<PersonSituation>(&value)) return *member;
  return PersonSituation::from_text(std::get<std::string>(value));
}

}  // namespace

Person::Person(Fields fields)
    : first_name_(std::move(fields.first_name)),
      last_name_(std::move(fields.last_name)),
      identifier_(std::move(fields.identifier)),
      gender_(fields.gender),
      vital_status_(fields.vital_status),
      birth_(std::move(fields.birth)),
      death_(std::move(fields.death)),
      photo_file_name_(std::move(fields.photo_file_name)),
      birth_from_age_(std::move(fields.birth_from_age)),
      provenance_(fields.provenance),
      source_(std::move(fields.source)),
      gedcom_extra_(std::move(fields.gedcom_extra)) {
  check_identifier(identifier_);
  // A set collapses repeats, so a situation given both as a member and as its text is kept once.
  for (const auto& situation : fields.situations) situations_.insert(to_situation(situation));
  first_name_ = std::string(trim(first_name_));
  last_name_ = std::string(trim(last_name_));
  for (const auto& profession : fields.professions) {
    auto trimmed = trim(profession);
    if (!trimmed.empty()) professions_.emplace_back(trimmed);
  }
  // Names must be trimmed before this call, or a name of blanks would pass the empty test.
  check_person_rules(first_name_, last_name_, vital_status_, death_.is_empty(),
                     birth_.date() ? &*birth_.date() : nullptr, death_.date() ? &*death_.date() : nullptr);
  // Done after the rules: set earlier, DECEASED would hide the conflict of a LIVING person with a
  // death.
  if (!death_.is_empty()) vital_status_ = VitalStatus::DECEASED;
}

void check_person_rules(std::string_view first_name, std::string_view last_name, VitalStatus vital_status,
                        bool death_is_empty, const PartialDate* birth_date, const PartialDate* death_date) {
  if (first_name.empty() || last_name.empty()) throw DomainError("Le nom et le prénom sont obligatoires.");
  if (!death_is_empty && vital_status == VitalStatus::LIVING) {
    throw DomainError("Une personne vivante ne peut pas avoir de décès renseigné.");
  }
  // Only a certain contradiction is refused: a death in 1900 with a birth in 1900-03 passes, as
  // does any vague date.
  if (birth_date && death_date && is_certainly_before(*death_date, *birth_date)) {
    throw DomainError("Le décès ne peut pas précéder la naissance.");
  }
}

std::string Person::display_name() const {
  // Both names must be unknown; with only the first missing, the text is for example "? Martin".
  if (first_name_ == UNKNOWN_NAME && last_name_ == UNKNOWN_NAME) {
    switch (gender_.value()) {
      case Gender::MALE:
        return "Inconnu";
      case Gender::FEMALE:
        return "Inconnue";
      default:
        return "Inconnu(e)";
    }
  }
  return first_name_ + " " + last_name_;
}

}  // namespace arborel::domain
