// Text helpers shared by every layer: UTF-8 code points, white space, and
// the Unicode operations (case mapping, case folding, compatibility
// decomposition, character classes) over the character data of ICU, without
// any locale. Text is UTF-8; lengths that users see are counted in code
// points. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arborel {

// The system's white space: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// The same set as a class of a regular expression (PCRE2 syntax), for
// patterns whose white space must be the system's and not the engine's.
inline constexpr std::string_view WHITE_SPACE_CLASS =
    "[\\t-\\r\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";

// `text` without white space at either end.
std::string_view trim(std::string_view text);

// `text` without white space at its end.
std::string_view trim_end(std::string_view text);

// The words of `text`, cut at every run of white space; never an empty word.
std::vector<std::string_view> split_words(std::string_view text);

// The words of `text` joined by single spaces: white space collapsed, none
// left at either end.
std::string collapse_white_space(std::string_view text);

// `text` lower-cased by the full Unicode mappings: U+0130 gives i and a
// combining dot above, a capital sigma that ends a word gives the final ς.
// Each invalid byte becomes U+FFFD.
std::string lower_case(std::string_view text);

// `text` upper-cased by the full Unicode mappings, where one letter may give
// several (ß gives SS). Each invalid byte becomes U+FFFD.
std::string upper_case(std::string_view text);

// `text` with every code point replaced by its own one-code-point lower case,
// whatever surrounds it: U+0130 gives i, every capital sigma gives σ. For keys
// that compare texts character by character. Each invalid byte becomes U+FFFD.
std::string simple_lower_case(std::string_view text);

// `text` with full Unicode case folding (ß gives ss, ς gives σ). Throws
// std::runtime_error when `text` is not valid UTF-8.
std::string case_fold(std::string_view text);

// `text` decomposed by compatibility (NFKD), then stripped of every code point
// of non-zero canonical combining class (accents and other marks). Throws
// std::runtime_error when `text` is not valid UTF-8.
std::string strip_marks(std::string_view text);

// The value 0..9 of a decimal digit of any script (general category Nd), or
// absent for every other code point.
std::optional<int> decimal_digit_value(char32_t code_point);

// True for a character of a word: a letter, a number of any kind, or "_".
bool is_word_character(char32_t code_point);

// True for a letter or a number of any kind (general categories L and N).
bool is_letter_or_number(char32_t code_point);

// The number of code points of `text` (an invalid byte counts as one).
std::size_t code_point_count(std::string_view text);

// The first `count` code points of `text` (all of it when shorter), counted
// as code_point_count counts them.
std::string first_code_points(std::string_view text, std::size_t count);

// Decodes the code point at `position` and advances `position` past it.
// An invalid or truncated sequence yields U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& position);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced
// by U+FFFD (surrogates and overlong forms are invalid).
std::string repair_utf8(std::string_view text);

// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends the valid UTF-8 sequence at `position` of `text`, or U+FFFD for one
// invalid byte, and returns the position after what was read.
std::size_t append_repaired_utf8(std::string& out, std::string_view text, std::size_t position);

// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// `text` cited the way a programmer writes a literal: between single quotes,
// or double quotes when it holds a single quote and no double quote, with
// backslash escapes for the quote, the backslash and non-printable characters.
std::string quoted(std::string_view text);

}  // namespace arborel
