#include "arborel/domain/dashboard/tree_overview.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <future>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/base/text.hpp"
#include "arborel/domain/places/place.hpp"

namespace arborel::domain::dashboard {

namespace {

// How often each spelling of one key was met, in the order first met.
struct Tally {
  std::int64_t count = 0;
  std::vector<std::pair<std::string, std::int64_t>> spellings{};
};

using Tallies = InsertionOrderedMap<Tally>;

// The most frequent spelling; one all in capitals yields to an equally
// frequent one that is not, and the first met wins what remains tied.
const std::string& label_of(const Tally& tally) {
  const auto* best = &tally.spellings.front();
  bool best_capitals = is_all_capitals(best->first);
  for (const auto& candidate : tally.spellings) {
    if (candidate.second > best->second) {
      best = &candidate;
      best_capitals = is_all_capitals(best->first);
    } else if (candidate.second == best->second && best_capitals && !is_all_capitals(candidate.first)) {
      best = &candidate;
      best_capitals = false;
    }
  }
  return best->first;
}

// The `limit` most counted keys, ties in the order first met.
std::vector<NameCount> most_common(const Tallies& tallies, int limit) {
  if (limit <= 0) return {};
  std::vector<const Tally*> order;
  order.reserve(tallies.size());
  for (const auto& entry : tallies) order.push_back(&entry.second);
  std::stable_sort(order.begin(), order.end(),
                   [](const Tally* left, const Tally* right) { return left->count > right->count; });
  order.resize(std::min(order.size(), static_cast<std::size_t>(limit)));
  std::vector<NameCount> result;
  result.reserve(order.size());
  for (const Tally* tally : order) result.push_back(NameCount{label_of(*tally), tally->count});
  return result;
}

// A place text reduced once: a tree writes the same few place texts
// thousands of times.
struct PlaceText {
  std::string key;      // empty: no place
  std::string cleaned;  // the spelling counted under the key
};

// What a text counts as: the key it is tallied under and the spelling
// counted, or nothing.
struct Reduced {
  bool counted = false;
  std::string key;
  std::string spelling;
};

// Tallies by key in the order first cited. Each distinct text is reduced
// and looked up once: a large tree writes the same few names and places a
// million times.
class Citations {
 public:
  explicit Citations(std::function<Reduced(std::string_view)> reduce) : reduce_(std::move(reduce)) {}

  // Counts `text` (which outlives the object) under its key, if it has one.
  void cite(std::string_view text) {
    Cited& cited = cited_of(text);
    if (!cited.counted) return;
    if (cited.tally == NOT_MET) place(cited);
    ++tallies_[cited.tally].count;
    ++tallies_[cited.tally].spellings[cited.spelling].second;
  }

  // Whether `text` would be counted.
  bool counts(std::string_view text) { return cited_of(text).counted; }

  std::size_t size() const { return tallies_.size(); }

  // The tallies in the order first cited; the object is spent.
  Tallies take() {
    Tallies result;
    result.reserve(tallies_.size());
    for (std::size_t tally = 0; tally < tallies_.size(); ++tally) {
      result.insert_or_assign(keys_[tally], std::move(tallies_[tally]));
    }
    return result;
  }

 private:
  static constexpr std::size_t NOT_MET = static_cast<std::size_t>(-1);
  struct Cited {
    bool counted = false;
    std::string key;
    std::string spelling_text;
    std::size_t tally = NOT_MET;  // set when first cited
    std::size_t spelling = 0;     // in the tally's spellings
  };

  Cited& cited_of(std::string_view text) {
    auto found = cited_.find(text);
    if (found != cited_.end()) return found->second;
    auto reduced = reduce_(text);
    Cited cited;
    cited.counted = reduced.counted;
    cited.key = std::move(reduced.key);
    cited.spelling_text = std::move(reduced.spelling);
    return cited_.emplace(text, std::move(cited)).first->second;
  }

  // Finds or makes the tally of the text's key, and its spelling there (a
  // key has few spellings: they differ by case and accents only).
  void place(Cited& cited) {
    auto [number, added] = numbers_.try_emplace(cited.key, tallies_.size());
    if (added) {
      keys_.push_back(cited.key);
      tallies_.emplace_back();
    }
    cited.tally = number->second;
    auto& spellings = tallies_[cited.tally].spellings;
    for (cited.spelling = 0; cited.spelling < spellings.size(); ++cited.spelling) {
      if (spellings[cited.spelling].first == cited.spelling_text) return;
    }
    spellings.emplace_back(cited.spelling_text, 0);
  }

  std::function<Reduced(std::string_view)> reduce_;
  std::unordered_map<std::string_view, Cited> cited_;
  std::unordered_map<std::string, std::size_t> numbers_;  // by key
  std::vector<std::string> keys_;                         // by number
  std::vector<Tally> tallies_;                            // by number
};

}  // namespace

std::string family_key(std::string_view last_name) { return strip_marks(case_fold(trim(last_name))); }

bool is_all_capitals(std::string_view text) {
  bool upper = false;
  std::size_t position = 0;
  while (position < text.size()) {
    switch (u_charType(static_cast<UChar32>(next_code_point(text, position)))) {
      case U_UPPERCASE_LETTER:
        upper = true;
        break;
      case U_LOWERCASE_LETTER:
      case U_TITLECASE_LETTER:
        return false;
      default:
        break;
    }
  }
  return upper;
}

namespace {

// The number in `graph` of each person of `persons` (NO_PERSON for one it
// does not know), by position, looked up on a few threads: a large tree's
// lookups miss the caches, and the walks below read each number twice.
std::vector<PersonIndex> graph_numbers(PersonRange persons, const FamilyGraph& graph) {
  constexpr std::size_t SMALLEST_SHARE = 100000;
  constexpr std::size_t MOST_THREADS = 4;
  std::vector<PersonIndex> numbers(persons.size(), NO_PERSON);
  const std::size_t threads = std::clamp<std::size_t>(persons.size() / SMALLEST_SHARE, 1, MOST_THREADS);
  const std::size_t share = (persons.size() + threads - 1) / threads;
  auto look_up = [&](std::size_t first, std::size_t last) {
    for (std::size_t at = first; at < last; ++at) numbers[at] = graph.index_of(persons[at].identifier());
  };
  std::vector<std::future<void>> others;
  for (std::size_t thread = 1; thread < threads; ++thread) {
    others.push_back(
        std::async(std::launch::async, look_up, thread * share, std::min(persons.size(), (thread + 1) * share)));
  }
  look_up(0, std::min(persons.size(), share));
  for (auto& other : others) other.get();
  return numbers;
}

bool has_parent_link(const FamilyGraph& graph, PersonIndex person) {
  bool found = false;
  graph.for_each_parent_link(person, [&found](PersonIndex, ParentLinkKind) { found = true; });
  return found;
}

// The events of each person the graph knows, by its number: one lookup per
// person with events instead of one per person.
std::vector<const std::vector<PersonEvent>*> events_by_number(
    const InsertionOrderedMap<std::vector<PersonEvent>>& events, const FamilyGraph& graph) {
  std::vector<const std::vector<PersonEvent>*> by_number(graph.person_count(), nullptr);
  for (const auto& [identifier, own] : events) {
    if (const PersonIndex number = graph.index_of(identifier); number != NO_PERSON) by_number[number] = &own;
  }
  return by_number;
}

}  // namespace

TreeOverview compute_overview(PersonRange persons, const FamilyGraph& graph,
                              const InsertionOrderedMap<std::vector<PersonEvent>>& events, int limit) {
  const auto numbers = graph_numbers(persons, graph);
  // Union start places come after every other place, each union once under
  // the first of its partners met. The graph's own records are walked in
  // place (copying every person's unions costs more than the citations on a
  // large tree), on a thread of their own while the persons are counted.
  auto union_places = std::async(std::launch::async, [&numbers, &graph] {
    std::vector<const std::optional<std::string>*> places;
    std::unordered_set<std::string_view> seen_unions;
    for (const PersonIndex node : numbers) {
      if (node == NO_PERSON) continue;
      graph.for_each_union(node, [&](const Union& union_) {
        if (seen_unions.insert(union_.identifier()).second) places.push_back(&union_.start().place());
      });
    }
    return places;
  });
  const auto events_at = events_by_number(events, graph);

  TreeOverview overview;
  Citations names([](std::string_view last_name) {
    const std::string_view spelling = trim(last_name);
    if (spelling.empty() || spelling == UNKNOWN_NAME) return Reduced{};
    return Reduced{true, family_key(last_name), std::string(spelling)};
  });
  Citations places([](std::string_view text) {
    auto key = places::place_key(text);
    if (key.empty()) return Reduced{};
    return Reduced{true, std::move(key), places::clean_place_text(text)};
  });
  auto cite_place = [&places](const std::optional<std::string>& text) {
    if (text && !text->empty()) places.cite(*text);
  };
  auto count_year = [&overview](const LifeEvent& event) {
    if (!event.date()) return;
    int year = event.date()->year();
    overview.first_year = std::min(overview.first_year.value_or(year), year);
    overview.last_year = std::max(overview.last_year.value_or(year), year);
  };

  for (std::size_t position = 0; position < persons.size(); ++position) {
    const Person& person = persons[position];
    const PersonIndex node = numbers[position];
    names.cite(person.last_name());
    count_year(person.birth());
    count_year(person.death());
    cite_place(person.birth().place());
    cite_place(person.death().place());
    const auto* own_events = node == NO_PERSON ? events.find(person.identifier()) : events_at[node];
    if (own_events) {
      for (const auto& event : *own_events) cite_place(event.place());
    }

    if (person.vital_status() == VitalStatus::LIVING) ++overview.living_count;
    if (person.birth().date()) ++overview.with_birth_date;
    const auto& birth_place = person.birth().place();
    if (birth_place && !birth_place->empty() && places.counts(*birth_place)) ++overview.with_birth_place;
    // Only filiation links stand in parent_links: care makes no parent.
    if (node != NO_PERSON && has_parent_link(graph, node)) ++overview.with_parents;
  }
  for (const auto* place : union_places.get()) cite_place(*place);

  overview.person_count = static_cast<std::int64_t>(persons.size());
  overview.family_count = static_cast<std::int64_t>(names.size());
  overview.family_names = most_common(names.take(), limit);
  const auto place_tallies = places.take();
  overview.places = most_common(place_tallies, limit);
  overview.place_count = static_cast<std::int64_t>(place_tallies.size());
  for (const auto& entry : place_tallies) overview.place_keys.insert(entry.first);
  return overview;
}

}  // namespace arborel::domain::dashboard
