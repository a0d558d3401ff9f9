/*
 * Checks that generated identifiers are distinct and well formed, and that validation returns good
 * text unchanged and refuses the rest with a DomainError. The pattern is tested beside the
 * validator on the same texts, so the two must agree. The refused cases also fix how the faulty
 * text is quoted in the message.
 */
#include "arborel/base/identifiers.hpp"

#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "support/error_messages.hpp"

namespace arborel {
namespace {

TEST(GenerateIdentifier, GivesDistinctVersionFourIdentifiers) {
  auto first = generate_identifier();
  auto second = generate_identifier();
  EXPECT_NE(first, second);
  for (const auto& identifier : {first, second}) {
    EXPECT_EQ(validate_identifier(identifier), identifier);
    // Without hyphens, the version digit of a UUID is at index 12 and the variant digit at index
    // 16, where the standard variant allows only 8, 9, a or b.
    EXPECT_EQ(identifier[12], '4');
    EXPECT_NE(std::string("89ab").find(identifier[16]), std::string::npos);
  }
}

// Zeros carry neither the version nor the variant digit, so validation looks at the form alone.
TEST(ValidateIdentifier, AcceptsAnyThirtyTwoHexDigits) {
  std::string zeros(32, '0');
  EXPECT_EQ(validate_identifier(zeros), zeros);
  EXPECT_TRUE(IDENTIFIER_PATTERN().full_match(zeros));
}

struct RefusedCase {
  const char* fault;
  std::string text;
  std::string message;
};

class RefusedIdentifier : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedIdentifier, FailsWithQuotedText) {
  const auto& param = GetParam();
  EXPECT_EQ(test::message_of<DomainError>([&] { validate_identifier(param.text); }), param.message) << param.fault;
  EXPECT_FALSE(IDENTIFIER_PATTERN().full_match(param.text)) << param.fault;
}

// Exactly 32 digits: dropping one gives the 31 of "too_short", adding one the 33 of "too_long".
const std::string HEX = "0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedIdentifier,
    testing::Values(
        RefusedCase{"upper_case", "0123456789ABCDEF0123456789ABCDEF",
                    "Identifiant invalide : '0123456789ABCDEF0123456789ABCDEF'"},
        RefusedCase{"too_short", HEX.substr(1), "Identifiant invalide : '" + HEX.substr(1) + "'"},
        RefusedCase{"too_long", HEX + "0", "Identifiant invalide : '" + HEX + "0'"},
        RefusedCase{"hyphenated", "01234567-89ab-4def-8123-456789abcdef",
                    "Identifiant invalide : '01234567-89ab-4def-8123-456789abcdef'"},
        RefusedCase{"leading_space", " " + HEX.substr(1), "Identifiant invalide : ' " + HEX.substr(1) + "'"},
        RefusedCase{"trailing_line_feed", HEX + "\n", "Identifiant invalide : '" + HEX + "\\n'"},
        RefusedCase{"empty", "", "Identifiant invalide : ''"},
        RefusedCase{"single_quote", "l'arbre", "Identifiant invalide : \"l'arbre\""},
        RefusedCase{"both_quotes", "a'b\"c", "Identifiant invalide : 'a\\'b\"c'"},
        RefusedCase{"backslash_and_controls", "a\\b\t\r\x01\x7f", "Identifiant invalide : 'a\\\\b\\t\\r\\x01\\x7f'"},
        RefusedCase{"accents_kept_others_escaped", "é\u00a0\u2028\U000E0001",
                    "Identifiant invalide : 'é\\xa0\\u2028\\U000e0001'"}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace arborel
