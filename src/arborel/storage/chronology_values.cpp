// The rows and years of one state, computed outside the repository's lock.
#include "arborel/storage/chronology_values.hpp"

#include <string>
#include <utility>
#include <vector>

namespace arborel::storage {

void complete_chronology(ChronologyValues& values) {
  if (values.complete()) return;
  const auto persons = values.persons->persons();
  if (!values.rows && !values.years) {
    // A state's graph has a gender entry for exactly its listed persons.
    if (auto placed = domain::chronology::place_persons(persons, *values.graph, values.year)) {
      values.placed = std::make_shared<const domain::chronology::Placement>(std::move(*placed));
      return;
    }
  }
  if (!values.rows) {
    values.rows = std::make_shared<const domain::chronology::GenerationRows>(
        domain::chronology::compute_generations(*values.graph, values.graph->persons_with_gender()));
  }
  if (!values.years) {
    values.years = std::make_shared<const domain::chronology::BirthYears>(
        domain::chronology::compute_birth_years(persons, *values.graph, *values.rows, values.year));
  }
}

void complete_generation_count(GenerationCountValues& values) {
  if (!values.count) {
    values.count = domain::chronology::count_generation_rows(*values.graph, values.graph->persons_with_gender());
  }
}

}  // namespace arborel::storage
