// Full Unicode case mapping and character classes that the simple mappings of
// text.hpp do not give: upper-casing where one letter may become several
// (ß gives SS), full lower-casing, and the value of any decimal digit.
// Pure functions over the Unicode data of ICU, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arborel {

// `text` upper-cased by the full Unicode mappings, independent of any locale.
// Invalid bytes become U+FFFD.
std::string full_upper_case(std::string_view text);

// `text` lower-cased by the full Unicode mappings, independent of any locale.
// Invalid bytes become U+FFFD.
std::string full_lower_case(std::string_view text);

// The value 0..9 of a decimal digit of any script (general category Nd), or
// absent for every other code point.
std::optional<int> decimal_digit_value(char32_t code_point);

// True for a character of a word: a letter, a number of any kind, or "_".
bool is_word_character(char32_t code_point);

}  // namespace arborel
