// The French vocabulary of kinship: each noun in a masculine, a feminine and
// a neutral form, and the words every kinship label is built from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain::kinship {

// A kinship noun in three forms: masculine ("frère"), feminine ("sœur") and
// neutral ("frère ou sœur"), the last used when the gender is not known.
// The neutral form either joins the two others with " ou ", brackets the
// feminine ending ("descendant(e)"), mixes both ("cousin ou cousine
// germain(e)"), or repeats a form shared by both genders ("ancêtre").
// An immutable value: equal forms make equal words. Safe to share between
// threads. No operation fails; forms are not validated (empty ones are kept).
struct GenderedWord {
  std::string masculine;
  std::string feminine;
  std::string neutral;

  // The masculine form for MALE, the feminine form for FEMALE, the neutral
  // form for any other gender.
  const std::string& for_gender(Gender gender) const;

  // A new word with `prefix` before each form; in the neutral form, before
  // each piece between " ou " separators.
  GenderedWord prefixed(std::string_view prefix) const;

  // A new word with `masculine_suffix` after the masculine form and
  // `feminine_suffix` after the feminine one. A neutral form made of exactly
  // two pieces around " ou " takes each suffix after its piece; any other
  // neutral form takes the masculine suffix once, at its end.
  GenderedWord suffixed(std::string_view masculine_suffix, std::string_view feminine_suffix) const;

  friend bool operator==(const GenderedWord&, const GenderedWord&) = default;
};

// The most times "arrière-" is repeated before a direct-line word before the
// numbered form ("ancêtre à la 6e génération") takes over.
inline constexpr int MAXIMUM_REPEATED_GREAT = 3;

// The kinship words, built once and never changed. Texts are precomposed
// (the "œ" of "sœur" is U+0153) and the apostrophe is U+0027.
namespace words {
extern const GenderedWord CHILD;
extern const GenderedWord GRANDCHILD;
extern const GenderedWord PARENT;
extern const GenderedWord GRANDPARENT;
extern const GenderedWord SIBLING;
extern const GenderedWord NEPHEW;
extern const GenderedWord GRANDNEPHEW;
extern const GenderedWord UNCLE;
extern const GenderedWord GRANDUNCLE;
extern const GenderedWord FIRST_COUSIN;
extern const GenderedWord SECOND_COUSIN;
extern const GenderedWord THIRD_COUSIN;
extern const GenderedWord COUSIN;
extern const GenderedWord DESCENDANT;
extern const GenderedWord ANCESTOR;
extern const GenderedWord STEP_PARENT;
extern const GenderedWord STEP_CHILD;
extern const GenderedWord CHILD_IN_LAW;
extern const GenderedWord SIBLING_IN_LAW;
extern const GenderedWord STEP_SIBLING;
extern const GenderedWord SPOUSE;
extern const GenderedWord PARTNER;
extern const GenderedWord COMPANION;
extern const GenderedWord FOSTER_PARENT;
extern const GenderedWord FOSTER_CHILD;
extern const GenderedWord GUARDIAN;
extern const GenderedWord WARD;
// NEPHEW and UNCLE followed by " à la mode de Bretagne" on every side.
extern const GenderedWord BRETON_NEPHEW;
extern const GenderedWord BRETON_UNCLE;
}  // namespace words

}  // namespace arborel::domain::kinship

template <>
struct std::hash<arborel::domain::kinship::GenderedWord> {
  std::size_t operator()(const arborel::domain::kinship::GenderedWord& word) const noexcept;
};
