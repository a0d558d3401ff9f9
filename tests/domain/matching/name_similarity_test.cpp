/*
 * Checks the text side of matching: normalising names, measuring how far two words differ, and
 * grading last names and first names. Last names get a factor of 1.0, 0.6 or 0.0, and first names
 * a contribution with an optional reason, or nothing when they contradict. Both graders keep their
 * results in LruMemo tables that outlive a single test, so the key format, the eviction order and
 * the use from several threads are checked too.
 */
#include "arborel/domain/matching/name_similarity.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arborel/domain/matching/lru_memo.hpp"
#include "arborel/domain/matching/matching_constants.hpp"

namespace arborel::domain::matching {
namespace {

TEST(Normalize, NamesAndPlaces) {
  struct Case {
    const char* fault;
    std::string text;
    std::string expected;
  };
  // Punctuation, marks such as "?" and invalid bytes act as separators, and runs of separators
  // shrink to one space with none at the ends. Compatibility characters are expanded, so "½"
  // becomes "1 2", but "ß", "œ" and "ł" stay as they are. Sigma takes its final form at the end of
  // each word, not just of the text. The literal with the invalid byte is cut in two because
  // "\xffcd" would be read as one long hexadecimal escape.
  const std::vector<Case> cases{
      {"accent_or_hyphen_kept", "Élisabeth-Anne", "elisabeth anne"},
      {"diaeresis_kept", "Noël", "noel"},
      {"apostrophe_kept", "O'Neil", "o neil"},
      {"spaces_not_collapsed", "  Jean  Pierre ", "jean pierre"},
      {"sharp_s_case_folded", "Straße", "straße"},
      {"ligature_oe_decomposed", "Œillet", "œillet"},
      {"stroke_l_lost", "Łukasz", "łukasz"},
      {"roman_numeral_not_decomposed", "Ⅻ", "xii"},
      {"fraction_not_split", "½", "1 2"},
      {"ligature_fi_kept", "ﬁlle", "fille"},
      {"unknown_mark_kept", "?", ""},
      {"punctuation_only_kept", "-- ' .", ""},
      {"empty_text", "", ""},
      {"final_sigma_missed", "ΟΔΥΣΣΕΥΣ", "οδυσσευς"},
      {"final_sigma_inside_word", "ΣΑΣ-ΣΟΣ", "σας σος"},
      {"dotted_capital_i_mark_kept_after_lower_case", "İstanbul", "istanbul"},
      {"superscript_digit_dropped", "Louis²", "louis2"},
      {"other_letters_dropped", "李 小龍", "李 小龍"},
      {"invalid_byte_crashes",
       std::string("ab\xff"
                   "cd"),
       "ab cd"},
      {"tab_and_no_break_space_kept", "Jean\t\u00a0Luc", "jean luc"},
      {"ascii_digits_dropped", "Henri 4", "henri 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(normalize(c.text), c.expected);
  }
}

TEST(EditDistance, BoundedLevenshteinOnCodePoints) {
  struct Case {
    const char* fault;
    const char* first;
    const char* second;
    // The result is the true distance when it does not exceed this bound. Above it, the value says
    // no more than "too far".
    int maximum;
    int expected;
  };
  // An early exit returns maximum + 1: "abcd" and "wxyz" are four edits apart but give 2 with a
  // bound of 1. Without an exit the real distance comes out, as with "ab" and "bca", which give 3
  // under the same bound.
  const std::vector<Case> cases{
      {"substitution_miscounted", "dupont", "dupond", 2, 1},
      {"length_exit_missed", "abc", "abcdef", 2, 3},
      {"empty_against_word", "", "abc", 3, 3},
      {"empty_length_exit", "", "abc", 2, 3},
      {"full_distance_without_exit", "ab", "bca", 1, 3},
      {"bytes_counted_not_code_points", "élise", "elise", 1, 1},
      {"equal_words", "martin", "martin", 0, 0},
      {"row_exit_missed", "abcd", "wxyz", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(edit_distance(c.first, c.second, c.maximum), c.expected);
  }
}

TEST(SameLastName, IdenticalVariantOrUnrelated) {
  struct Case {
    const char* fault;
    const char* first;
    const char* second;
    double expected;
  };
  // The tolerance grows with length. Three letters must match exactly, four or five allow one
  // edit, and six allow two: "morel" and "morin" fail at two edits, while "dupont" and "dumond"
  // pass. Two empty names count as equal here, so a caller has to handle unknown names itself.
  const std::vector<Case> cases{
      {"identical_not_one", "dupont", "dupont", 1.0},
      {"one_letter_variant_missed", "dupont", "dupond", 0.6},
      {"long_name_insertion_missed", "martin", "martins", 0.6},
      {"four_letters_variant_missed", "roux", "rous", 0.6},
      {"short_name_allowed_two_edits", "morel", "morin", 0.0},
      {"long_name_allowed_one_edit", "dupont", "dumond", 0.6},
      {"three_letters_compared", "roy", "roi", 0.0},
      {"prefix_taken_as_variant", "petit", "petitjean", 0.0},
      {"two_empty_names_unequal", "", "", 1.0},
      {"empty_against_name", "", "martin", 0.0},
      {"accented_letter_counted_twice", "lefèvre", "lefevre", 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::same_last_name(c.first, c.second), c.expected);
    // The memo table holds the result now: asking again gives the same.
    EXPECT_EQ(detail::same_last_name(c.first, c.second), c.expected);
  }
}

TEST(FirstNames, ScoreReasonOrContradiction) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* fault;
    Words first;
    Words second;
    // An empty optional means the first names contradict each other. Evidence without a reason is
    // different: it adds its score silently.
    std::optional<Evidence> expected;
  };
  // The strongest rule wins: same first word 0.3, any shared word 0.2, a prefix or one edit 0.12,
  // an initial 0.08. A prefix needs at least three letters, so "luc" fits "lucien" but "jo" does
  // not fit "joseph". An unknown name is no contradiction and still brings 0.05.
  const std::vector<Case> cases{
      {"first_word_equal_missed", {"jean"}, {"jean", "pierre"}, Evidence{0.3, "même prénom"}},
      {"word_in_common_missed", {"jean", "pierre"}, {"pierre"}, Evidence{0.2, "un prénom en commun"}},
      {"second_names_compared_first", {"jean", "marie"}, {"jean", "pierre"}, Evidence{0.3, "même prénom"}},
      {"prefix_missed", {"jeanne"}, {"jean"}, Evidence{0.12, "prénoms proches"}},
      {"prefix_of_three_missed", {"luc"}, {"lucien"}, Evidence{0.12, "prénoms proches"}},
      {"one_edit_missed", {"marie"}, {"maria"}, Evidence{0.12, "prénoms proches"}},
      {"initial_missed", {"j"}, {"jean"}, Evidence{0.08, "initiale du prénom"}},
      {"initial_second_side_missed", {"jean"}, {"j"}, Evidence{0.08, "initiale du prénom"}},
      {"prefix_of_two_accepted", {"jo"}, {"joseph"}, std::nullopt},
      {"short_edit_accepted", {"eve"}, {"eva"}, std::nullopt},
      {"wrong_initial_accepted", {"j"}, {"pierre"}, std::nullopt},
      {"empty_taken_as_contradiction", {}, {"pierre"}, Evidence{0.05, std::nullopt}},
      {"empty_second_taken_as_contradiction", {"pierre"}, {}, Evidence{0.05, std::nullopt}},
      {"both_empty", {}, {}, Evidence{0.05, std::nullopt}},
      {"different_names_accepted", {"pierre"}, {"louis"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(detail::first_names(c.first, c.second), c.expected);
    // The repeated call must agree with the first, including for a contradiction, which has to
    // come back as an empty optional.
    EXPECT_EQ(detail::first_names(c.first, c.second), c.expected);
  }
}

TEST(MemoKeys, ArgumentsNeverRunTogether) {
  // Plain joining would give "abc" for both pairs, and one pair would then receive the other's
  // cached result.
  EXPECT_NE(detail::last_name_key("ab", "c"), detail::last_name_key("a", "bc"));
  EXPECT_NE(detail::first_name_key({"a", "b"}, {}), detail::first_name_key({"a"}, {"b"}));
  EXPECT_NE(detail::first_name_key({"ab"}, {}), detail::first_name_key({"a", "b"}, {}));
  // The key keeps the order of its arguments, so a pair asked both ways takes two entries.
  EXPECT_NE(detail::last_name_key("ab", "c"), detail::last_name_key("c", "ab"));
}

TEST(LruMemo, DropsTheLeastRecentlyUsedEntry) {
  // With room for two, the third insertion must evict. Judged by insertion order alone "a" would
  // go; the find is what saves it.
  LruMemo<int> memo(2);
  memo.insert("a", 1);
  memo.insert("b", 2);
  EXPECT_EQ(memo.find("a"), 1);  // "b" is now the least recently used
  memo.insert("c", 3);
  EXPECT_TRUE(memo.contains("a"));
  EXPECT_FALSE(memo.contains("b"));
  EXPECT_TRUE(memo.contains("c"));
  EXPECT_EQ(memo.size(), 2u);
  memo.insert("a", 9);  // present: touched, value kept
  EXPECT_EQ(memo.find("a"), 1);
}

TEST(LruMemo, FailedComputationLeavesNothing) {
  LruMemo<int> memo(4);
  EXPECT_THROW(memo.get_or_compute("a", []() -> int { throw std::runtime_error("échec"); }), std::runtime_error);
  EXPECT_FALSE(memo.contains("a"));
  EXPECT_EQ(memo.get_or_compute("a", [] { return 7; }), 7);
  // The stored 7 comes back and the second function has no effect on the result.
  EXPECT_EQ(memo.get_or_compute("a", [] { return 8; }), 7);
}

TEST(LruMemo, SharedTableForgetsAPairAfterCapacityOthers) {
  auto& memo = detail::last_name_memo();
  ASSERT_EQ(memo.capacity(), MEMO_CAPACITY);
  // Other tests may already have filled this shared table, so the pair is asked here to make it
  // the most recent entry.
  EXPECT_EQ(detail::same_last_name("durand", "durant"), 0.6);
  const std::string key = detail::last_name_key("durand", "durant");
  ASSERT_TRUE(memo.contains(key));
  for (std::size_t count = 0; count < MEMO_CAPACITY; ++count) {
    // A new name each round makes a new entry, so after MEMO_CAPACITY rounds the durand pair is
    // the oldest and has been pushed out.
    std::string name = "n" + std::to_string(count);
    detail::same_last_name(name, "x");
  }
  EXPECT_FALSE(memo.contains(key));
  EXPECT_EQ(memo.size(), MEMO_CAPACITY);
  EXPECT_EQ(detail::same_last_name("durand", "durant"), 0.6);
}

TEST(LruMemo, SharedBetweenThreads) {
  // Four threads ask overlapping pairs at once; every answer stays right.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int thread = 0; thread < 4; ++thread) {
    // The loop variable is captured by value because it changes while the threads run; the counter
    // is shared by reference and has to be atomic.
    threads.emplace_back([thread, &wrong] {
      for (int count = 0; count < 5000; ++count) {
        // The thread number shifts the sequence by one, so the threads work on the same fifty
        // names at nearly the same time.
        std::string name = "dupon" + std::to_string((count + thread) % 50);
        if (detail::same_last_name(name, name) != 1.0) ++wrong;
        if (detail::first_names({name}, {"zz"}).has_value()) ++wrong;
      }
    });
  }
  // Joining comes before the counter is read, and before it goes out of scope while threads still
  // refer to it.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(detail::first_name_memo().size(), MEMO_CAPACITY);
}

}  // namespace
}  // namespace arborel::domain::matching
