/*
 * Builds a life event from its raw fields, then lets it be read back, ordered and hashed. Every
 * check and all trimming run in the constructor, and nothing here changes an event afterwards. An
 * edit therefore goes through fields() and a new construction, which repeats the checks.
 */
#include "arborel/domain/person_event.hpp"

#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"
#include "arborel/base/text.hpp"

namespace arborel::domain {

namespace {

// Gives " Paris " as "Paris", while absent text and text of white space only both give nullopt.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

PersonEvent::PersonEvent(Fields fields)
    : person_identifier_(std::move(fields.person_identifier)),
      kind_(fields.kind),
      identifier_(std::move(fields.identifier)),
      date_(std::move(fields.date)),
      end_date_(std::move(fields.end_date)),
      provenance_(fields.provenance),
      source_(std::move(fields.source)),
      gedcom_extra_(std::move(fields.gedcom_extra)) {
  check_identifier(identifier_);
  check_identifier(person_identifier_);
  // The initializer list leaves these three members empty and `fields` still holds their texts, so
  // they are filled only once both identifiers have passed.
  title_ = trimmed_or_absent(fields.title);
  place_ = trimmed_or_absent(fields.place);
  description_ = trimmed_or_absent(fields.description);
  if (end_date_ && !date_) throw DomainError("Une période doit avoir une date de début.");
  // Partial dates may not settle which comes first, so only a certain contradiction is refused.
  if (date_ && end_date_ && is_certainly_before(*end_date_, *date_)) {
    throw DomainError("La fin de l'événement ne peut pas précéder son début.");
  }
}

// The identifier is copied too, so a caller wanting a separate event must replace it.
PersonEvent::Fields PersonEvent::fields() const {
  return {.person_identifier = person_identifier_,
          .kind = kind_,
          .identifier = identifier_,
          .title = title_,
          .date = date_,
          .end_date = end_date_,
          .place = place_,
          .description = description_,
          .provenance = provenance_,
          .source = source_,
          .gedcom_extra = gedcom_extra_};
}

DayTriple PersonEvent::sort_key() const {
  if (date_) return date_->sort_key();
  return {10000, 0, 0};
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::PersonEvent>::operator()(
    const arborel::domain::PersonEvent& event) const noexcept {
  // Covers the same eleven fields as the defaulted equality. A new field joins equality by itself
  // but must be added here by hand.
  std::size_t seed = 0;
  arborel::hash_combine(seed, event.person_identifier());
  arborel::hash_combine(seed, event.kind());
  arborel::hash_combine(seed, event.identifier());
  arborel::hash_combine(seed, event.title());
  arborel::hash_combine(seed, event.date());
  arborel::hash_combine(seed, event.end_date());
  arborel::hash_combine(seed, event.place());
  arborel::hash_combine(seed, event.description());
  arborel::hash_combine(seed, event.provenance());
  arborel::hash_combine(seed, event.source());
  arborel::hash_combine(seed, event.gedcom_extra());
  return seed;
}
