// The rows and years of one state, computed outside the repository's lock.
#include "arborel/storage/chronology_values.hpp"

#include <string>
#include <utility>
#include <vector>

namespace arborel::storage {

void complete_chronology(ChronologyValues& values) {
  const auto persons = values.persons->persons();
  if (!values.rows) {
    std::vector<std::string> identifiers;
    identifiers.reserve(persons.size());
    for (const auto& person : persons) identifiers.push_back(person.identifier());
    values.rows = std::make_shared<const domain::chronology::GenerationRows>(
        domain::chronology::compute_generations(*values.graph, std::move(identifiers)));
  }
  if (!values.years) {
    values.years = std::make_shared<const domain::chronology::BirthYears>(
        domain::chronology::compute_birth_years(persons, *values.graph, *values.rows, values.year));
  }
}

}  // namespace arborel::storage
