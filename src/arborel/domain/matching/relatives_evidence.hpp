// The evidence that the names of two persons' parents, partners and children
// give about the two persons being one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/domain/matching/matching_side.hpp"

namespace arborel::domain::matching::detail {

class PairScorer;

// A bonus between -0.15 and 0.49 and its French reasons, in the order
// parents, partner, children.
struct RelativesEvidence {
  double bonus = 0.0;
  std::vector<std::string> reasons{};

  friend bool operator==(const RelativesEvidence&, const RelativesEvidence&) = default;
};

// What the comparison reads of one person's relatives, gathered once per
// person and run. Views of the side's names: lives no longer than the side.
struct RelativeNames {
  // Name key to parent position, in the order of the parents; a key met
  // again keeps its place and maps to the later parent.
  std::vector<std::pair<NameKey, std::size_t>> parents;
  std::vector<NameKey> partners;
  // The first words of the children's first names, without repeats or "".
  std::vector<std::string_view> children;
};

RelativeNames relative_names(const Side& side, std::size_t index);

// Compares, by name key only, the relatives of `one` (a position in `local`)
// with those of `other` (a position in `foreign`); the two sides may be the
// same one. Common parents give 0.12 each (0.24 at most) and "même parent
// (...)" or "mêmes parents (...)" with the local parents' first names as
// recorded; without a common parent, the first father (else the first
// mother) of each side whose first names contradict gives -0.15 and no
// reason; a common partner gives 0.15 "même conjoint"; each first name
// shared by a child of each gives 0.05 (0.1 at most) and "{n} enfant(s) de
// même prénom". A name key with an empty part never counts. Never throws but
// std::bad_alloc.
RelativesEvidence relatives(const Side& local, const Side& foreign, std::size_t one, std::size_t other);

// The same from the relative names of the two persons, comparing first names
// through the run's `scorer` (of `local` and `foreign`).
RelativesEvidence relatives(const Side& local, const Side& foreign, const RelativeNames& mine,
                            const RelativeNames& theirs, PairScorer& scorer);

// The largest bonus `relatives` can give two persons with these relatives:
// 0.24 when both have parents, 0.15 when both have partners, 0.1 when both
// have children, added in that order. Positive exactly when some relative
// evidence can be positive.
double relatives_ceiling(const Side& local, const Side& foreign, std::size_t one, std::size_t other);

}  // namespace arborel::domain::matching::detail
