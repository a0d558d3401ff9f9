/*
 * Builds a list from a single part and compares lists by their anomalies, not their parts.
 */
#include "arborel/domain/anomalies/anomaly_list.hpp"

#include <algorithm>

namespace arborel::domain::anomalies {

AnomalyList::AnomalyList(std::vector<Anomaly> anomalies) {
  auto part = std::make_shared<const std::vector<Anomaly>>(std::move(anomalies));
  order_.reserve(part->size());
  // Moving the shared pointer below leaves the vector in place, so these addresses stay good.
  for (const auto& anomaly : *part) order_.push_back(&anomaly);
  parts_.push_back(std::move(part));
}

bool operator==(const AnomalyList& left, const AnomalyList& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace arborel::domain::anomalies
