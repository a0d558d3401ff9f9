// Generation rows of a tree for the graphical views: parents above their
// children, the partners of a union on one row, each connected family
// starting at row 0.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/base/hashing.hpp"
#include "arborel/domain/chronology/kin_index.hpp"
#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::chronology {

// The most rounds of partner alignment in one layering. Data that cannot
// satisfy both rules (a union with one's own descendant) stops there, with
// every child below its parents.
inline constexpr int MAXIMUM_ALIGNMENT_ROUNDS = 20;

// Hashes identifiers for the maps of this folder, so that they are looked up
// by a view without building a string.
struct IdentifierHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view identifier) const { return quick_text_hash(identifier); }
};

// Row by person identifier; rows grow downwards from 0.
using GenerationRows = std::unordered_map<std::string, int, IdentifierHash, std::equal_to<>>;

// The row of every distinct identifier of `identifiers` (repeats are one
// person), and of no other. Within each connected family (parents, children
// and partners among the given persons; care links are no edges) the top
// row is 0, a child lies at least one row below each of its parents, and
// partners share a row as far as the data allows: a first row is spread from
// the best connected person, children are then pushed below their parents
// and partners aligned on the lower of the two, until nothing moves or
// MAXIMUM_ALIGNMENT_ROUNDS rounds have passed. Links to persons outside the
// set are not followed, and an identifier the graph does not know forms a
// family alone. Ties go to the smaller identifier in byte order. Reads the
// graph only, never throws of its own, and may run on any thread.
GenerationRows compute_generations(const FamilyGraph& graph, const std::vector<std::string>& identifiers);
// The same for the persons given by their numbers in `graph` (each below
// graph.person_count()), found without looking any identifier up: the
// rows of their identifiers.
GenerationRows compute_generations(const FamilyGraph& graph, const std::vector<PersonIndex>& persons);

// The rows compute_generations gives for the persons of `index`, by their
// numbers in it: the layering without its map.
std::vector<int> generation_rows_by_number(const KinIndex& index);

// How many distinct rows compute_generations(graph, identifiers) gives,
// without building its map.
std::size_t count_generation_rows(const FamilyGraph& graph, const std::vector<std::string>& identifiers);
// How many distinct rows compute_generations(graph, persons) gives, without
// building its map nor copying an identifier.
std::size_t count_generation_rows(const FamilyGraph& graph, const std::vector<PersonIndex>& persons);
// How many distinct rows `rows` holds.
std::size_t count_generation_rows(const GenerationRows& rows);

}  // namespace arborel::domain::chronology
