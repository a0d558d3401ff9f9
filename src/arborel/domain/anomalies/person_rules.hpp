// The rules on one person alone: dates in the future, lives too long, and
// events dated before the birth or after the death.
#pragma once

#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"

namespace arborel::domain::anomalies {

// The anomalies of `person` with its `events` (in the caller's order),
// judged against `today` (an exact day), each naming the person alone:
// "future_date" for the birth then the death when certainly after today;
// "very_old" (age at death above MAXIMUM_AGE) or "living_very_old" (a
// person noted living without a death, above it today), the bound widened by
// VAGUE_MARGIN for a vague date; then per dated event "event_before_birth",
// followed by "burial_before_death" for a burial or "event_after_death" for
// any other event. Errors need a certain order; raises nothing.
std::vector<Anomaly> person_anomalies(const Person& person, const std::vector<PersonEvent>& events,
                                      const PartialDate& today);

}  // namespace arborel::domain::anomalies
