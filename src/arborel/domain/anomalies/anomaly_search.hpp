// The anomaly search of a whole tree: every rule over every person, the
// probable duplicates, in the order in which they are shown.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"

namespace arborel::domain::anomalies {

// A person's events by person identifier; a missing entry means no events.
using EventsByPerson = InsertionOrderedMap<std::vector<PersonEvent>>;

// Every anomaly of the tree of `persons` and `graph`. For each person in
// list order: its person rules, the parent rules of each filiation link in
// which it is the child (parents outside `persons` skipped), the union rules
// of each of its unions not yet handled (partners outside `persons`
// skipped; partners in the union's own order), and for a woman the sibling
// rules over her biological children among `persons`; then one
// "probable_duplicate" per pair of the duplicate search. Sorted, stably, by
// severity (errors, warnings, duplicates), then the position in `persons`
// of the anomaly's first person, then the code. `today` (the local day when
// absent) is the day of the future and living-age rules. Reads the graph
// without ever adding to it; changes no argument; thread-safe.
std::vector<Anomaly> find_anomalies(const std::vector<Person>& persons, const FamilyGraph& graph,
                                    const EventsByPerson& events,
                                    std::optional<std::chrono::year_month_day> today = std::nullopt);

}  // namespace arborel::domain::anomalies
