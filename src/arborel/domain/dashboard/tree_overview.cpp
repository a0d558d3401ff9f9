#include "arborel/domain/dashboard/tree_overview.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arborel/base/text.hpp"
#include "arborel/domain/places/place.hpp"

namespace arborel::domain::dashboard {

namespace {

// How often each spelling of one key was met, in the order first met. A key
// has few spellings (they differ by case and accents only), so a list
// searched from the start is enough.
struct Tally {
  std::int64_t count = 0;
  std::vector<std::pair<std::string, std::int64_t>> spellings{};

  void add(std::string_view spelling) {
    ++count;
    for (auto& [text, times] : spellings) {
      if (text == spelling) {
        ++times;
        return;
      }
    }
    spellings.emplace_back(std::string(spelling), 1);
  }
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

class PlaceCitations {
 public:
  // Counts `text` under its key; nothing for an absent text or one without
  // a key.
  void cite(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    const PlaceText& reduced = reduce(*text);
    if (!reduced.key.empty()) tallies_[reduced.key].add(reduced.cleaned);
  }

  bool has_key(const std::optional<std::string>& text) { return text && !text->empty() && !reduce(*text).key.empty(); }

  const Tallies& tallies() const { return tallies_; }

 private:
  const PlaceText& reduce(const std::string& text) {
    auto found = reduced_.find(text);
    if (found == reduced_.end())
      found = reduced_.emplace(text, PlaceText{places::place_key(text), places::clean_place_text(text)}).first;
    return found->second;
  }

  std::unordered_map<std::string, PlaceText> reduced_;
  Tallies tallies_;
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

TreeOverview compute_overview(const std::vector<Person>& persons, const FamilyGraph& graph,
                              const InsertionOrderedMap<std::vector<PersonEvent>>& events, int limit) {
  TreeOverview overview;
  Tallies names;
  std::unordered_map<std::string, std::string> name_keys;
  PlaceCitations places;

  auto count_year = [&overview](const LifeEvent& event) {
    if (!event.date()) return;
    int year = event.date()->year();
    overview.first_year = std::min(overview.first_year.value_or(year), year);
    overview.last_year = std::max(overview.last_year.value_or(year), year);
  };

  for (const auto& person : persons) {
    std::string_view spelling = trim(person.last_name());
    if (!spelling.empty() && spelling != UNKNOWN_NAME) {
      auto key = name_keys.find(person.last_name());
      if (key == name_keys.end()) key = name_keys.emplace(person.last_name(), family_key(person.last_name())).first;
      names[key->second].add(spelling);
    }
    count_year(person.birth());
    count_year(person.death());
    places.cite(person.birth().place());
    places.cite(person.death().place());
    if (const auto* own_events = events.find(person.identifier())) {
      for (const auto& event : *own_events) places.cite(event.place());
    }

    if (person.vital_status() == VitalStatus::LIVING) ++overview.living_count;
    if (person.birth().date()) ++overview.with_birth_date;
    if (places.has_key(person.birth().place())) ++overview.with_birth_place;
    // Only filiation links stand in parent_links: care makes no parent.
    if (graph.parent_links.contains(person.identifier())) ++overview.with_parents;
  }

  // Union start places come after every other place, each union once under
  // the first of its partners met.
  // The graph's own records are walked in place: copying every person's
  // unions costs more than the citations on a large tree.
  std::unordered_set<std::string_view> seen_unions;
  for (const auto& person : persons) {
    const PersonIndex node = graph.index_of(person.identifier());
    if (node == NO_PERSON) continue;
    graph.for_each_union(node, [&](const Union& union_) {
      if (seen_unions.insert(union_.identifier()).second) places.cite(union_.start().place());
    });
  }

  overview.person_count = static_cast<std::int64_t>(persons.size());
  overview.family_count = static_cast<std::int64_t>(names.size());
  overview.family_names = most_common(names, limit);
  overview.places = most_common(places.tallies(), limit);
  overview.place_count = static_cast<std::int64_t>(places.tallies().size());
  for (const auto& entry : places.tallies()) overview.place_keys.insert(entry.first);
  return overview;
}

}  // namespace arborel::domain::dashboard
