// The evidence that the names of two persons' parents, partners and children
// give about the two persons being one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "arborel/domain/matching/matching_side.hpp"

namespace arborel::domain::matching::detail {

// A bonus between -0.15 and 0.49 and its French reasons, in the order
// parents, partner, children.
struct RelativesEvidence {
  double bonus = 0.0;
  std::vector<std::string> reasons{};

  friend bool operator==(const RelativesEvidence&, const RelativesEvidence&) = default;
};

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

// Whether `relatives` could give `one` and `other` a positive bonus at all:
// both have parents, both have partners, or both have children in their sides.
bool relatives_may_agree(const Side& local, const Side& foreign, std::size_t one, std::size_t other);

}  // namespace arborel::domain::matching::detail
