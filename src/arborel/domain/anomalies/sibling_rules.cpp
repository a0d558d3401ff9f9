/*
 * Sorts one mother's children by birth and warns about neighbours whose births are too far apart
 * for twins yet closer than MINIMUM_SIBLING_DAYS.
 */
#include "arborel/domain/anomalies/sibling_rules.hpp"

#include <algorithm>
#include <string>

#include "arborel/domain/anomalies/anomaly_dates.hpp"

namespace arborel::domain::anomalies {

std::vector<Anomaly> sibling_anomalies(const Person& mother, const std::vector<const Person*>& children) {
  std::vector<const Person*> dated;
  for (const Person* child : children) {
    const auto& birth = child->birth().date();
    // Children without a day of birth leave before the sort, so the two on either side of one
    // become neighbours and are compared.
    if (birth && birth->day()) dated.push_back(child);
  }
  std::stable_sort(dated.begin(), dated.end(), [](const Person* left, const Person* right) {
    return left->birth().date()->sort_key() < right->birth().date()->sort_key();
  });
  std::vector<Anomaly> found;
  // Starting at 1 leaves nothing to do for zero or one child; three children give two comparisons.
  for (std::size_t index = 1; index < dated.size(); ++index) {
    const Person& earlier = *dated[index - 1];
    const Person& later = *dated[index];
    auto days = days_between(*earlier.birth().date(), *later.birth().date());
    // Both bounds are accepted: a gap of exactly TWIN_DAYS or exactly MINIMUM_SIBLING_DAYS gives
    // no warning.
    if (!days || *days <= TWIN_DAYS || *days >= MINIMUM_SIBLING_DAYS) continue;
    found.push_back(Anomaly{"siblings_too_close",
                            Severity::WARNING,
                            name_of(earlier) + " et " + name_of(later) + ", enfants de " + name_of(mother) +
                                ", sont nés à " + std::to_string(*days) + " jours d'écart.",
                            {later.identifier(), earlier.identifier(), mother.identifier()}});
  }
  return found;
}

}  // namespace arborel::domain::anomalies
