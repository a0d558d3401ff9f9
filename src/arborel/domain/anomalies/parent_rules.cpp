#include "arborel/domain/anomalies/parent_rules.hpp"

#include <string>

#include "arborel/domain/anomalies/anomaly_dates.hpp"

namespace arborel::domain::anomalies {
namespace {

// Whether a child born on `birth` may be the posthumous child of a father
// who died on `death` (known to precede the birth). Without a count of days
// the birth may fall in the year after the last possible year of the death:
// a death "between 1899 and 1900" may be late in 1900, so a birth in 1901 is
// still possible.
bool may_be_posthumous(const Person& parent, const PartialDate& death, const PartialDate& birth) {
  if (parent.gender() == Gender::FEMALE) return false;
  if (auto days = days_between(death, birth)) return *days <= POSTHUMOUS_DAYS;
  int last_death_year = death.latest_day() ? death.latest_day()->year : death.year();
  return birth.year() - last_death_year <= 1;
}

}  // namespace

std::vector<Anomaly> parent_anomalies(const Person& parent, const Person& child, ParentLinkKind kind) {
  std::vector<Anomaly> found;
  const auto& child_birth = child.birth().date();
  if (!child_birth) return found;
  const auto& parent_birth = parent.birth().date();
  // Names are built only for an anomaly: most links have none.
  auto child_name = [&] { return name_of(child); };
  auto parent_name = [&] { return name_of(parent); };
  auto add = [&](const char* code, Severity severity, std::string message) {
    found.push_back(Anomaly{code, severity, std::move(message), {child.identifier(), parent.identifier()}});
  };

  if (parent_birth && is_certainly_before(*child_birth, *parent_birth)) {
    add("child_before_parent", Severity::ERROR,
        child_name() + " (" + std::to_string(child_birth->year()) + ") est né(e) avant son parent " + parent_name() +
            " (" + std::to_string(parent_birth->year()) + ").");
    return found;
  }
  if (kind != ParentLinkKind::BIOLOGICAL) return found;

  if (parent_birth) {
    int age = years_between(*parent_birth, *child_birth);
    int margin = any_vague(*parent_birth, *child_birth) ? VAGUE_MARGIN : 0;
    int maximum = parent.gender() == Gender::MALE ? MAXIMUM_FATHER_AGE : MAXIMUM_MOTHER_AGE;
    auto message = [&] {
      return parent_name() + " avait " + std::to_string(age) + " ans à la naissance de " + child_name() + ".";
    };
    if (age < MINIMUM_PARENT_AGE - margin) {
      add("parent_too_young", Severity::WARNING, message());
    } else if (parent.gender() != Gender::UNKNOWN && age > maximum + margin) {
      add("parent_too_old", Severity::WARNING, message());
    }
  }

  const auto& death = parent.death().date();
  if (death && is_certainly_before(*death, *child_birth) && !may_be_posthumous(parent, *death, *child_birth)) {
    add("child_after_parent_death", Severity::ERROR,
        child_name() + " (" + std::to_string(child_birth->year()) + ") est né(e) après le décès de " + parent_name() +
            " (" + std::to_string(death->year()) + ").");
  }
  return found;
}

}  // namespace arborel::domain::anomalies
