// A birth year for every person of a tree, recorded or estimated, so that
// the graphical views can place everyone on a chronological axis.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain {
class FamilyGraph;
}

namespace arborel::domain::chronology {

// Years between a parent's and a child's birth; also the years per
// generation row when rows are all that is left to go by.
inline constexpr int GENERATION_SPAN = 28;
// A death suggests a birth this many years earlier.
inline constexpr int TYPICAL_LIFESPAN = 60;
// The start of a union suggests a birth this many years earlier.
inline constexpr int TYPICAL_UNION_AGE = 25;
// An estimate is kept at least this many years after each parent and before
// each child, when both bounds fit together.
inline constexpr int MINIMUM_PARENT_AGE = 15;

// A person's birth year and whether it was estimated rather than recorded.
struct BirthYear {
  int year = 0;
  bool estimated = false;

  friend bool operator==(const BirthYear&, const BirthYear&) = default;
};

// Birth year by person identifier.
using BirthYears = std::unordered_map<std::string, BirthYear, IdentifierHash, std::equal_to<>>;

// `numerator / denominator` (denominator > 0) rounded to the nearest whole
// number, an exact half going to the even one, in exact integer arithmetic
// for negative numerators too: (3801, 2) gives 1900, (3803, 2) gives 1902,
// (-3, 2) gives -2.
std::int64_t rounded_quotient(std::int64_t numerator, std::int64_t denominator);

// The mean of `values`, rounded by rounded_quotient; nothing for no value.
std::optional<int> rounded_mean(const std::vector<int>& values);

// The median of `values` (the mean of the two middle ones for an even
// count, rounded by rounded_quotient); nothing for no value. Takes a copy to
// sort.
std::optional<int> rounded_median(std::vector<int> values);

// The year of today's date in local time.
int current_local_year();

// The birth year of every person of `persons` (a later person with the same
// identifier replaces an earlier one), or an empty map when none has a dated
// birth, a dated death or a union with a dated start. Only the first year of
// a date counts, whatever its qualifier. A recorded birth year is kept as it
// is. The others are estimated, in order of preference: from the person's
// own death and union starts and from the recorded years of their parents,
// children and partners, all averaged; then outwards, pass after pass, from
// the years that earlier passes found; lastly from `generations`, aligned on
// the median offset between rows and the years found so far. Each estimate
// is kept no later than the death year and `current_year` (today's year in
// local time when absent), and is then moved, in ascending identifier
// order, at least MINIMUM_PARENT_AGE years after its parents and before its
// children when both bounds fit. Relatives outside `persons` and persons
// without a row stay without a year from the last step. Reads its arguments
// only; never throws of its own; may run on any thread.
BirthYears compute_birth_years(PersonRange persons, const FamilyGraph& graph, const GenerationRows& generations,
                               std::optional<int> current_year = std::nullopt);

// The generation row and the birth year of every person a graph files a
// gender for, by the person's number in the graph (other numbers hold
// nothing of use).
struct Placement {
  std::vector<int> rows;
  std::vector<std::optional<BirthYear>> years;  // none for a person without a year
};

// The rows and years of compute_generations(graph, graph.persons_with_gender())
// and compute_birth_years(persons, graph, those rows, current_year), both
// laid out over one index of the graph's persons, no map of identifiers
// built; nothing when the identifiers of `persons` are not exactly those the
// graph files a gender for (as they are in the graph of a stored tree).
std::optional<Placement> place_persons(PersonRange persons, const FamilyGraph& graph,
                                       std::optional<int> current_year = std::nullopt);

// The rows, and the years, of a placement over `graph`, by identifier.
GenerationRows rows_of(const FamilyGraph& graph, const Placement& placement);
BirthYears years_of(const FamilyGraph& graph, const Placement& placement);

// The generation rows and the birth years of one tree.
struct Chronology {
  GenerationRows rows;
  BirthYears years;
};

// compute_generations(graph, graph.persons_with_gender()) and
// compute_birth_years(persons, graph, those rows, current_year): through
// place_persons when it applies, else one after the other.
Chronology compute_chronology(PersonRange persons, const FamilyGraph& graph,
                              std::optional<int> current_year = std::nullopt);

}  // namespace arborel::domain::chronology
