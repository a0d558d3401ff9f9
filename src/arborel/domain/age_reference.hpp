// The event at which an age was stated: the person's own death, the start of
// one of their unions, or one of their events. Stored, sent and received as
// the text "death", "union:<identifier>" or "event:<identifier>"; read from
// that text once where it enters and written back once where it leaves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace arborel::domain {

// The text forms of a reference, as the API describes them.
inline constexpr std::string_view AGE_REFERENCE_PATTERN_TEXT = "^(death|union:[0-9a-f]{32}|event:[0-9a-f]{32})$";

enum class AgeReferenceKind : unsigned char { DEATH, UNION, EVENT };

// A plain value; equal when both fields are equal; hashable. Safe to share
// between threads. `identifier` is empty for DEATH and names the union or
// the event otherwise.
struct AgeReference {
  AgeReferenceKind kind = AgeReferenceKind::DEATH;
  std::string identifier;

  static AgeReference death() { return {}; }
  static AgeReference of_union(std::string identifier) { return {AgeReferenceKind::UNION, std::move(identifier)}; }
  static AgeReference of_event(std::string identifier) { return {AgeReferenceKind::EVENT, std::move(identifier)}; }

  // The reference a text names, or nothing when the text is not exactly
  // "death", "union:<identifier>" or "event:<identifier>" with an identifier
  // of 32 lower-case hexadecimal digits. Never throws.
  static std::optional<AgeReference> parse(std::string_view text);

  // True when the kind and the identifier agree: an identifier for a union
  // or an event, none for a death.
  bool valid() const;

  // The text `parse` reads back to this reference.
  std::string text() const;

  friend bool operator==(const AgeReference&, const AgeReference&) = default;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::AgeReference> {
  std::size_t operator()(const arborel::domain::AgeReference& reference) const noexcept;
};
