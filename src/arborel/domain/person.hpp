// A person of the tree: the node of the family graph.
#pragma once

#include "arborel/domain/gedcom_extra.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arborel/base/identifiers.hpp"
#include "arborel/domain/birth_from_age.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/life_event.hpp"

namespace arborel::domain {

// Stands for a missing first or last name. To the rules it is an ordinary
// non-empty name; only `Person::display_name` treats it apart.
inline constexpr std::string_view UNKNOWN_NAME = "?";

// A situation given to a person as a member or as its stored text ("orphan");
// a text is converted when the person is built.
using SituationValue = std::variant<PersonSituation, std::string>;

// The fields of a Person, for construction with designated initializers:
//   Person({.first_name = "Jeanne", .last_name = "Martin", .gender = Gender::FEMALE})
// Every default is fresh: each PersonFields gets its own new identifier.
struct PersonFields {
  std::string first_name{};
  std::string last_name{};
  std::string identifier = generate_identifier();
  Gender gender = Gender::UNKNOWN;
  VitalStatus vital_status = VitalStatus::UNKNOWN;
  LifeEvent birth{};
  LifeEvent death{};
  std::vector<std::string> professions{};  // in the order they were exercised
  std::optional<std::string> photo_file_name{};
  std::vector<SituationValue> situations{};
  std::optional<BirthFromAge> birth_from_age{};
  Provenance provenance = Provenance::USER;
  std::optional<std::string> source{};
  // Unread GEDCOM lines by slot: "" for the person itself, "BIRT", "DEAT"...
  GedcomExtra gedcom_extra{};
};

// The rules that Person's constructor applies to the values it keeps once
// its identifier and situations are checked, for a reader that writes a
// stored person without building one: `first_name` and `last_name` trimmed,
// `death_is_empty` as LifeEvent::is_empty says it, each date null when
// absent. Throws what the constructor throws for them, in its order.
void check_person_rules(std::string_view first_name, std::string_view last_name, VitalStatus vital_status,
                        bool death_is_empty, const PartialDate* birth_date, const PartialDate* death_date);

// A person. The one mutable entity of the domain: its rules are applied when
// it is built and never again, so a setter changes a field as given. Equal
// when all fourteen fields are equal; not meant as a key. Not safe to change
// while another thread reads it.
class Person {
 public:
  using Fields = PersonFields;

  // Builds a person, normalising as it goes: names and professions are
  // trimmed of white space (empty professions dropped, repeats kept),
  // situations converted and collapsed, and a person with a death that is
  // not empty becomes DECEASED. In this order, throws:
  // - DomainError of `validate_identifier` for a malformed identifier;
  // - InvalidValue for a situation text that names no PersonSituation;
  // - DomainError "Le nom et le prénom sont obligatoires." when a name is
  //   empty once trimmed;
  // - DomainError "Une personne vivante ne peut pas avoir de décès
  //   renseigné." for a LIVING person whose death is not empty;
  // - DomainError "Le décès ne peut pas précéder la naissance." when the
  //   death date is certainly before the birth date.
  explicit Person(Fields fields);

  const std::string& first_name() const { return first_name_; }
  const std::string& last_name() const { return last_name_; }
  const std::string& identifier() const { return identifier_; }
  Gender gender() const { return gender_; }
  VitalStatus vital_status() const { return vital_status_; }
  const LifeEvent& birth() const { return birth_; }
  const LifeEvent& death() const { return death_; }
  const std::vector<std::string>& professions() const { return professions_; }
  const std::optional<std::string>& photo_file_name() const { return photo_file_name_; }
  const std::set<PersonSituation>& situations() const { return situations_; }
  const std::optional<BirthFromAge>& birth_from_age() const { return birth_from_age_; }
  Provenance provenance() const { return provenance_; }
  const std::optional<std::string>& source() const { return source_; }
  const GedcomExtra& gedcom_extra() const { return gedcom_extra_; }

  // Setters store the value as given: no rule is applied again.
  void set_first_name(std::string value) { first_name_ = std::move(value); }
  void set_last_name(std::string value) { last_name_ = std::move(value); }
  void set_identifier(std::string value) { identifier_ = std::move(value); }
  void set_gender(Gender value) { gender_ = value; }
  void set_vital_status(VitalStatus value) { vital_status_ = value; }
  void set_birth(LifeEvent value) { birth_ = std::move(value); }
  void set_death(LifeEvent value) { death_ = std::move(value); }
  void set_professions(std::vector<std::string> value) { professions_ = std::move(value); }
  void set_photo_file_name(std::optional<std::string> value) { photo_file_name_ = std::move(value); }
  void set_situations(std::set<PersonSituation> value) { situations_ = std::move(value); }
  void set_birth_from_age(std::optional<BirthFromAge> value) { birth_from_age_ = std::move(value); }
  void set_provenance(Provenance value) { provenance_ = value; }
  void set_source(std::optional<std::string> value) { source_ = std::move(value); }
  void set_gedcom_extra(GedcomExtra value) { gedcom_extra_ = std::move(value); }

  // The text under which the person is shown: "first last", or, when both
  // names are UNKNOWN_NAME, "Inconnu", "Inconnue" or "Inconnu(e)" by gender.
  std::string display_name() const;

  friend bool operator==(const Person&, const Person&) = default;

 private:
  std::string first_name_;
  std::string last_name_;
  std::string identifier_;
  Gender gender_;
  VitalStatus vital_status_;
  LifeEvent birth_;
  LifeEvent death_;
  std::vector<std::string> professions_;
  std::optional<std::string> photo_file_name_;
  std::set<PersonSituation> situations_;
  std::optional<BirthFromAge> birth_from_age_;
  Provenance provenance_;
  std::optional<std::string> source_;
  GedcomExtra gedcom_extra_;
};

}  // namespace arborel::domain
