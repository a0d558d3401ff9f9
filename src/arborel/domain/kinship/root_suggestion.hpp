// The person suggested as the root of a tree that has none: the one with the
// most known ancestors, the youngest on a tie.
#pragma once

#include <optional>
#include <vector>

#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain {
class FamilyGraph;
}

namespace arborel::domain::kinship {

// A suggested root person and the number of their known ancestors (1 or more).
struct RootSuggestion {
  Person person;
  int ancestor_count;

  friend bool operator==(const RootSuggestion&, const RootSuggestion&) = default;
};

// Among `persons`, the one with the most ancestors through biological and
// adoptive links (each ancestor once, care links never); on a tie the latest
// birth year (any qualifier; a person without a birth date ranks as born in
// year -1); then the earliest in `persons`. Absent when nobody has an
// ancestor. Reads the graph only; never throws; thread-safe.
std::optional<RootSuggestion> suggest_root(PersonRange persons, const FamilyGraph& graph);

}  // namespace arborel::domain::kinship
