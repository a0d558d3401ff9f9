// The thresholds and weights that person matching shares between its steps.
// Scores are doubles holding the values of these decimal literals; sums are
// compared with them unrounded.
#pragma once

#include <cstddef>
#include <set>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain::matching {

// Least score of a pair of two graphs merged without asking the user.
inline constexpr double SURE_SCORE = 0.8;
// Least score of a proposed pair of two graphs; lower pairs are never proposed.
inline constexpr double DOUBTFUL_SCORE = 0.5;
// A competing pair within this margin below a pair's score makes it doubtful.
inline constexpr double RIVAL_MARGIN = 0.1;
// Bonus of a pair whose relatives are already recognised as the same persons.
inline constexpr double RELATIVE_BONUS = 0.2;
// Code points of the normalised last name by which candidate pairs are grouped.
inline constexpr std::size_t BLOCK_LENGTH = 3;
// Least score of a probable duplicate within one tree.
inline constexpr double DUPLICATE_SCORE = 0.75;
// Entries of each of the two memo tables of the name comparisons.
inline constexpr std::size_t MEMO_CAPACITY = 200000;

// Qualifiers that make a date vague for matching and widen the tolerances on
// years. Wider than the domain's own set of vague qualifiers: a date before
// or after a year says as little about the year itself.
inline const std::set<DateQualifier> VAGUE_QUALIFIERS{DateQualifier::ABOUT, DateQualifier::ESTIMATED,
                                                      DateQualifier::CALCULATED, DateQualifier::BEFORE,
                                                      DateQualifier::AFTER};

// Membership in VAGUE_QUALIFIERS, asked for every date of every pair: without
// the set's lookup.
constexpr bool is_vague(DateQualifier qualifier) {
  return qualifier == DateQualifier::ABOUT || qualifier == DateQualifier::ESTIMATED ||
         qualifier == DateQualifier::CALCULATED || qualifier == DateQualifier::BEFORE ||
         qualifier == DateQualifier::AFTER;
}

}  // namespace arborel::domain::matching
