/*
 * Builds kinship words for any distance from a few fixed ones, by repeating "arrière-" before a
 * word or adding a number after it. The direct line repeats the prefix up to a limit and then
 * changes to a numbered form, as cousins do from the fourth degree.
 */
#include "arborel/domain/kinship/kinship_words.hpp"

#include "arborel/base/errors.hpp"

namespace arborel::domain::kinship {

namespace detail {

GenderedWord with_greats(const GenderedWord& base, int great_count) {
  if (great_count <= 0) return base;
  std::string prefix;
  for (int count = 0; count < great_count; ++count) prefix.append("arrière-");
  return base.prefixed(prefix);
}

GenderedWord cousin_word(int degree) {
  switch (degree) {
    case 1:
      return words::FIRST_COUSIN;
    case 2:
      return words::SECOND_COUSIN;
    case 3:
      return words::THIRD_COUSIN;
    default: {
      std::string suffix = " au " + std::to_string(degree) + "e degré";
      return words::COUSIN.suffixed(suffix, suffix);
    }
  }
}

std::string generation_word(int count) {
  if (count == 1) return "1 génération";
  return std::to_string(count) + " générations";
}

}  // namespace detail

GenderedWord direct_line_word(int generations, bool descending) {
  // Without this check, 0 would give a great_count of -2 and with_greats would return the
  // grandparent or grandchild word unchanged.
  if (generations < 1) {
    throw InvalidValue("A direct-line relative is at least one generation away, not " + std::to_string(generations) +
                       ".");
  }
  const GenderedWord& near = descending ? words::CHILD : words::PARENT;
  const GenderedWord& second = descending ? words::GRANDCHILD : words::GRANDPARENT;
  const GenderedWord& far = descending ? words::DESCENDANT : words::ANCESTOR;
  if (generations == 1) return near;
  // The second word already covers two generations, so 2 gives no "arrière-" and 4 gives two.
  int great_count = generations - 2;
  if (great_count <= MAXIMUM_REPEATED_GREAT) return detail::with_greats(second, great_count);
  std::string suffix = " à la " + std::to_string(generations) + "e génération";
  return far.suffixed(suffix, suffix);
}

}  // namespace arborel::domain::kinship
