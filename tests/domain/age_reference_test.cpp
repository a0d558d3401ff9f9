#include "arborel/domain/age_reference.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arborel/base/regex.hpp"
#include "arborel/domain/birth_from_age.hpp"
#include "support/error_messages.hpp"

namespace arborel::domain {
namespace {

using K = AgeReferenceKind;

const std::string HEX = "0123456789abcdef0123456789abcdef";

struct TextCase {
  const char* fault;
  std::string text;
  std::optional<AgeReference> reference;  // absent when the text is refused
};

// Stored files, request bodies and GEDCOM imports all hold the reference as a
// text: it must read into the right kind and identifier, write back to the
// same bytes, and agree with the pattern the API description announces.
TEST(AgeReference, ReadsOnlyItsThreeFormsAndWritesThemBackByteForByte) {
  const std::vector<TextCase> cases{
      {"death", "death", AgeReference{K::DEATH, ""}},
      {"union", "union:" + HEX, AgeReference{K::UNION, HEX}},
      {"event", "event:" + HEX, AgeReference{K::EVENT, HEX}},
      {"unknown_kind", "birth:" + HEX, std::nullopt},
      {"unknown_word", "birth", std::nullopt},
      {"kind_in_upper_case", "UNION:" + HEX, std::nullopt},
      {"empty_union_identifier", "union:", std::nullopt},
      {"empty_event_identifier", "event:", std::nullopt},
      {"no_colon", "union" + HEX, std::nullopt},
      {"kind_alone", "event", std::nullopt},
      {"death_with_identifier", "death:" + HEX, std::nullopt},
      {"identifier_in_upper_case", "union:" + std::string(32, 'A'), std::nullopt},
      {"identifier_too_short", "event:" + HEX.substr(1), std::nullopt},
      {"identifier_too_long", "event:" + HEX + "0", std::nullopt},
      {"second_colon", "union::" + HEX.substr(1), std::nullopt},
      {"leading_space", " death", std::nullopt},
      {"trailing_line_break", "union:" + HEX + "\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  const Regex announced(AGE_REFERENCE_PATTERN_TEXT);
  for (const auto& [fault, text, reference] : cases) {
    auto parsed = AgeReference::parse(text);
    EXPECT_EQ(parsed, reference) << fault;
    EXPECT_EQ(announced.full_match(text), reference.has_value()) << fault;
    if (parsed) {
      EXPECT_TRUE(parsed->valid()) << fault;
      EXPECT_EQ(parsed->text(), text) << fault;
    }
  }
}

// A reference built in code rather than read from a text is checked too: a
// union or event without its identifier, or a death with one, would be
// written as a text that no reader takes back.
TEST(AgeReference, BuiltReferenceWithoutItsIdentifierIsRefusedByTheRule) {
  const std::vector<std::tuple<const char*, AgeReference, std::string>> cases{
      {"union_without_identifier", AgeReference::of_union(""), "Événement de référence de l'âge invalide : union:"},
      {"event_with_short_identifier", AgeReference::of_event("abc"),
       "Événement de référence de l'âge invalide : event:abc"},
      {"death_with_identifier", AgeReference{K::DEATH, HEX}, "Événement de référence de l'âge invalide : death"},
      {"union", AgeReference::of_union(HEX), test::ACCEPTED},
      {"death", AgeReference::death(), test::ACCEPTED},
  };
  for (const auto& entry : cases) {
    const auto& [fault, reference, message] = entry;
    EXPECT_EQ(reference.valid(), message == test::ACCEPTED) << fault;
    // A lambda may not capture a structured binding: it reads the entry.
    EXPECT_EQ(test::refusal_of([&entry] { BirthFromAge(30, std::get<1>(entry)); }), message) << fault;
  }
}

}  // namespace
}  // namespace arborel::domain
