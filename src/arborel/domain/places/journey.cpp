/*
 * Turns the located facts of a life into an origin, a span of years and a list of stops, and picks
 * a label for each place key. Both results start from facts_of, whose order matters: it puts the
 * birth first and decides ties between facts. A PlaceKeyCache passed through the calls spares
 * repeated key computations.
 */
#include "arborel/domain/places/journey.hpp"

#include <algorithm>

#include "arborel/domain/places/place.hpp"

namespace arborel::domain::places {

namespace {

void add_fact(std::vector<Fact>& facts, const std::optional<PartialDate>& date, const std::optional<std::string>& place,
              std::string_view kind, PlaceKeyCache& keys) {
  if (!place || place->empty()) return;
  // Text made only of separators is not empty, yet its key is, hence the second test.
  const std::string& key = keys.key_of(*place);
  if (key.empty()) return;
  facts.push_back(Fact{date, *place, key, kind});
}

// `kind` must be one of the four kinds listed in STOP_KIND_ORDER, as the lookup result is used
// without a test.
int rank_of(std::string_view kind) { return STOP_KIND_ORDER().find(kind)->second; }

}  // namespace

// The reference stays valid while the cache lives, since later insertions into an unordered_map do
// not move its elements.
const std::string& PlaceKeyCache::key_of(const std::string& text) {
  auto found = keys_.find(text);
  if (found == keys_.end()) found = keys_.emplace(text, place_key(text)).first;
  return found->second;
}

const std::map<std::string, int, std::less<>>& STOP_KIND_ORDER() {
  static const std::map<std::string, int, std::less<>> order{{std::string(BIRTH_KIND), 0},
                                                             {std::string(UNION_KIND), 1},
                                                             {std::string(EVENT_KIND), 2},
                                                             {std::string(DEATH_KIND), 3}};
  return order;
}

std::vector<Fact> facts_of(const Person& person, const FamilyGraph& graph, const std::vector<PersonEvent>& events,
                           PlaceKeyCache& keys) {
  std::vector<Fact> facts;
  // The birth must stay first: build_journey looks for it only at the front.
  add_fact(facts, person.birth().date(), person.birth().place(), BIRTH_KIND, keys);
  for (const auto& union_ : graph.unions_of(person.identifier())) {
    add_fact(facts, union_.start().date(), union_.start().place(), UNION_KIND, keys);
  }
  for (const auto& event : events) add_fact(facts, event.date(), event.place(), EVENT_KIND, keys);
  add_fact(facts, person.death().date(), person.death().place(), DEATH_KIND, keys);
  return facts;
}

// With no dated death and a person not living, a start of 1900, a last fact in 1985 and a current
// year of 2024 give 1970, then 1985. A start of 2000 with no later fact gives 2024. A dated death
// overrides the status and the other facts.
int end_year(const Person& person, int start_year, const std::vector<int>& years, int current_year) {
  if (const auto& death = person.death().date()) return std::max(death->year(), start_year);
  if (person.vital_status() == VitalStatus::LIVING) return std::max(current_year, start_year);
  int result = std::max(std::min(start_year + ASSUMED_LIFESPAN, current_year), start_year);
  for (int year : years) result = std::max(result, year);
  return result;
}

std::optional<Journey> build_journey(const Person& person, const FamilyGraph& graph,
                                     const std::vector<PersonEvent>& events, std::optional<int> birth_year,
                                     int current_year, PlaceKeyCache& keys) {
  std::vector<Fact> facts = facts_of(person, graph, events, keys);
  if (facts.empty()) return std::nullopt;

  // These pointers lead into `facts`, which must not grow or be reordered from here on.
  std::vector<const Fact*> dated;
  for (const auto& fact : facts) {
    if (fact.date) dated.push_back(&fact);
  }
  // Months and days play no part: a union and a death in 1920 compare as (1920, 1) and (1920, 3),
  // so the union comes first.
  std::stable_sort(dated.begin(), dated.end(), [](const Fact* left, const Fact* right) {
    return std::pair(left->date->year(), rank_of(left->kind)) < std::pair(right->date->year(), rank_of(right->kind));
  });
  std::vector<int> years;
  years.reserve(dated.size());
  for (const Fact* fact : dated) years.push_back(fact->date->year());

  if (!birth_year && years.empty()) return std::nullopt;
  int start_year = birth_year ? *birth_year : years.front();

  // At most one birth fact exists, and it is always the first fact.
  const Fact* birth = facts.front().kind == BIRTH_KIND ? &facts.front() : nullptr;
  // A birth with a place but no date still gives the origin.
  const Fact* origin = birth ? birth : dated.empty() ? &facts.front() : dated.front();

  Journey journey{person.identifier(), start_year, end_year(person, start_year, years, current_year), origin->key};
  for (const Fact* fact : dated) {
    // Only the birth is skipped. Without one, the earliest dated fact is both the origin and the
    // first stop.
    if (fact == birth) continue;
    // With a start of 1900, a union dated 1890 becomes a stop in 1900; raising years this way
    // keeps the stops in order.
    journey.stops.push_back(Stop{std::max(fact->date->year(), start_year), fact->key, std::string(fact->kind)});
  }
  return journey;
}

std::optional<Journey> build_journey(const Person& person, const FamilyGraph& graph,
                                     const std::vector<PersonEvent>& events, std::optional<int> birth_year,
                                     int current_year) {
  PlaceKeyCache keys;
  return build_journey(person, graph, events, birth_year, current_year, keys);
}

std::unordered_map<std::string, std::string> place_labels(PersonRange persons, const FamilyGraph& graph,
                                                          const InsertionOrderedMap<std::vector<PersonEvent>>& events) {
  static const std::vector<PersonEvent> NO_EVENTS;
  std::unordered_map<std::string, std::string> labels;
  PlaceKeyCache keys;
  for (const auto& person : persons) {
    const auto* own_events = events.find(person.identifier());
    for (auto& fact : facts_of(person, graph, own_events ? *own_events : NO_EVENTS, keys)) {
      // The first text met for a key wins, so the order of `persons` decides the label.
      if (!labels.contains(fact.key)) labels.emplace(std::move(fact.key), clean_place_text(fact.place));
    }
  }
  return labels;
}

}  // namespace arborel::domain::places
