/*
 * Turns raw GEDCOM values into names, whole years, places and plain-text sources. The readers
 * share no state and do not call one another; each normalises its text first, then gives a result
 * or a fallback: the unknown name for a missing name part, absent or null otherwise.
 */
#include "arborel/importers/gedcom/gedcom_values.hpp"

#include "arborel/base/text.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/gedcom/gedcom_dates.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::collapse_upper;
using arborel::gedcom::GedcomNode;

namespace {

std::string or_unknown(std::string text) {
  if (text.empty()) return std::string(domain::UNKNOWN_NAME);
  return text;
}

}  // namespace

std::pair<std::string, std::string> parse_name(std::string_view value) {
  std::string_view text = trim(value);
  std::size_t first_slash = text.find('/');
  // Without a slash nothing marks a surname, so "Anne Marie" is read as first names with an
  // unknown last name.
  if (first_slash == std::string_view::npos) return {or_unknown(collapse_white_space(text)), or_unknown("")};
  std::string_view given = text.substr(0, first_slash);
  std::size_t second_slash = text.find('/', first_slash + 1);
  // An unclosed surname runs to the end: "Jean /Durand" gives "Jean" and "Durand".
  std::string_view surname =
      text.substr(first_slash + 1,
                  second_slash == std::string_view::npos ? std::string_view::npos : second_slash - first_slash - 1);
  std::string_view suffix;
  if (second_slash != std::string_view::npos) {
    suffix = text.substr(second_slash + 1);
    // The suffix is read to the end of a line only: a line break after the
    // second slash leaves the whole value as first names.
    if (suffix.find('\n') != std::string_view::npos) {
      return {or_unknown(collapse_white_space(text)), or_unknown("")};
    }
  }
  std::string first_names = collapse_white_space(given);
  std::string last_name = collapse_white_space(surname);
  std::string collapsed_suffix = collapse_white_space(suffix);
  // The trim matters when no first name precedes the surname: "/Durand/ Jr" would otherwise give "
  // Jr".
  if (!collapsed_suffix.empty()) first_names = std::string(trim(first_names + " " + collapsed_suffix));
  return {or_unknown(std::move(first_names)), or_unknown(std::move(last_name))};
}

std::optional<int> parse_age(std::string_view value) {
  std::string text = collapse_upper(value);
  std::size_t position = 0;
  auto skip_white_space = [&] {
    while (position < text.size()) {
      // The decoder advances `next`; `position` follows only if the character is accepted, so a
      // rejected one is left for the next step.
      std::size_t next = position;
      if (!is_white_space(next_code_point(text, next))) break;
      position = next;
    }
  };
  if (position < text.size() && (text[position] == '<' || text[position] == '>')) ++position;
  skip_white_space();
  int years = 0;
  int digits = 0;
  while (position < text.size()) {
    std::size_t next = position;
    auto digit = decimal_digit_value(next_code_point(text, next));
    if (!digit) break;
    // A fourth digit leaves no shorter run that the rest could follow.
    if (++digits > 3) return std::nullopt;
    years = years * 10 + *digit;
    position = next;
  }
  if (digits == 0) return std::nullopt;
  skip_white_space();
  if (position == text.size()) return years;
  // Digits must end the text or be followed by the year mark: "45Y 3M" gives 45, while "3M" is
  // absent.
  if (text[position] != 'Y') return std::nullopt;
  ++position;
  if (position == text.size()) return years;
  std::size_t next = position;
  // The mark must stand alone, so "45YEARS" is refused.
  if (is_word_character(next_code_point(text, next))) return std::nullopt;
  return years;
}

std::optional<std::string> clean_place(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view place = trim(*value);
  if (place.empty()) return std::nullopt;
  return std::string(place);
}

const GedcomNode* simple_source(const GedcomNode& node) {
  for (const auto& child : node.children) {
    if (child.tag != "SOUR") continue;
    std::string_view text = trim(child.value.view());
    // A source that fails the test is skipped and the search goes on. The result points into
    // `node.children`, so it lasts only as long as they do.
    if (!text.empty() && text.front() != '@' && child.children.empty()) return &child;
  }
  return nullptr;
}

}  // namespace arborel::importers::gedcom
