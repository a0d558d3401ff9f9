/*
 * Builds a document by moving a bundle of fields into its members, and hashes those same eight
 * members.
 */
#include "arborel/domain/document.hpp"

#include <utility>

#include "arborel/base/hashing.hpp"

namespace arborel::domain {

// `fields` is the constructor's own copy, so moving out of it leaves a caller's named bundle
// intact.
Document::Document(Fields fields)
    : identifier_(std::move(fields.identifier)),
      person_identifier_(std::move(fields.person_identifier)),
      title_(std::move(fields.title)),
      file_name_(std::move(fields.file_name)),
      media_type_(std::move(fields.media_type)),
      description_(std::move(fields.description)),
      source_url_(std::move(fields.source_url)),
      provenance_(fields.provenance) {}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::Document>::operator()(const arborel::domain::Document& document) const noexcept {
  // Every field here also takes part in operator==, so equal documents hash alike; hashing
  // something equality ignores would break unordered lookups.
  std::size_t seed = 0;
  arborel::hash_combine(seed, document.identifier());
  arborel::hash_combine(seed, document.person_identifier());
  arborel::hash_combine(seed, document.title());
  arborel::hash_combine(seed, document.file_name());
  arborel::hash_combine(seed, document.media_type());
  arborel::hash_combine(seed, document.description());
  arborel::hash_combine(seed, document.source_url());
  arborel::hash_combine(seed, document.provenance());
  return seed;
}
