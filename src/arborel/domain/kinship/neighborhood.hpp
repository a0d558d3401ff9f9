// The persons the tree view shows around a focus person, each named as seen
// from the focus.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace arborel::domain {
class FamilyGraph;
}

namespace arborel::domain::kinship {

// The most generations selected above and below the focus.
inline constexpr int MAXIMUM_ANCESTOR_DEPTH = 8;
inline constexpr int MAXIMUM_DESCENDANT_DEPTH = 6;
// The most distinct relationship texts joined in one label.
inline constexpr std::size_t MAXIMUM_LABELS = 2;

// The selection around a focus person. A value.
struct Neighborhood {
  std::string focus_identifier;
  // Every selected person, the focus always among them.
  std::set<std::string> members;
  // Exactly one entry per member: the member named as seen from the focus;
  // the empty text for the focus and for a member with no known relationship.
  std::map<std::string, std::string> labels;

  friend bool operator==(const Neighborhood&, const Neighborhood&) = default;
};

// Selects the focus, their ancestors up to `ancestor_depth` generations,
// their siblings (full, half, adoptive) and partners, their descendants down
// to `descendant_depth` generations with every partner and every parent of
// each descendant, and labels each with `label_relative_to`. Depths are
// clamped to 0..MAXIMUM_ANCESTOR_DEPTH and 0..MAXIMUM_DESCENDANT_DEPTH. Only
// filiation links are followed (biological and adoptive); care links never.
// A focus the graph does not hold yields the focus alone. Reads the graph
// only; never throws of its own; safe on one shared graph from many threads.
Neighborhood build_neighborhood(const FamilyGraph& graph, std::string_view focus, int ancestor_depth,
                                int descendant_depth);

// `other` named as seen from `focus`: up to MAXIMUM_LABELS distinct texts of
// their relationships, partnerships first, joined by ", "; a grandparent or
// a farther ancestor in direct line gets its side (" paternel",
// " maternelle", " (deux côtés)"). The empty text for the focus itself and
// when no relationship is known. Never throws of its own; thread-safe.
std::string label_relative_to(const FamilyGraph& graph, std::string_view focus, std::string_view other);

}  // namespace arborel::domain::kinship
