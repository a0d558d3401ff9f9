/*
 * Looks up birth years and generation rows for views of a profile and refuses profiles too large
 * for a whole-tree answer. The two whole-graph functions hand out the repository's shared values,
 * and year_of and is_estimated then read a birth-year map through one common lookup, so both treat
 * a person without an entry alike.
 */
#include "arborel/api/graph_values.hpp"

#include <string>
#include <vector>

#include "arborel/base/errors.hpp"

namespace arborel::api {

namespace {

const domain::chronology::BirthYear* entry_of(const domain::chronology::BirthYears& years,
                                              std::string_view identifier) {
  // Null stands for a missing entry. The pointer leads into the map, so it is good only while the
  // caller holds that map.
  auto found = years.find(identifier);
  return found == years.end() ? nullptr : &found->second;
}

// 1234567 as "1 234 567", as French writes counts.
std::string grouped(std::int64_t count) {
  std::string digits = std::to_string(count);
  std::string result;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // A space goes in where the digits left are a multiple of three: 1234567 gets one before 2
    // (six left) and before 5 (three left). The test on at keeps 123456 from starting with a
    // space.
    if (at != 0 && (digits.size() - at) % 3 == 0) result += ' ';
    result += digits[at];
  }
  return result;
}

}  // namespace

void refuse_too_large_tree(storage::FamilyRepository& repository, std::string_view view) {
  auto persons = repository.count_rows("persons");
  // The bound itself is accepted: 250000 persons pass, 250001 are refused.
  if (persons <= MAXIMUM_WHOLE_TREE_PERSONS) return;
  throw DomainError("Cet arbre compte " + grouped(persons) + " personnes : la vue " + std::string(view) +
                    " n'est proposée que jusqu'à " + grouped(MAXIMUM_WHOLE_TREE_PERSONS) +
                    " personnes. Ouvrez la vue en arbre autour d'une personne.");
}

std::shared_ptr<const domain::chronology::GenerationRows> whole_graph_generations(
    storage::FamilyRepository& repository) {
  return repository.shared_generations();
}

std::shared_ptr<const domain::chronology::BirthYears> whole_graph_years(storage::FamilyRepository& repository) {
  return repository.shared_birth_years();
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
