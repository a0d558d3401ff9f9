/*
 * Builds, tests for emptiness and hashes the record of a life event.
 */
#include "arborel/domain/life_event.hpp"

#include <utility>

#include "arborel/base/hashing.hpp"

namespace arborel::domain {

LifeEvent::LifeEvent(Fields fields)
    : date_(std::move(fields.date)), place_(std::move(fields.place)), source_(std::move(fields.source)) {}

bool LifeEvent::is_empty() const { return !date_ && (!place_ || place_->empty()) && (!source_ || source_->empty()); }

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::LifeEvent>::operator()(const arborel::domain::LifeEvent& event) const noexcept {
  // Combines the same three fields that equality compares, so equal events hash alike; a field
  // added to the class belongs here too.
  std::size_t seed = 0;
  arborel::hash_combine(seed, event.date());
  arborel::hash_combine(seed, event.place());
  arborel::hash_combine(seed, event.source());
  return seed;
}
