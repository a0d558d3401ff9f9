/*
 * Builds the stored key, the display name and the hash of anomalies.
 */
#include "arborel/domain/anomalies/anomaly.hpp"

#include "arborel/base/hashing.hpp"
#include "arborel/base/text.hpp"

namespace arborel::domain::anomalies {

std::string Anomaly::key() const {
  std::string text;
  write_key(text);
  return text;
}

void Anomaly::write_key(std::string& text) const {
  // Assigning drops the previous key, so a reused buffer needs no clearing; code "future_date"
  // with person p gives "future_date:p".
  text.assign(code);
  for (const auto& identifier : persons) {
    text += ':';
    text += identifier;
  }
}

std::string name_of(const Person& person) {
  std::string name;
  name.reserve(person.first_name().size() + 1 + person.last_name().size());
  name.append(person.first_name()).append(" ").append(person.last_name());
  // With one name empty, trimming also removes the space put between them.
  return std::string(trim(name));
}

}  // namespace arborel::domain::anomalies

std::size_t std::hash<arborel::domain::anomalies::Anomaly>::operator()(
    const arborel::domain::anomalies::Anomaly& anomaly) const noexcept {
  std::size_t seed = 0;
  // The hash covers the same four fields that equality compares, so equal anomalies hash alike.
  arborel::hash_combine(seed, anomaly.code);
  arborel::hash_combine(seed, anomaly.severity);
  arborel::hash_combine(seed, anomaly.message);
  for (const auto& identifier : anomaly.persons) arborel::hash_combine(seed, identifier);
  return seed;
}
