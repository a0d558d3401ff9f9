/*
 * Turns the stored text of an age reference into its kind and identifier, and back, and hashes the
 * pair. One table of prefixes serves both directions, so the text written for a valid reference
 * parses back to an equal one.
 */
#include "arborel/domain/age_reference.hpp"

#include <array>

#include "arborel/base/hashing.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::domain {

namespace {

constexpr std::string_view DEATH_TEXT = "death";

// The prefix of each kind that names a record, as stored.
constexpr std::array<std::pair<AgeReferenceKind, std::string_view>, 2> PREFIXES{{
    {AgeReferenceKind::UNION, "union:"},
    {AgeReferenceKind::EVENT, "event:"},
}};

std::string_view prefix_of(AgeReferenceKind kind) {
  for (const auto& [named, prefix] : PREFIXES) {
    if (named == kind) return prefix;
  }
  // Reached for DEATH, which has no row in the table; text() answers that kind before it asks for
  // a prefix.
  return {};
}

}  // namespace

std::optional<AgeReference> AgeReference::parse(std::string_view text) {
  if (text == DEATH_TEXT) return death();
  for (const auto& [kind, prefix] : PREFIXES) {
    // The whole rest of the text must be the identifier, so a bare "union:" or trailing characters
    // match no row and end as nullopt.
    if (text.starts_with(prefix) && is_identifier(text.substr(prefix.size()))) {
      return AgeReference{kind, std::string(text.substr(prefix.size()))};
    }
  }
  return std::nullopt;
}

bool AgeReference::valid() const {
  return kind == AgeReferenceKind::DEATH ? identifier.empty() : is_identifier(identifier);
}

std::string AgeReference::text() const {
  if (kind == AgeReferenceKind::DEATH) return std::string(DEATH_TEXT);
  std::string text(prefix_of(kind));
  text += identifier;
  return text;
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::AgeReference>::operator()(
    const arborel::domain::AgeReference& reference) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, static_cast<int>(reference.kind));
  arborel::hash_combine(seed, reference.identifier);
  return seed;
}
