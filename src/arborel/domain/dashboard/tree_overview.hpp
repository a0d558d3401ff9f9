// The figures of a whole tree for a profile's dashboard, drawn from the
// persons, the family graph and the events alone: counts, the years covered
// by births and deaths, the most frequent last names and places, and how
// complete the records are.
//
// One pure computation: no storage, no clock, no state between calls, no
// lock. Safe on any thread as long as its arguments stay unchanged during
// the call.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::dashboard {

// The most last names and places listed when no limit is given.
inline constexpr int DEFAULT_LIMIT = 8;

// A last name or a place with how often it occurs: persons bearing a name,
// citations of a place.
struct NameCount {
  std::string label;
  std::int64_t count = 0;

  friend bool operator==(const NameCount&, const NameCount&) = default;
};

// The figures of one tree. Immutable value record once built.
struct TreeOverview {
  std::int64_t person_count = 0;
  std::int64_t living_count = 0;
  std::int64_t family_count = 0;          // distinct family keys, unknown names aside
  std::optional<int> first_year{};        // earliest birth or death year
  std::optional<int> last_year{};         // latest birth or death year
  std::int64_t with_birth_date = 0;       // persons whose birth is dated
  std::int64_t with_birth_place = 0;      // persons whose birth place has a key
  std::int64_t with_parents = 0;          // persons with a biological or adoptive parent
  std::vector<NameCount> family_names{};  // most frequent first
  std::vector<NameCount> places{};        // most cited first
  std::int64_t place_count = 0;           // distinct places cited
  std::set<std::string> place_keys{};     // the key of every place cited

  friend bool operator==(const TreeOverview&, const TreeOverview&) = default;
};

// The family key of a last name: trimmed, case folded, decomposed by
// compatibility and stripped of combining marks. Spellings that differ only
// by case, accents or surrounding space share it; inner spaces, hyphens and
// apostrophes still tell families apart.
std::string family_key(std::string_view last_name);

// True when `text` holds an upper-case letter and no lower-case or
// title-case letter; digits and signs alone are not capitals.
bool is_all_capitals(std::string_view text);

// The figures of the tree made of `persons` (read in their order), `graph`
// and `events` (each person's events, none for a missing entry), with at
// most `limit` entries (none when 0 or less) in `family_names` and `places`.
//
// Ties: a name or place cited as often as another comes after it when first
// met later; persons are walked for their birth, death and event places
// first, then again for the start places of their unions, each union once.
// The label of a name or place is its most frequent spelling (cleaned for
// places), a spelling all in capitals yielding to an equally frequent one
// that is not, then the first met. Only the first year of a date counts,
// whatever its qualifier; dates of events and unions never count. Raises
// nothing of its own and changes no argument.
TreeOverview compute_overview(PersonRange persons, const FamilyGraph& graph,
                              const InsertionOrderedMap<std::vector<PersonEvent>>& events, int limit = DEFAULT_LIMIT);

}  // namespace arborel::domain::dashboard
