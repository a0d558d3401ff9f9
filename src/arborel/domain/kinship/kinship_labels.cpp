/*
 * Turns generation distances, union kinds and care links into French labels. blood_word picks the
 * word by testing the narrow relations before the general cousin case; blood_label and both in-law
 * functions build on it, so its checks on the distances serve them too. The in-law functions first
 * try the pairs that have a word of their own. Gender is applied last, when a GenderedWord becomes
 * text.
 */
#include "arborel/domain/kinship/kinship_labels.hpp"

#include <algorithm>
#include <cstdlib>

#include "arborel/base/errors.hpp"
#include "arborel/domain/kinship/kinship_words.hpp"

namespace arborel::domain::kinship {
namespace {

constexpr std::string_view BY_MARRIAGE = " par alliance";

std::string with_by_marriage(int first, int second, Gender gender) {
  return blood_word(first, second).for_gender(gender) + std::string(BY_MARRIAGE);
}

}  // namespace

GenderedWord blood_word(int up_from_first, int up_from_second) {
  const int a = up_from_first;
  const int b = up_from_second;
  if (a == 0 && b == 0) throw InvalidValue("A person has no kinship with themself.");
  if (a < 0 || b < 0) throw InvalidValue("Kinship distances cannot be negative.");
  // At distance 0, A is the common ancestor, so B lies below: (0, 2) asks for the descending word
  // at 2 generations.
  if (a == 0) return direct_line_word(b, true);
  if (b == 0) return direct_line_word(a, false);
  if (a == 1 && b == 1) return words::SIBLING;
  // Nephews and uncles take as many "arrière-" as needed: unlike the direct
  // line, they never switch to a numbered form.
  if (a == 1) return detail::with_greats(b == 2 ? words::NEPHEW : words::GRANDNEPHEW, b - 3);
  // For (2, 1) the count is -1 and for (3, 1) it is 0, and with_greats adds nothing for either;
  // (5, 1) puts two "arrière-" before GRANDUNCLE.
  if (b == 1) return detail::with_greats(a == 2 ? words::UNCLE : words::GRANDUNCLE, a - 3);
  // These two pairs must be caught before the cousin step, which would otherwise name them first
  // cousins one generation apart.
  if (a == 2 && b == 3) return words::BRETON_NEPHEW;
  if (a == 3 && b == 2) return words::BRETON_UNCLE;
  // Both distances are at least 2 here, so the degree is at least 1: (2, 2) gives 1, (3, 5) gives
  // 2.
  GenderedWord cousin = detail::cousin_word(std::min(a, b) - 1);
  // A positive gap puts B further below the common ancestors than A: (3, 5) gives 2, hence ", 2
  // générations plus bas".
  const int gap = b - a;
  if (gap == 0) return cousin;
  std::string suffix;
  if (gap == 1) {
    suffix = " de la génération suivante";
  } else if (gap == -1) {
    suffix = " de la génération précédente";
  } else {
    suffix = ", " + detail::generation_word(std::abs(gap)) + " " + (gap > 0 ? "plus bas" : "plus haut");
  }
  return cousin.suffixed(suffix, suffix);
}

std::string blood_label(int up_from_first, int up_from_second, Gender gender, bool half) {
  GenderedWord word = blood_word(up_from_first, up_from_second);
  if (half) word = word.prefixed("demi-");
  return word.for_gender(gender);
}

std::string partner_label(UnionKind kind, bool ended, Gender gender) {
  GenderedWord word = words::COMPANION;
  if (kind == UnionKind::MARRIAGE) {
    word = words::SPOUSE;
  } else if (kind == UnionKind::CIVIL_PARTNERSHIP) {
    word = words::PARTNER.suffixed(" de PACS", " de PACS");
  }
  // Prefixing after the PACS suffix is chosen lets "ex-" cover every kind of union in one place.
  if (ended) word = word.prefixed("ex-");
  return word.for_gender(gender);
}

std::string care_label(ParentLinkKind kind, bool caregiver, Gender gender) {
  if (kind == ParentLinkKind::FOSTER) {
    return (caregiver ? words::FOSTER_PARENT : words::FOSTER_CHILD).for_gender(gender);
  }
  return (caregiver ? words::GUARDIAN : words::WARD).for_gender(gender);
}

std::string step_sibling_label(Gender gender) { return words::STEP_SIBLING.for_gender(gender); }

std::string affinity_label_through_partner(int up_from_partner, int up_from_second, Gender gender) {
  // B is the partner's parent; French says beau-père or belle-mère for a parent-in-law as for a
  // step-parent, so the word is shared.
  if (up_from_partner == 1 && up_from_second == 0) return words::STEP_PARENT.for_gender(gender);
  if (up_from_partner == 0 && up_from_second == 1) return words::STEP_CHILD.for_gender(gender);
  if (up_from_partner == 1 && up_from_second == 1) return words::SIBLING_IN_LAW.for_gender(gender);
  return with_by_marriage(up_from_partner, up_from_second, gender);
}

std::string affinity_label_through_relative(int up_from_first, int up_from_relative, Gender gender) {
  if (up_from_first == 1 && up_from_relative == 0) return words::STEP_PARENT.for_gender(gender);
  // The relative is A's own child, so B is that child's partner, unlike (0, 1) in
  // affinity_label_through_partner, where B is the partner's child.
  if (up_from_first == 0 && up_from_relative == 1) return words::CHILD_IN_LAW.for_gender(gender);
  if (up_from_first == 1 && up_from_relative == 1) return words::SIBLING_IN_LAW.for_gender(gender);
  return with_by_marriage(up_from_first, up_from_relative, gender);
}

}  // namespace arborel::domain::kinship
