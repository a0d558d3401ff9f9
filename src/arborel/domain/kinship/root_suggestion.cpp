#include "arborel/domain/kinship/root_suggestion.hpp"

#include <tuple>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::kinship {

std::optional<RootSuggestion> suggest_root(PersonRange persons, const FamilyGraph& graph) {
  const Person* best = nullptr;
  std::tuple<long long, long long, long long> best_key;
  // One walk per person of the tree: its visited set and queue are kept
  // from one walk to the next.
  PersonMarks seen;
  std::vector<PersonIndex> ancestors;
  for (std::size_t position = 0; position < persons.size(); ++position) {
    const Person& person = persons[position];
    // A person the graph does not hold has no ancestor.
    const PersonIndex index = graph.index_of(person.identifier());
    if (index == NO_PERSON) continue;
    graph.ancestor_indices(index, true, seen, ancestors);
    // The walk holds the person as well.
    auto count = static_cast<long long>(ancestors.size()) - 1;
    if (count <= 0) continue;
    const auto& date = person.birth().date();
    std::tuple<long long, long long, long long> key{count, date ? date->year() : -1, -static_cast<long long>(position)};
    if (best == nullptr || key > best_key) {
      best = &person;
      best_key = key;
    }
  }
  if (best == nullptr) return std::nullopt;
  return RootSuggestion{*best, static_cast<int>(std::get<0>(best_key))};
}

}  // namespace arborel::domain::kinship
