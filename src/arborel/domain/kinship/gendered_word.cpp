/*
 * Builds French kinship nouns as triples of masculine, feminine and neutral text, picks one form
 * for a gender, and derives longer words by adding a prefix or suffix. Both derivations leave the
 * source word untouched and cut its neutral form at the separator, so that an affix can reach each
 * noun of a pair. The vocabulary is constructed at static initialization, its last two entries
 * through the same suffix code. The hash covers the three texts that equality compares.
 */
#include "arborel/domain/kinship/gendered_word.hpp"

#include <vector>

namespace arborel::domain::kinship {
namespace {

// The spaces belong to the separator: without them the "ou" inside "époux" would also split the
// word. Being constexpr, it is ready before the vocabulary below is built at start-up.
constexpr std::string_view SEPARATOR = " ou ";

// The pieces of a neutral form between " ou " separators, left to right,
// without overlap; empty pieces count.
std::vector<std::string_view> pieces_of(std::string_view neutral) {
  // The pieces are views into the argument, so they must not outlive the text it refers to.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t found = neutral.find(SEPARATOR, start);
    if (found == std::string_view::npos) break;
    pieces.push_back(neutral.substr(start, found - start));
    start = found + SEPARATOR.size();
  }
  // The remainder is added even when empty, so the result has at least one piece: "enfant" gives
  // one, "oncle ou tante" gives two.
  pieces.push_back(neutral.substr(start));
  return pieces;
}

std::string concatenate(std::string_view first, std::string_view second) {
  std::string result;
  result.reserve(first.size() + second.size());
  result.append(first);
  result.append(second);
  return result;
}

}  // namespace

// Returns a reference to a member, valid only while this word lives; copy the text when calling
// this on a temporary.
const std::string& GenderedWord::for_gender(Gender gender) const {
  switch (gender.value()) {
    case Gender::MALE:
      return masculine;
    case Gender::FEMALE:
      return feminine;
    default:
      return neutral;
  }
}

GenderedWord GenderedWord::prefixed(std::string_view prefix) const {
  std::string joined;
  bool first = true;
  for (std::string_view piece : pieces_of(neutral)) {
    // The separator goes back before every piece but the first: "frère ou sœur" with "demi-"
    // becomes "demi-frère ou demi-sœur".
    if (!first) joined.append(SEPARATOR);
    first = false;
    joined.append(prefix);
    joined.append(piece);
  }
  return GenderedWord{concatenate(prefix, masculine), concatenate(prefix, feminine), std::move(joined)};
}

GenderedWord GenderedWord::suffixed(std::string_view masculine_suffix, std::string_view feminine_suffix) const {
  auto pieces = pieces_of(neutral);
  std::string new_neutral;
  // With "neveu ou nièce", suffixes "X" and "Y" give "neveuX ou nièceY"; no space is inserted, so
  // a suffix must bring its own.
  if (pieces.size() == 2) {
    new_neutral = concatenate(pieces[0], masculine_suffix);
    new_neutral.append(SEPARATOR);
    new_neutral.append(pieces[1]);
    new_neutral.append(feminine_suffix);
  } else {
    new_neutral = concatenate(neutral, masculine_suffix);
  }
  return GenderedWord{concatenate(masculine, masculine_suffix), concatenate(feminine, feminine_suffix),
                      std::move(new_neutral)};
}

namespace words {
// Defined in this one translation unit, in this order, so that the two
// derived words are built after the words they come from.
const GenderedWord CHILD{"fils", "fille", "enfant"};
const GenderedWord GRANDCHILD{"petit-fils", "petite-fille", "petit-enfant"};
const GenderedWord PARENT{"père", "mère", "parent"};
const GenderedWord GRANDPARENT{"grand-père", "grand-mère", "grand-parent"};
const GenderedWord SIBLING{"frère", "sœur", "frère ou sœur"};
const GenderedWord NEPHEW{"neveu", "nièce", "neveu ou nièce"};
const GenderedWord GRANDNEPHEW{"petit-neveu", "petite-nièce", "petit-neveu ou petite-nièce"};
const GenderedWord UNCLE{"oncle", "tante", "oncle ou tante"};
const GenderedWord GRANDUNCLE{"grand-oncle", "grand-tante", "grand-oncle ou grand-tante"};
const GenderedWord FIRST_COUSIN{"cousin germain", "cousine germaine", "cousin ou cousine germain(e)"};
const GenderedWord SECOND_COUSIN{"cousin issu de germain", "cousine issue de germain",
                                 "cousin ou cousine issu(e) de germain"};
const GenderedWord THIRD_COUSIN{"cousin issu d'issu de germain", "cousine issue d'issu de germain",
                                "cousin ou cousine issu(e) d'issu de germain"};
const GenderedWord COUSIN{"cousin", "cousine", "cousin ou cousine"};
const GenderedWord DESCENDANT{"descendant", "descendante", "descendant(e)"};
const GenderedWord ANCESTOR{"ancêtre", "ancêtre", "ancêtre"};
const GenderedWord STEP_PARENT{"beau-père", "belle-mère", "beau-parent"};
const GenderedWord STEP_CHILD{"beau-fils", "belle-fille", "bel-enfant"};
// Shares its feminine form with STEP_CHILD, yet the two words stay unequal because their other
// forms differ.
const GenderedWord CHILD_IN_LAW{"gendre", "belle-fille", "gendre ou belle-fille"};
const GenderedWord SIBLING_IN_LAW{"beau-frère", "belle-sœur", "beau-frère ou belle-sœur"};
const GenderedWord STEP_SIBLING{"quasi-frère", "quasi-sœur", "quasi-frère ou quasi-sœur"};
const GenderedWord SPOUSE{"époux", "épouse", "époux ou épouse"};
const GenderedWord PARTNER{"partenaire", "partenaire", "partenaire"};
const GenderedWord COMPANION{"compagnon", "compagne", "compagnon ou compagne"};
const GenderedWord FOSTER_PARENT{"père d'accueil", "mère d'accueil", "parent d'accueil"};
const GenderedWord FOSTER_CHILD{"enfant accueilli", "enfant accueillie", "enfant accueilli(e)"};
const GenderedWord GUARDIAN{"tuteur", "tutrice", "tuteur ou tutrice"};
const GenderedWord WARD{"pupille", "pupille", "pupille"};
const GenderedWord BRETON_NEPHEW = NEPHEW.suffixed(" à la mode de Bretagne", " à la mode de Bretagne");
const GenderedWord BRETON_UNCLE = UNCLE.suffixed(" à la mode de Bretagne", " à la mode de Bretagne");
}  // namespace words

}  // namespace arborel::domain::kinship

std::size_t std::hash<arborel::domain::kinship::GenderedWord>::operator()(
    const arborel::domain::kinship::GenderedWord& word) const noexcept {
  std::hash<std::string> hash;
  std::size_t seed = hash(word.masculine);
  // Mixing in the shifted seed makes the result depend on field order, so swapping the masculine
  // and feminine texts normally changes the hash. Unsigned overflow here wraps around by
  // definition.
  seed ^= hash(word.feminine) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= hash(word.neutral) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
