/*
 * Checks one person's dates in three steps: birth and death against today, then the length of the
 * life, then each dated event against the birth and the death. Errors rest on is_certainly_before,
 * so dates whose order is in doubt raise none, while the age warnings use years_between with a
 * margin for vague dates. The anomalies come out in the order of these steps.
 */
#include "arborel/domain/anomalies/person_rules.hpp"

#include <string>

#include "arborel/domain/anomalies/anomaly_dates.hpp"

namespace arborel::domain::anomalies {
namespace {

// How an event is named: baptisms and burials by their kind, whatever their
// title; any other event by its title when it has one.
std::string event_label(const PersonEvent& event) {
  if (event.kind() == EventKind::BAPTISM) return "baptême";
  if (event.kind() == EventKind::BURIAL) return "inhumation";
  if (event.title() && !event.title()->empty()) return *event.title();
  return "événement";
}

std::string year_text(const PartialDate& date) { return std::to_string(date.year()); }

}  // namespace

std::vector<Anomaly> person_anomalies(const Person& person, const std::vector<PersonEvent>& events,
                                      const PartialDate& today) {
  std::vector<Anomaly> found;
  // The name is built for the first anomaly only: most persons have none.
  std::string name;
  auto add = [&](const char* code, Severity severity, std::string fact) {
    // An empty name means "not built yet". Each fact is appended straight after the name, which is
    // why the messages start with " : ".
    if (name.empty()) name = name_of(person);
    found.push_back(Anomaly{code, severity, name + std::move(fact), {person.identifier()}});
  };
  const auto& birth = person.birth().date();
  const auto& death = person.death().date();

  for (const auto& [date, label] : {std::pair{&birth, "naissance"}, std::pair{&death, "décès"}}) {
    // The pair holds the address of an optional date, hence the two dereferences: the first
    // reaches the optional, the second its date.
    if (*date && is_certainly_before(today, **date)) {
      add("future_date", Severity::ERROR, std::string(" : ") + label + " dans le futur (" + year_text(**date) + ").");
    }
  }

  if (birth && death) {
    int age = years_between(*birth, *death);
    int margin = any_vague(*birth, *death) ? VAGUE_MARGIN : 0;
    if (age > MAXIMUM_AGE + margin) {
      add("very_old", Severity::WARNING, " : décès à " + std::to_string(age) + " ans.");
    }
  } else if (birth && person.vital_status() == VitalStatus::LIVING) {
    // Reached only when the birth or the death date is absent, so a person noted living who has
    // both dates is judged by age at death instead. A person of unknown status gets no warning
    // here.
    int age = years_between(*birth, today);
    int margin = is_vague(*birth) ? VAGUE_MARGIN : 0;
    if (age > MAXIMUM_AGE + margin) {
      add("living_very_old", Severity::WARNING, " : noté(e) vivant(e) à " + std::to_string(age) + " ans.");
    }
  }

  for (const auto& event : events) {
    if (!event.date()) continue;
    const PartialDate& when = *event.date();
    if (birth && is_certainly_before(when, *birth)) {
      // The event goes on to the tests against the death, so a burial dated before both the birth
      // and the death yields two errors.
      add("event_before_birth", Severity::ERROR,
          " : " + event_label(event) + " (" + year_text(when) + ") avant la naissance (" + year_text(*birth) + ").");
    }
    if (!death) continue;
    if (event.kind() == EventKind::BURIAL) {
      // A burial after the death is the normal order: only the other way is
      // tested.
      if (is_certainly_before(when, *death)) {
        add("burial_before_death", Severity::ERROR,
            " : inhumation (" + year_text(when) + ") avant le décès (" + year_text(*death) + ").");
      }
    } else if (is_certainly_before(*death, when)) {
      add("event_after_death", Severity::ERROR,
          " : " + event_label(event) + " (" + year_text(when) + ") après le décès (" + year_text(*death) + ").");
    }
  }
  return found;
}

}  // namespace arborel::domain::anomalies
