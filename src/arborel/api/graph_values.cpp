#include "arborel/api/graph_values.hpp"

#include <vector>

namespace arborel::api {

namespace {

const domain::chronology::BirthYear* entry_of(const domain::chronology::BirthYears& years,
                                              std::string_view identifier) {
  auto found = years.find(identifier);
  return found == years.end() ? nullptr : &found->second;
}

}  // namespace

std::shared_ptr<const domain::chronology::GenerationRows> whole_graph_generations(
    storage::FamilyRepository& repository) {
  return repository.cached("generations", [&repository] {
    auto persons = repository.shared_persons();
    auto graph = repository.shared_graph();
    std::vector<std::string> identifiers;
    identifiers.reserve(persons->size());
    for (const auto& person : *persons) identifiers.push_back(person.identifier());
    return domain::chronology::compute_generations(*graph, std::move(identifiers));
  });
}

std::shared_ptr<const domain::chronology::BirthYears> whole_graph_years(storage::FamilyRepository& repository) {
  return repository.cached("birth_years", [&repository] {
    // Nested cache reads share the snapshot of the outermost one, so the
    // persons, the graph and the rows all stem from one database state.
    auto persons = repository.shared_persons();
    auto graph = repository.shared_graph();
    auto generations = whole_graph_generations(repository);
    return domain::chronology::compute_birth_years(*persons, *graph, *generations);
  });
}

std::optional<int> year_of(const domain::chronology::BirthYears& years, std::string_view identifier) {
  if (const auto* entry = entry_of(years, identifier)) return entry->year;
  return std::nullopt;
}

bool is_estimated(const domain::chronology::BirthYears& years, std::string_view identifier) {
  const auto* entry = entry_of(years, identifier);
  return entry != nullptr && entry->estimated;
}

}  // namespace arborel::api
