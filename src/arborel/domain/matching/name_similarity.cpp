/*
 * Reduces names and places to a common written form and rates how well two names agree. normalize
 * takes a short path for pure ASCII and a full Unicode path for the rest; the comparisons expect
 * its output, already cut into words for first names. same_last_name and first_names each build a
 * key from their arguments and run the comparison only when the shared memo table holds no result.
 * Lengths and edits are counted in code points, not bytes.
 */
#include "arborel/domain/matching/name_similarity.hpp"

#include <algorithm>
#include <cstdlib>

#include "arborel/base/text.hpp"
#include "arborel/domain/matching/matching_constants.hpp"

namespace arborel::domain::matching {

namespace {

// The words of `text` joined by single spaces.
std::string join_words(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::string_view word : split_words(text)) {
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

// Most names are plain ASCII, for which decomposition, marks and the Unicode
// lower case change nothing beyond A-Z.
std::string normalize_ascii(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool pending_space = false;
  for (char byte : text) {
    bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    if (!letter) {
      // A run of other characters only sets a flag; the space is written when a letter or digit
      // follows, so none appears at either end: "-Jean  Paul." gives "jean paul".
      pending_space = true;
      continue;
    }
    if (pending_space && !result.empty()) result += ' ';
    pending_space = false;
    result += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
  }
  return result;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> result;
  result.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) result.push_back(next_code_point(text, position));
  return result;
}

std::size_t length_of(std::string_view text) { return code_point_count(text); }

bool begins_with(const std::vector<char32_t>& longer, const std::vector<char32_t>& shorter) {
  return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

int edit_distance_of(const std::vector<char32_t>& first, const std::vector<char32_t>& second, int maximum) {
  auto first_length = static_cast<long>(first.size());
  auto second_length = static_cast<long>(second.size());
  // Each edit changes the length by one at most, so the difference in length is a lower bound of
  // the distance.
  if (std::abs(first_length - second_length) > maximum) return maximum + 1;
  std::vector<int> previous(second.size() + 1);
  std::vector<int> current(second.size() + 1);
  for (std::size_t column = 0; column <= second.size(); ++column) previous[column] = static_cast<int>(column);
  for (std::size_t row = 1; row <= first.size(); ++row) {
    current[0] = static_cast<int>(row);
    int least = current[0];
    for (std::size_t column = 1; column <= second.size(); ++column) {
      int substitution = previous[column - 1] + (first[row - 1] == second[column - 1] ? 0 : 1);
      current[column] = std::min({previous[column] + 1, current[column - 1] + 1, substitution});
      least = std::min(least, current[column]);
    }
    // The least value of a row never falls in later rows, so the result is already above the
    // maximum: "anne" against "jean" with maximum 1 stops after the second row, whose least value
    // is 2.
    if (least > maximum) return maximum + 1;
    std::swap(previous, current);
  }
  return previous.back();
}

// The length in bytes marks where the part ends: without it "ab" with "c" and "a" with "bc" would
// make the same key.
void append_key_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

std::optional<Evidence> compare_first_names(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second) {
  if (first.empty() || second.empty()) return Evidence{0.05, std::nullopt};
  // From here the tests run from the strongest agreement to the weakest and the first that holds
  // decides: {jean, paul} and {paul} differ in front but share a word, which gives 0.2.
  if (first.front() == second.front()) return Evidence{0.3, "même prénom"};
  for (const auto& word : first) {
    if (std::find(second.begin(), second.end(), word) != second.end()) return Evidence{0.2, "un prénom en commun"};
  }
  auto first_word = code_points(first.front());
  auto second_word = code_points(second.front());
  // On equal lengths the word of `first` counts as the shorter.
  bool first_shorter = first_word.size() <= second_word.size();
  const auto& shorter = first_shorter ? first_word : second_word;
  const auto& longer = first_shorter ? second_word : first_word;
  // "marie" and "maria" pass by one edit; "luc" and "lea" are too short for the edit test and end
  // as a contradiction, as do "jo" and "john", too short for the prefix test.
  if ((shorter.size() >= 3 && begins_with(longer, shorter)) ||
      (shorter.size() >= 4 && edit_distance_of(first_word, second_word, 1) <= 1)) {
    return Evidence{0.12, "prénoms proches"};
  }
  if (shorter.size() == 1 && begins_with(longer, shorter)) return Evidence{0.08, "initiale du prénom"};
  return std::nullopt;
}

double compare_last_names(const std::string& first, const std::string& second) {
  // Two empty names give 1.0 here; PairScorer::score turns such pairs away before asking.
  if (first == second) return 1.0;
  std::size_t shorter = std::min(length_of(first), length_of(second));
  // "dupont" and "dupond" (6 long, 1 edit where 2 are allowed) give 0.6; "petit" and "petti" (5
  // long, 2 edits where 1 is allowed) give 0.0.
  int allowed = shorter >= 6 ? 2 : 1;
  if (shorter >= 4 && edit_distance(first, second, allowed) <= allowed) return 0.6;
  return 0.0;
}

}  // namespace

std::string normalize(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
    return normalize_ascii(text);
  }
  // Invalid bytes become U+FFFD, which is no letter: the decomposition then
  // always receives valid UTF-8.
  std::string decomposed = strip_marks(repair_utf8(text));

  std::string kept;
  kept.reserve(decomposed.size());
  for (std::size_t position = 0; position < decomposed.size();) {
    char32_t code_point = next_code_point(decomposed, position);
    append_utf8(kept, is_letter_or_number(code_point) ? code_point : U' ');
  }
  // Lower-cased once the words are cut, so that a final sigma is told by its
  // place in its word.
  return join_words(lower_case(kept));
}

int edit_distance(std::string_view first, std::string_view second, int maximum) {
  return edit_distance_of(code_points(first), code_points(second), maximum);
}

namespace detail {

LruMemo<double>& last_name_memo() {
  static LruMemo<double> memo(MEMO_CAPACITY);
  return memo;
}

LruMemo<std::optional<Evidence>>& first_name_memo() {
  static LruMemo<std::optional<Evidence>> memo(MEMO_CAPACITY);
  return memo;
}

std::string last_name_key(std::string_view first, std::string_view second) {
  std::string key;
  key.reserve(first.size() + second.size() + 8);
  append_key_part(key, first);
  // The second name needs no length: it is all that follows the first.
  key += second;
  return key;
}

std::string first_name_key(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  std::string key;
  for (const auto* words : {&first, &second}) {
    // The word count separates the two lists: {a}, {b} gives "1;1:a1;1:b", while {a, b}, {} gives
    // "2;1:a1:b0;".
    key += std::to_string(words->size());
    key += ';';
    for (const auto& word : *words) append_key_part(key, word);
  }
  return key;
}

std::string_view code_point_prefix(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  // next_code_point moves `position`, so the cut falls between characters: the first two of
  // "élise" take 3 bytes when é is one code point.
  for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) next_code_point(text, position);
  return text.substr(0, position);
}

double same_last_name(const std::string& first, const std::string& second) {
  return last_name_memo().get_or_compute(last_name_key(first, second),
                                         [&] { return compare_last_names(first, second); });
}

std::optional<Evidence> first_names(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  return first_name_memo().get_or_compute(first_name_key(first, second),
                                          [&] { return compare_first_names(first, second); });
}

}  // namespace detail
}  // namespace arborel::domain::matching
