// The anomaly search of a whole tree: every rule over every person, the
// probable duplicates, in the order in which they are shown.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/anomalies/anomaly_list.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/matching/duplicates.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/person_range.hpp"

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
std::vector<Anomaly> find_anomalies(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                    std::optional<std::chrono::year_month_day> today = std::nullopt);

// A tree's person list kept elsewhere, as the search of one person's
// anomalies reads it. Identifiers are unique in the list.
class PersonDirectory {
 public:
  virtual ~PersonDirectory() = default;
  // Every person in list order.
  virtual PersonRange persons() const = 0;
  // The position in `persons()` of the person with `identifier`, if any.
  virtual std::optional<std::size_t> position_of(std::string_view identifier) const = 0;
  // The person's events in chronological order; empty when it has none.
  virtual std::vector<PersonEvent> events_of(std::string_view identifier) const = 0;
  // The positions in `persons()` of the persons whose last name falls in
  // the duplicate group `group` (not empty), in any order. This one scans
  // the list; a directory that keeps an index by group answers from it.
  virtual std::vector<std::size_t> group_members(std::string_view group) const;
};

// The anomalies of find_anomalies(tree.persons(), graph, <every person's
// events>, today) that name `identifier`, in the same order; empty for a
// person outside the list. Reads only the person's relatives and the
// persons compared with it for duplicates. Thread-safe as find_anomalies,
// while `tree` does not change.
std::vector<Anomaly> anomalies_naming(std::string_view identifier, const PersonDirectory& tree,
                                      const FamilyGraph& graph,
                                      std::optional<std::chrono::year_month_day> today = std::nullopt);

// --- The whole search in parts, for a search kept up to date ---------------
// find_anomalies(tree.persons(), graph, <every person's events>, today) is
// `ordered_anomalies` of, for every person in list order, what
// `anomalies_found_at` finds at it, and of the duplicate anomalies
// (`duplicate_anomaly`) of the pairs of every group, each found by
// `group_duplicates`.

// What the whole search finds at the person at `position` of the list, in
// the order it finds them: the person rules, the parent rules of its links
// to its parents, the union rules of the unions searched at it (those whose
// other partner is in the list after it), the sibling rules of a woman.
std::vector<Anomaly> anomalies_found_at(std::size_t position, const PersonDirectory& tree, const FamilyGraph& graph,
                                        std::chrono::year_month_day today);

// The persons compared for duplicates in the group `group`
// (matching::duplicate_group of a last name), with every parent, child and
// partner of each, as positions in list order.
std::vector<std::size_t> compared_for(std::string_view group, const PersonDirectory& tree, const FamilyGraph& graph);

// The pairs of the duplicate search within the group `group`, in the order
// of the whole search (matching::find_duplicates).
std::vector<matching::Duplicate> group_duplicates(std::string_view group, const PersonDirectory& tree,
                                                  const FamilyGraph& graph);

// The pairs of the duplicate search in which the person at `position` of
// the list takes part, in the order of matching::find_duplicates: a group's
// list brought up to date after a change of a few of its persons keeps the
// pairs of the others and takes these for the changed ones. Reads only the
// members of the person's group that may pair with it, with their
// relatives.
std::vector<matching::Duplicate> duplicates_of(std::size_t position, const PersonDirectory& tree,
                                               const FamilyGraph& graph);

// The "probable_duplicate" anomaly of a pair, named after `first` (the
// record of its first person, or nullptr when it is not in the tree).
Anomaly duplicate_anomaly(const matching::Duplicate& duplicate, const Person* first);

// The whole search's list from its parts, sharing them: `found` holds, for
// each person in list order, what was found at it; `duplicates` the
// duplicate anomalies of every group, each group in the order of
// group_duplicates. Null parts are skipped.
AnomalyList ordered_anomalies(std::vector<AnomalyPart> found, std::vector<AnomalyPart> duplicates,
                              const PersonDirectory& tree);

}  // namespace arborel::domain::anomalies
