/*
 * Checks the start of a union against the life of each partner, and reports nothing when the start
 * has no date. The same tests run twice with the roles swapped, so each anomaly names the partner
 * concerned first and the other second.
 */
#include "arborel/domain/anomalies/union_rules.hpp"

#include <string>

#include "arborel/domain/anomalies/anomaly_dates.hpp"

namespace arborel::domain::anomalies {

namespace {

// "<name> : union (<start>)<between><year>)."
std::string dated(const std::string& name, const std::string& start_year, const char* between, int year) {
  // `between` must close the first parenthesis and open the second: "Anne", "1850", ") après son
  // décès (" and 1848 give "Anne : union (1850) après son décès (1848)."
  std::string message = name;
  message.append(" : union (").append(start_year).append(between);
  message.append(std::to_string(year)).append(").");
  return message;
}

}  // namespace

std::vector<Anomaly> union_anomalies(const Union& union_, const Person& first, const Person& second) {
  std::vector<Anomaly> found;
  const auto& start = union_.start().date();
  if (!start) return found;
  const std::string start_year = std::to_string(start->year());
  for (const auto& pair : {std::pair{&first, &second}, std::pair{&second, &first}}) {
    const Person* partner = pair.first;
    const Person* other = pair.second;
    const std::string name = name_of(*partner);
    auto add = [&](const char* code, Severity severity, std::string message) {
      found.push_back(Anomaly{code, severity, std::move(message), {partner->identifier(), other->identifier()}});
    };
    const auto& born = partner->birth().date();
    const auto& died = partner->death().date();
    if (born && is_certainly_before(*start, *born)) {
      add("union_before_birth", Severity::ERROR, dated(name, start_year, ") avant sa naissance (", born->year()));
    } else if (born) {
      // The age is worked out only when the union is not certainly before the birth, so one
      // partner never gets both of these anomalies.
      int age = years_between(*born, *start);
      int margin = any_vague(*born, *start) ? VAGUE_MARGIN : 0;
      if (age < MINIMUM_UNION_AGE - margin) {
        add("union_too_young", Severity::WARNING,
            name + " avait " + std::to_string(age) + " ans au début de son union.");
      }
    }
    // Tested apart from the birth, so it also applies to a partner whose birth date is unknown.
    if (died && is_certainly_before(*died, *start)) {
      add("union_after_death", Severity::ERROR, dated(name, start_year, ") après son décès (", died->year()));
    }
  }
  return found;
}

}  // namespace arborel::domain::anomalies
