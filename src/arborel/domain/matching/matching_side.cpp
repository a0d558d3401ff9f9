#include "arborel/domain/matching/matching_side.hpp"

#include <algorithm>

#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/name_similarity.hpp"

namespace arborel::domain::matching::detail {

namespace {

YearView year_view(const LifeEvent& event) {
  const auto& date = event.date();
  if (!date) return {};
  return {true, date->year(), VAGUE_QUALIFIERS.contains(date->qualifier())};
}

// Numbers equal texts; raw texts already met are not normalised again (a tree
// repeats its names many times).
class Interner {
 public:
  template <typename Make>
  std::uint32_t number(const std::string& raw, Make&& make) {
    if (auto found = by_raw_.find(raw); found != by_raw_.end()) return found->second;
    std::string normal = make(raw);
    auto [position, inserted] = by_normal_.try_emplace(normal, static_cast<std::uint32_t>(normals_.size()));
    if (inserted) normals_.push_back(std::move(normal));
    by_raw_.emplace(raw, position->second);
    return position->second;
  }
  std::vector<std::string>& normals() { return normals_; }

 private:
  std::unordered_map<std::string, std::uint32_t> by_raw_;
  std::unordered_map<std::string, std::uint32_t> by_normal_;
  std::vector<std::string> normals_;
};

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

}  // namespace

Side::Side(const std::vector<Person>& persons, const FamilyGraph& graph) : graph_(graph) {
  entries_.reserve(persons.size());
  positions_.reserve(persons.size());
  Interner last_names;
  Interner first_names;
  Interner places;
  for (const Person& person : persons) {
    std::uint32_t last = last_names.number(person.last_name(), [](const std::string& raw) {
      std::string normal = normalize(raw);
      std::erase(normal, ' ');
      return normal;
    });
    std::uint32_t first =
        first_names.number(person.first_name(), [](const std::string& raw) { return normalize(raw); });
    std::optional<std::string> place_key;
    if (const auto& place = person.birth().place(); place && !place->empty()) {
      std::uint32_t number = places.number(
          *place, [](const std::string& raw) { return normalize(std::string_view(raw).substr(0, raw.find(','))); });
      place_key = places.normals()[number];
    }
    Entry entry{&person, last, first, std::move(place_key), year_view(person.birth()), year_view(person.death())};
    if (auto found = positions_.find(person.identifier()); found != positions_.end()) {
      entries_[found->second] = std::move(entry);
      // The key must view the identifier of the person now held there.
      std::size_t position = found->second;
      positions_.erase(found);
      positions_.emplace(person.identifier(), position);
    } else {
      positions_.emplace(person.identifier(), entries_.size());
      entries_.push_back(std::move(entry));
    }
  }
  last_names_ = std::move(last_names.normals());
  for (const auto& normal : first_names.normals()) first_names_.push_back(words_of(normal));
  relatives_.resize(entries_.size());
}

std::optional<std::size_t> Side::find(std::string_view identifier) const {
  auto found = positions_.find(identifier);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

Side::Relatives Side::relatives_of(std::string_view identifier) const {
  Relatives result;
  for (const auto& parent : graph_.parents_of(identifier)) {
    if (auto position = find(parent)) result.parents.push_back(*position);
  }
  for (const auto& child : graph_.children_of(identifier)) {
    if (auto position = find(child)) result.children.push_back(*position);
  }
  for (const auto& union_ : graph_.unions_of(identifier)) {
    if (auto position = find(union_.other_partner(identifier))) result.partners.push_back(*position);
  }
  return result;
}

const Side::Relatives& Side::relatives(std::size_t index) const {
  auto& held = relatives_[index];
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
  return {words.empty() ? std::string_view() : std::string_view(words.front()), last(index)};
}

}  // namespace arborel::domain::matching::detail
