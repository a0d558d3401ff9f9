// The normal form of names and places for matching, and the two comparisons
// of names on which the score of a pair of persons rests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/matching/lru_memo.hpp"

namespace arborel::domain::matching {

// One term of the evidence for a pair: what it adds to the score (possibly a
// negative amount) and the French reason shown to the user, if any.
struct Evidence {
  double contribution = 0.0;
  std::optional<std::string> reason{};

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// `text` as words of Unicode letters and numbers in lower case, separated by
// single spaces: compatibility decomposition, marks dropped, every other
// character a space, full lower-case mapping (final sigma included, ß kept),
// runs of spaces collapsed. "Élisabeth-Anne" gives "elisabeth anne"; "?"
// gives "". Invalid UTF-8 bytes count as punctuation. Never throws but
// std::bad_alloc; thread-safe.
std::string normalize(std::string_view text);

// The Levenshtein distance of `first` and `second` in code points when it is
// at most `maximum`; otherwise some value above `maximum`. Pure.
int edit_distance(std::string_view first, std::string_view second, int maximum);

namespace detail {

// The score of two normalised last names: 1.0 when equal, 0.6 for a spelling
// variant (both at least 4 code points long and within 1 edit, 2 edits from
// 6 code points on), else 0.0. Memoised; thread-safe.
double same_last_name(const std::string& first, const std::string& second);

// The evidence of two persons' first-name words: 0.05 without a reason when
// either is empty; 0.3 "même prénom" for equal first words; 0.2 "un prénom
// en commun" for a word in both; 0.12 "prénoms proches" for first words of
// which the shorter (3 code points or more) begins the longer or (4 or more)
// lies within one edit; 0.08 "initiale du prénom" for an initial; absent when
// the first names contradict. Memoised; thread-safe.
std::optional<Evidence> first_names(const std::vector<std::string>& first, const std::vector<std::string>& second);

// The process-wide memo tables of the two comparisons, each of MEMO_CAPACITY
// entries, keyed by the arguments in their order. Open for tests.
LruMemo<double>& last_name_memo();
LruMemo<std::optional<Evidence>>& first_name_memo();

// The memo keys of the two comparisons: the arguments, length-prefixed.
std::string last_name_key(std::string_view first, std::string_view second);
std::string first_name_key(const std::vector<std::string>& first, const std::vector<std::string>& second);

// The first `count` code points of `text` (all of it when shorter).
std::string_view code_point_prefix(std::string_view text, std::size_t count);

}  // namespace detail
}  // namespace arborel::domain::matching
