// Completeness: what is missing or imprecise on the persons of a tree, in
// eight categories from who the person is to sources, and the persons ordered
// by their most important gaps.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/domain/anomalies/anomaly_search.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::anomalies {

// The categories of gaps, the most important first.
inline constexpr std::array<std::string_view, 8> CATEGORIES{"identity", "dates",  "parents", "precision",
                                                            "places",   "unions", "details", "sources"};

// A person recorded neither living nor deceased and born more than this many
// years before the year of the examination is taken as dead.
inline constexpr int CERTAIN_DEATH_AGE = 110;
// From this age (at death, else at the examination) a profession and a
// residence are expected.
inline constexpr int ADULT_AGE = 16;

// Something missing or imprecise on a person. A value.
struct Gap {
  std::string category;  // one of CATEGORIES
  std::string code;      // stable name of what is missing, e.g. "birth_date"
  std::string label;     // short French text for the user

  friend bool operator==(const Gap&, const Gap&) = default;
};

// A person with its gaps in category order, never empty in find_gaps' result.
// `person` points into the list given to find_gaps, which must outlive it.
struct PersonGaps {
  const Person* person = nullptr;
  std::vector<Gap> gaps;
};

// The persons of `persons` that have at least one gap, each with its gaps,
// sorted stably by the negated count of gaps of each category in CATEGORIES
// order, then the last name and the first name in full Unicode lower case
// (code point order). `graph` is the whole tree's; `events` the events by
// person (a missing entry is no events). `today` (the local day when absent)
// decides who must be dead and who is an adult. Union labels name partners
// by first and last name as found in `named` (every person of the tree),
// else in `persons`; a partner found in neither shows as "?". Pure; reads
// only its arguments; thread-safe.
std::vector<PersonGaps> find_gaps(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                  std::optional<std::chrono::year_month_day> today, std::optional<PersonRange> named);
std::vector<PersonGaps> find_gaps(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                  std::optional<std::chrono::year_month_day> today = std::nullopt,
                                  const std::vector<Person>* named = nullptr);

// The rules for one person, open to tests.
namespace detail {

// True when nothing is left of `name` once "?" and spaces (U+0020 only) are
// removed from both ends.
bool unknown_name(std::string_view name);

// (code suffix, French words) of a date that is not exact to the day:
// "approximate" for a qualified date, else "year_only" or "month_only";
// absent for an exact day.
std::optional<std::pair<std::string, std::string>> imprecision(const PartialDate& date);

// Whether the person counts as dead in the year of `today`: deceased, or
// with a death date or place, or (status unknown) born more than
// CERTAIN_DEATH_AGE years before.
bool taken_as_dead(const Person& person, const std::chrono::year_month_day& today);

// The gaps of `person`, in category order. `names` gives the text of each
// partner in union labels ("?" when missing).
std::vector<Gap> person_gaps(const Person& person, const FamilyGraph& graph,
                             const std::unordered_map<std::string_view, std::string>& names,
                             const std::vector<PersonEvent>& events, const std::chrono::year_month_day& today);

}  // namespace detail

}  // namespace arborel::domain::anomalies
