// The three forms of a kinship word or label, one per gender, as the kinship
// tests write them in their tables.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/kinship/gendered_word.hpp"

namespace arborel::domain::kinship::testing_words {

struct Forms {
  std::string masculine;
  std::string feminine;
  std::string neutral;
};

// Checks what `label` gives for a man, a woman and a person of unknown gender.
inline void expect_forms(const std::function<std::string(Gender)>& label, const Forms& forms) {
  EXPECT_EQ(label(Gender::MALE), forms.masculine);
  EXPECT_EQ(label(Gender::FEMALE), forms.feminine);
  EXPECT_EQ(label(Gender::UNKNOWN), forms.neutral);
}

// Checks the three forms of `word`.
inline void expect_forms(const GenderedWord& word, const Forms& forms) {
  expect_forms([&](Gender gender) { return word.for_gender(gender); }, forms);
}

}  // namespace arborel::domain::kinship::testing_words
