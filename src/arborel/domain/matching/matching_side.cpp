/*
 * Prepares the persons of one side of a matching run so that pairs can be compared by small
 * numbers instead of texts. The constructor normalises the names and birth places, gives equal
 * results equal numbers, and records at which position each graph person takes part. The accessors
 * read those tables, while relatives are worked out from the graph on first request and kept in
 * relatives_. Numbers and positions have meaning inside one side alone.
 */
#include "arborel/domain/matching/matching_side.hpp"

#include <algorithm>

#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/name_similarity.hpp"

namespace arborel::domain::matching::detail {

YearView year_view(const LifeEvent& event) {
  const auto& date = event.date();
  if (!date) return {};
  return {static_cast<std::int16_t>(date->year()), true, is_vague(date->qualifier())};
}

namespace {

// Numbers equal texts; raw texts already met are not normalised again (a tree
// repeats its names many times).
class Interner {
 public:
  // `raw` must outlive the interner.
  template <typename Make>
  std::uint32_t number(std::string_view raw, Make&& make) {
    if (auto found = by_raw_.find(raw); found != by_raw_.end()) return found->second;
    std::string normal = make(raw);
    // The next free number is the count of texts so far, so numbers index normals_: "ELISE" and
    // then "Élise" both become "elise" and share 0. The map copies `normal`, which leaves it whole
    // to be moved below.
    auto [position, inserted] = by_normal_.try_emplace(normal, static_cast<std::uint32_t>(normals_.size()));
    if (inserted) normals_.push_back(std::move(normal));
    by_raw_.emplace(raw, position->second);
    return position->second;
  }
  std::vector<std::string>& normals() { return normals_; }

 private:
  std::unordered_map<std::string_view, std::uint32_t> by_raw_;
  std::unordered_map<std::string, std::uint32_t> by_normal_;
  std::vector<std::string> normals_;
};

}  // namespace

// Counts on single spaces with none at the ends, as normalize gives them; a doubled space would
// yield an empty word. "anne marie" is cut at 0 to 4 and 5 to 10, and start 11 ends the loop.
std::vector<std::string> words_of(const std::string& normal) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < normal.size()) {
    std::size_t end = normal.find(' ', start);
    if (end == std::string::npos) end = normal.size();
    words.emplace_back(normal.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

namespace {

std::vector<const Person*> addresses(PersonRange persons) {
  std::vector<const Person*> result;
  result.reserve(persons.size());
  for (const auto& person : persons) result.push_back(&person);
  return result;
}

}  // namespace

Side::Side(PersonRange persons, const FamilyGraph& graph) : Side(addresses(persons), graph) {}

Side::Side(const std::vector<const Person*>& persons, const FamilyGraph& graph) : graph_(graph) {
  entries_.reserve(persons.size());
  facts_.reserve(persons.size());
  positions_.reserve(persons.size());
  Interner last_names;
  Interner first_names;
  Interner places;
  for (const Person* held : persons) {
    const Person& person = *held;
    // Spaces go before numbering, so "Le Roy" and "Leroy" share one number.
    std::uint32_t last = last_names.number(person.last_name(), [](std::string_view raw) {
      std::string normal = normalize(raw);
      std::erase(normal, ' ');
      return normal;
    });
    std::uint32_t first = first_names.number(person.first_name(), [](std::string_view raw) { return normalize(raw); });
    std::uint32_t place = NO_PLACE;
    // A text such as ", France" is not empty but has nothing before its comma: it gets the number
    // of "", not NO_PLACE, and birth_place_key then points to an empty string.
    if (const auto& text = person.birth().place(); text && !text->empty()) {
      place = places.number(*text, [](std::string_view raw) { return normalize(raw.substr(0, raw.find(','))); });
    }
    Entry entry{&person, last, first, place};
    Facts facts{person.gender(), year_view(person.birth()), year_view(person.death())};
    if (auto found = positions_.find(person.identifier()); found != positions_.end()) {
      entries_[found->second] = entry;
      facts_[found->second] = facts;
      // The key must view the identifier of the person now held there.
      std::size_t position = found->second;
      // emplace would leave an equal key untouched, still viewing the replaced person's
      // identifier, so the old key goes first. `position` was copied out because erase invalidates
      // `found`.
      positions_.erase(found);
      positions_.emplace(person.identifier(), position);
    } else {
      positions_.emplace(person.identifier(), entries_.size());
      entries_.push_back(entry);
      facts_.push_back(facts);
    }
  }
  last_names_ = std::move(last_names.normals());
  places_ = std::move(places.normals());
  std::unordered_map<std::string_view, std::uint32_t> word_numbers;  // views of first_names_, never moved
  first_names_.reserve(first_names.normals().size());
  for (const auto& normal : first_names.normals()) {
    first_names_.push_back(words_of(normal));
    const auto& words = first_names_.back();
    // size() is read before the insertion, so a new word gets the next number and a known one
    // keeps its own: "anne marie", "jean" and "anne" give 0, 1, 0.
    first_words_.push_back(
        words.empty()
            ? NO_WORD
            : word_numbers.try_emplace(words.front(), static_cast<std::uint32_t>(word_numbers.size())).first->second);
  }
  // Sized once duplicates are merged; relatives() fills these slots by position and hands out
  // references to them, so the vector must not grow later.
  relatives_.resize(entries_.size());
  constexpr std::size_t FEW = 16;  // a side this many times smaller than the graph is kept in a map
  // With 10000 persons in the graph, a side of 600 takes the map (9600 < 10000) and one of 700 the
  // full table (11200).
  const bool few = entries_.size() * FEW < graph_.person_count();
  if (!few) side_positions_.assign(graph_.person_count(), ABSENT);
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    // A person unknown to the graph still takes part and can be found, but has no relatives and is
    // nobody's relative.
    if (PersonIndex person = graph_.index_of(identifier(position)); person != NO_PERSON) {
      if (few) {
        few_positions_.insert_or_assign(person, position);
      } else {
        side_positions_[person] = position;
      }
    }
  }
}

std::size_t Side::side_position(PersonIndex person) const {
  if (!side_positions_.empty()) return side_positions_[person];
  auto found = few_positions_.find(person);
  return found == few_positions_.end() ? ABSENT : found->second;
}

std::optional<std::size_t> Side::find(std::string_view identifier) const {
  auto found = positions_.find(identifier);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

Side::Relatives Side::relatives_of(std::string_view identifier) const {
  Relatives result;
  PersonIndex person = graph_.index_of(identifier);
  if (person == NO_PERSON) return result;
  auto keep = [&](PersonIndex relative, std::vector<std::size_t>& into) {
    if (std::size_t position = side_position(relative); position != ABSENT) into.push_back(position);
  };
  for (PersonIndex parent : graph_.parent_indices(person)) keep(parent, result.parents);
  for (PersonIndex child : graph_.child_indices(person)) keep(child, result.children);
  graph_.for_each_union(person, [&](const Union& union_) {
    PersonIndex partner = graph_.index_of(union_.other_partner(identifier));
    if (partner != NO_PERSON) keep(partner, result.partners);
  });
  return result;
}

const Side::Relatives& Side::relatives(std::size_t index) const {
  auto& held = relatives_[index];
  // Writes to a mutable member from a const method: the first call for a position does the graph
  // lookups, later ones return the kept lists.
  if (!held) held = relatives_of(identifier(index));
  return *held;
}

std::vector<std::string> Side::identifiers(const std::vector<std::size_t>& positions) const {
  std::vector<std::string> result;
  result.reserve(positions.size());
  for (std::size_t position : positions) result.push_back(identifier(position));
  return result;
}

std::vector<std::string> Side::parents_of(std::string_view identifier) const {
  return identifiers(relatives_of(identifier).parents);
}

std::vector<std::string> Side::children_of(std::string_view identifier) const {
  return identifiers(relatives_of(identifier).children);
}

std::vector<std::string> Side::partners_of(std::string_view identifier) const {
  return identifiers(relatives_of(identifier).partners);
}

NameKey Side::name_key(std::size_t index) const {
  const auto& words = first(index);
  // Both parts are views into first_names_ and last_names_, so a key must not outlive the side.
  return {words.empty() ? std::string_view() : std::string_view(words.front()), last(index)};
}

}  // namespace arborel::domain::matching::detail
