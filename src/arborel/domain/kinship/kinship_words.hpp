// Kinship words chosen by a distance in generations: the direct line at any
// depth, cousins of any degree, and numbers of generations in words.
#pragma once

#include <string>

#include "arborel/domain/kinship/gendered_word.hpp"

namespace arborel::domain::kinship {

// The word for a relative in direct line `generations` generations away, a
// descendant when `descending` is true, an ancestor otherwise: père, grand-père,
// then up to three "arrière-", then "ancêtre à la 6e génération" (and the same
// down: fils, petit-fils, ..., "descendant à la 6e génération").
// Throws InvalidValue when `generations` is below 1. Thread-safe.
GenderedWord direct_line_word(int generations, bool descending);

// Building blocks of the blood labels, open to them and to tests only.
namespace detail {

// `base` with "arrière-" put before it `great_count` times (none for 0 or less).
GenderedWord with_greats(const GenderedWord& base, int great_count);

// The cousin word of `degree` (1 for first cousins): germain, issu de germain,
// issu d'issu de germain, then "cousin au 4e degré" and so on. A degree below
// 1 is never asked for; it gets the numbered form.
GenderedWord cousin_word(int degree);

// "1 génération", otherwise the count in digits and " générations".
std::string generation_word(int count);

}  // namespace detail

}  // namespace arborel::domain::kinship
