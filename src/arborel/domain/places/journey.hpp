// Where a person was over the years, from the dated and located facts of
// their life (birth, the start of each union, each life event, death), and
// the label of each place of a family: the first text written for its key.
//
// Pure functions: they only read their arguments (the shared, cached person
// list and graph of a profile among them) and keep no state. Safe on any
// thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::places {

// Years for which a person who is not living and has no dated death is shown
// at least, unless that runs past the current year.
inline constexpr int ASSUMED_LIFESPAN = 70;

// The kinds of facts and stops, and their rank among facts of one year.
inline constexpr std::string_view BIRTH_KIND = "birth";
inline constexpr std::string_view UNION_KIND = "union";
inline constexpr std::string_view EVENT_KIND = "event";
inline constexpr std::string_view DEATH_KIND = "death";
const std::map<std::string, int, std::less<>>& STOP_KIND_ORDER();

// A dated place of a life: the person is at `place_key` from `year` on.
// Immutable value.
struct Stop {
  int year = 0;
  std::string place_key;  // never empty
  std::string kind;       // one of the kinds above

  friend bool operator==(const Stop&, const Stop&) = default;
};

// Where a person was over the years. Immutable value.
struct Journey {
  std::string person_identifier;
  int start_year = 0;         // the birth year, known or estimated
  int end_year = 0;           // never below start_year
  std::string origin;         // key of the place before the first stop; never empty
  std::vector<Stop> stops{};  // chronological

  friend bool operator==(const Journey&, const Journey&) = default;
};

// One located fact of a life, dated or not.
struct Fact {
  std::optional<PartialDate> date;
  std::string place;      // the text as written
  std::string key;        // place_key of `place`; never empty
  std::string_view kind;  // one of the kinds above

  friend bool operator==(const Fact&, const Fact&) = default;
};

// place_key of the texts met during one computation, each text reduced once:
// a family writes the same few place texts thousands of times. Not
// thread-safe: one per computation.
class PlaceKeyCache {
 public:
  const std::string& key_of(const std::string& text);

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// The located facts of a person: the birth, the start of each union in the
// graph's order, each of `events` in the order given, the death; a fact whose
// place has an empty key is left out. The end of a union is no fact.
std::vector<Fact> facts_of(const Person& person, const FamilyGraph& graph, const std::vector<PersonEvent>& events,
                           PlaceKeyCache& keys);

// The last year shown for a person whose journey starts at `start_year` and
// whose dated facts fall in `years` (ascending): the death year when the
// death is dated, the current year for a living person, otherwise the last
// dated fact or 70 years after the start, whichever is later, the assumed
// lifespan never running past the current year. Never below `start_year`.
int end_year(const Person& person, int start_year, const std::vector<int>& years, int current_year);

// The journey of `person`, or absent when no place is known, or when places
// are known but neither `birth_year` nor any dated fact gives a start. The
// year of a date is its first year whatever its qualifier. The birth place is
// the origin and never a stop; without one, the earliest dated fact (else the
// first undated one) is the origin. Stops are the other dated facts ordered by
// (year, kind rank), stable, each year raised to the start year. Give the
// journeys of one tree one `keys`.
std::optional<Journey> build_journey(const Person& person, const FamilyGraph& graph,
                                     const std::vector<PersonEvent>& events, std::optional<int> birth_year,
                                     int current_year, PlaceKeyCache& keys);
std::optional<Journey> build_journey(const Person& person, const FamilyGraph& graph,
                                     const std::vector<PersonEvent>& events, std::optional<int> birth_year,
                                     int current_year);

// For every place key of the family, the cleaned text of the first fact that
// names it, walking the persons in the order given and each person's facts as
// facts_of lists them (events taken from `events`, none when absent). Keys
// are never empty and each equals place_key of its label.
std::unordered_map<std::string, std::string> place_labels(PersonRange persons, const FamilyGraph& graph,
                                                          const InsertionOrderedMap<std::vector<PersonEvent>>& events);

}  // namespace arborel::domain::places
