// The rows and years of one state, computed outside the repository's lock.
#include "arborel/storage/chronology_values.hpp"

#include <string>
#include <utility>
#include <vector>

namespace arborel::storage {

void complete_chronology(ChronologyValues& values) {
  const auto persons = values.persons->persons();
  if (!values.rows && !values.years) {
    // A state's graph has a gender entry for exactly its listed persons.
    auto computed = domain::chronology::compute_chronology(persons, *values.graph, values.year);
    values.rows = std::make_shared<const domain::chronology::GenerationRows>(std::move(computed.rows));
    values.years = std::make_shared<const domain::chronology::BirthYears>(std::move(computed.years));
    return;
  }
  if (!values.rows) {
    // A state's graph has a gender entry for exactly its listed persons.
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
