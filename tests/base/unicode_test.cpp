/*
 * Checks case mapping, case folding, mark stripping and code point classes from two tables of
 * named cases. A text case points to one of the five Operation constants and holds either the text
 * it must give or no text, meaning it must throw; a single test body handles both outcomes. The
 * second table is separate because its cases carry a code point, an optional digit value and a
 * word flag instead of text. To cover a new edge case, add a row; the test bodies stay as they
 * are.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arborel/base/text.hpp"

namespace arborel {
namespace {

using TextOperation = std::function<std::string(std::string_view)>;

// Pairs a function with the name shown when a check on it fails. The cases keep pointers to these
// objects, so they must live as long as the tests run, as the namespace constants below do.
struct Operation {
  const char* name;
  TextOperation apply;
};

// The lambdas bring the functions under the one TextOperation signature, so a table row can choose
// any of them.
const Operation SIMPLE_LOWER{"simple_lower", [](std::string_view text) { return simple_lower_case(text); }};
const Operation FULL_LOWER{"full_lower", [](std::string_view text) { return lower_case(text); }};
const Operation FULL_UPPER{"full_upper", [](std::string_view text) { return upper_case(text); }};
const Operation CASE_FOLD{"case_fold", [](std::string_view text) { return case_fold(text); }};
const Operation STRIP_MARKS{"strip_marks", [](std::string_view text) { return strip_marks(text); }};

// An expected text of "" and an absent one are different outcomes: a lone U+0301 must strip to "",
// while the bytes C0 AF must make strip_marks throw.
struct TextCase {
  const char* name;
  const Operation* operation;
  std::string input;
  // Absent: the operation refuses the text with std::runtime_error.
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it, a failure would print the raw bytes of the parameter.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class UnicodeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(UnicodeText, GivesTheMappedText) {
  const auto& c = GetParam();
  // Tests that a text is present, not that it has content: a case expecting "" still goes to the
  // equality check.
  if (c.expected) {
    EXPECT_EQ(c.operation->apply(c.input), *c.expected) << c.operation->name;
  } else {
    EXPECT_THROW(c.operation->apply(c.input), std::runtime_error) << c.operation->name;
  }
}

// The last argument turns the case name into the test name, so names must be unique and use only
// letters, digits and underscores. Some rows fix choices that are easy to lose. The apostrophe in
// ΑΣ'Α is looked through to the letter after it, so the sigma stays medial, while the full stop in
// ΟΔΟΣ. has no letter behind it and the sigma is final. The cut sequence E2 82 is repaired to two
// U+FFFD, one per byte, and the encoded surrogate ED A0 80 to three.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeText,
    ::testing::Values(
        // U+0130 lower-cases to one letter by the simple mapping, to i and a
        // combining dot by the full one; folding gives the full form.
        TextCase{"dotted_capital_i_simple_lower_is_plain_i", &SIMPLE_LOWER, "İ", "i"},
        TextCase{"dotted_capital_i_full_lower_keeps_the_dot", &FULL_LOWER, "İstanbul", "i\u0307stanbul"},
        TextCase{"dotted_capital_i_folds_to_i_and_dot", &CASE_FOLD, "İ", "i\u0307"},
        TextCase{"dotted_capital_i_loses_its_dot_with_the_marks", &STRIP_MARKS, "i\u0307", "i"},
        TextCase{"dotless_i_upper_is_plain_capital_i", &FULL_UPPER, "ı i", "I I"},
        // A capital sigma ends a word as ς in the full lower case only.
        TextCase{"final_sigma_simple_lower_is_medial", &SIMPLE_LOWER, "ΟΔΟΣ", "οδοσ"},
        TextCase{"final_sigma_full_lower_at_word_end", &FULL_LOWER, "ΟΔΟΣ", "οδος"},
        TextCase{"final_sigma_before_a_space_and_a_dot", &FULL_LOWER, "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
        TextCase{"sigma_inside_a_word_stays_medial", &FULL_LOWER, "ΑΣΑ", "ασα"},
        TextCase{"sigma_alone_stays_medial", &FULL_LOWER, "Σ", "σ"},
        TextCase{"sigma_after_a_digit_stays_medial", &FULL_LOWER, "1Σ", "1σ"},
        TextCase{"sigma_before_an_apostrophe_and_a_letter_stays_medial", &FULL_LOWER, "ΑΣ'Α", "ασ'α"},
        TextCase{"sigma_after_a_mark_still_ends_the_word", &FULL_LOWER, "Α\u0301Σ", "α\u0301ς"},
        TextCase{"final_sigma_folds_to_medial", &CASE_FOLD, "ΟΔΟΣ οδος", "οδοσ οδοσ"},
        TextCase{"final_sigma_upper_is_capital_sigma", &FULL_UPPER, "οδος", "ΟΔΟΣ"},
        // ß has no one-letter capital: the full mappings expand it.
        TextCase{"sharp_s_upper_is_two_letters", &FULL_UPPER, "Straße", "STRASSE"},
        TextCase{"sharp_s_lower_stays", &FULL_LOWER, "ß", "ß"},
        TextCase{"sharp_s_simple_lower_stays", &SIMPLE_LOWER, "ß", "ß"},
        TextCase{"sharp_s_folds_to_ss", &CASE_FOLD, "Fußball", "fussball"},
        TextCase{"capital_sharp_s_folds_to_ss", &CASE_FOLD, "\u1E9E", "ss"},
        TextCase{"capital_sharp_s_simple_lower_is_sharp_s", &SIMPLE_LOWER, "\u1E9E", "ß"},
        TextCase{"n_with_apostrophe_upper_is_two_letters", &FULL_UPPER, "ŉ", "ʼN"},
        // The ligature œ is a letter of its own: no decomposition.
        TextCase{"oe_ligature_simple_lower", &SIMPLE_LOWER, "ŒUVRE", "œuvre"},
        TextCase{"oe_ligature_full_lower", &FULL_LOWER, "ŒUVRE", "œuvre"},
        TextCase{"oe_ligature_upper", &FULL_UPPER, "œuvre", "ŒUVRE"},
        TextCase{"oe_ligature_folds_to_oe_ligature", &CASE_FOLD, "Œ", "œ"},
        TextCase{"oe_ligature_keeps_through_decomposition", &STRIP_MARKS, "Œœ", "Œœ"},
        TextCase{"ae_ligature_with_acute_loses_the_acute_only", &STRIP_MARKS, "ǽ", "æ"},
        // Compatibility decomposition, then no mark of any class.
        TextCase{"accents_are_stripped_case_kept", &STRIP_MARKS, "Élève", "Eleve"},
        TextCase{"fi_ligature_decomposes", &STRIP_MARKS, "\uFB01n", "fin"},
        TextCase{"superscript_decomposes_to_its_digit", &STRIP_MARKS, "x²", "x2"},
        TextCase{"full_width_letters_decompose", &STRIP_MARKS, "ＡＢＣ", "ABC"},
        TextCase{"lone_mark_strips_to_nothing", &STRIP_MARKS, "\u0301", ""},
        TextCase{"hangul_syllable_decomposes_to_jamo", &STRIP_MARKS, "\uAC00", "\u1100\u1161"},
        // Digits of other scripts have no case and no decomposition.
        TextCase{"arabic_indic_digits_unchanged_by_lower", &FULL_LOWER, "\u0663\u0665", "\u0663\u0665"},
        TextCase{"devanagari_digits_unchanged_by_folding", &CASE_FOLD, "\u0967\u0968", "\u0967\u0968"},
        TextCase{"full_width_digit_decomposes", &STRIP_MARKS, "\uFF15", "5"},
        TextCase{"ascii_is_mapped_without_other_change", &FULL_LOWER, "A-Z_0 ", "a-z_0 "},
        TextCase{"empty_text_simple_lower", &SIMPLE_LOWER, "", ""},
        TextCase{"empty_text_folds_to_empty", &CASE_FOLD, "", ""},
        // Invalid bytes: the case mappings repair them, one U+FFFD each where
        // the byte cannot start a sequence; folding refuses them.
        TextCase{"invalid_byte_simple_lower", &SIMPLE_LOWER, "A\xFF", "a\uFFFD"},
        TextCase{"invalid_byte_full_lower", &FULL_LOWER, "A\xFF", "a\uFFFD"},
        TextCase{"invalid_byte_full_upper", &FULL_UPPER, "a\xFF", "A\uFFFD"},
        TextCase{"cut_sequence_simple_lower", &SIMPLE_LOWER, "A\xE2\x82", "a\uFFFD\uFFFD"},
        TextCase{"surrogate_simple_lower", &SIMPLE_LOWER, "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        TextCase{"invalid_byte_refused_by_folding", &CASE_FOLD, "A\xFF", std::nullopt},
        TextCase{"cut_sequence_refused_by_folding", &CASE_FOLD, "A\xE2\x82", std::nullopt},
        TextCase{"overlong_form_refused_by_marks", &STRIP_MARKS, "\xC0\xAF", std::nullopt},
        TextCase{"surrogate_refused_by_marks", &STRIP_MARKS, "\xED\xA0\x80", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The two expectations are independent: U+00B2 is a word character without a decimal digit value.
// The digit is optional because 0 is a real value, as for U+1D7D8.
struct CodePointCase {
  const char* name;
  char32_t code_point;
  std::optional<int> digit;
  bool word_character;
};

void PrintTo(const CodePointCase& c, std::ostream* out) { *out << c.name; }

// A fixture of its own is needed because a parameterized fixture is tied to one parameter type.
class UnicodeCodePoint : public ::testing::TestWithParam<CodePointCase> {};

TEST_P(UnicodeCodePoint, DigitValueAndWordClass) {
  const auto& c = GetParam();
  // Comparing with the optional keeps a digit of value 0 apart from no digit at all.
  EXPECT_EQ(decimal_digit_value(c.code_point), c.digit);
  EXPECT_EQ(is_word_character(c.code_point), c.word_character);
}

// The word class judges single code points, so the two spellings of an accented letter differ: É
// as one code point is a word character, but in E followed by U+0301 the mark is not. Code that
// cuts words by this class sees a break there unless the text is composed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeCodePoint,
    ::testing::Values(
        CodePointCase{"ascii_digit", U'7', 7, true}, CodePointCase{"arabic_indic_digit", U'\u0663', 3, true},
        CodePointCase{"devanagari_digit", U'\u0967', 1, true}, CodePointCase{"full_width_digit", U'\uFF15', 5, true},
        CodePointCase{"mathematical_digit_beyond_the_basic_plane", U'\U0001D7D8', 0, true},
        CodePointCase{"superscript_two_is_a_number_but_no_decimal_digit", U'\u00B2', std::nullopt, true},
        CodePointCase{"roman_numeral_is_a_number_but_no_decimal_digit", U'\u2163', std::nullopt, true},
        CodePointCase{"ascii_letter", U'a', std::nullopt, true}, CodePointCase{"low_line", U'_', std::nullopt, true},
        CodePointCase{"accented_letter", U'É', std::nullopt, true},
        CodePointCase{"greek_final_sigma", U'ς', std::nullopt, true},
        CodePointCase{"combining_mark_is_no_word_character", U'\u0301', std::nullopt, false},
        CodePointCase{"hyphen_is_no_word_character", U'-', std::nullopt, false},
        CodePointCase{"no_break_space_is_no_word_character", U'\u00A0', std::nullopt, false},
        CodePointCase{"replacement_character_is_no_word_character", U'\uFFFD', std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arborel
