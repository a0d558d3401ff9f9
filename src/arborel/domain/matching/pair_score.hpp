// The score of one candidate pair of persons: whether some evidence rules the
// pair out, and otherwise how likely the two records describe one person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/matching/matching_side.hpp"
#include "arborel/domain/matching/name_similarity.hpp"
#include "arborel/domain/matching/relatives_evidence.hpp"
#include "arborel/domain/partial_date.hpp"

namespace arborel::domain::matching::detail {

// A scored pair: the score from 0 to 1 (not rounded), the French reasons (the
// first tells how the last names compare) and whether birth dates, death
// dates or relatives contributed a positive amount.
struct PairScore {
  double score = 0.0;
  std::vector<std::string> reasons{};
  bool more_than_names = false;

  friend bool operator==(const PairScore&, const PairScore&) = default;
};

// The evidence of the years of one event of two persons (`first` being the
// local person's date): `weight` (+0.05 "{label} le même jour" for the same
// exact day, else "{label} la même année ({year})") for the same year,
// `weight` × 0.6 "{label} à un an près" a year apart; exact dates 2 to 3
// years apart give -0.1, 4 to 5 give -0.2, more are a contradiction
// (absent); vague dates 2 to 10 apart give 0.05 "{label} à {gap} ans près
// (dates approximatives)", 11 to 15 give -0.2, more are a contradiction. A
// missing date gives 0 and no reason.
std::optional<Evidence> years(const std::optional<PartialDate>& first, const std::optional<PartialDate>& second,
                              std::string_view label, double weight);

// The evidence of two birth places (`first` being the local person's): 0.1
// "même lieu de naissance ({place})" when their texts before the first comma
// normalise to the same non-empty text, -0.05 otherwise, 0 when either is
// absent or empty.
Evidence place(const std::optional<std::string>& first, const std::optional<std::string>& second);

// Whether the years of two dates contradict (what makes `years` absent).
bool years_clash(const YearView& first, const YearView& second);
// Whether `years` of two such dates gives a positive contribution.
bool years_agree(const YearView& first, const YearView& second);

// Scores pairs of a local and a foreign side (possibly one side twice),
// keeping the name comparisons met during its run so that the many pairs of
// namesakes in a large tree cost a table lookup each. Belongs to one run; not
// thread-safe (the shared memo tables behind it are).
class PairScorer {
 public:
  PairScorer(const Side& local, const Side& foreign) : local_(local), foreign_(foreign) {}

  // Absent when the pair is ruled out: genders MALE against FEMALE, birth or
  // death years that contradict, an empty local last name, unrelated last
  // names or contradicting first names. Otherwise the total, added in this
  // order, 0.3 × last-name score + first names + births + deaths + birth
  // place + relatives bonus, clamped to 0..1, with the reasons in that order.
  // Pairs whose clamped score lies below `least`, or without more than names
  // when `need_more_than_names`, are reported absent too, their reasons never
  // built.
  std::optional<PairScore> score(std::size_t one, std::size_t other,
                                 double least = -std::numeric_limits<double>::infinity(),
                                 bool need_more_than_names = false);

  // True when the cheap tests alone rule the pair out: opposite genders or
  // contradicting birth or death years.
  bool quickly_ruled_out(std::size_t one, std::size_t other) const;

  // The last-name score of the two persons.
  double last_names(std::size_t one, std::size_t other);
  // The first-name evidence of the two persons.
  const std::optional<Evidence>& first_names(std::size_t one, std::size_t other);
  // Whether `first_names` of the two persons is present, without building
  // the evidence: either has no first name, their first words are alike (the
  // same word, a prefix, one edit, an initial), or they share a word.
  bool first_names_compatible(std::size_t one, std::size_t other);
  // Whether the first words of the two persons are alike: `first_names` of
  // the two words alone is present. Both must have a first name.
  bool first_words_alike(std::size_t one, std::size_t other);

 private:
  static std::uint64_t pair_key(std::uint32_t first, std::uint32_t second) {
    return (static_cast<std::uint64_t>(first) << 32) | second;
  }

  // The relative names of a person of `side`, gathered on first request.
  static const RelativeNames& relative_names(const Side& side, std::size_t index,
                                             std::vector<std::optional<RelativeNames>>& held);

  const Side& local_;
  const Side& foreign_;
  std::vector<std::optional<RelativeNames>> local_names_;
  std::vector<std::optional<RelativeNames>> foreign_names_;  // unused when both sides are one
  // `first_names_compatible` by pair of first-name numbers: 0 not yet known,
  // 1 contradicting, 2 compatible; a table when the two sides' numbers are
  // few enough, a map otherwise.
  std::vector<std::uint8_t> compatible_table_;
  std::unordered_map<std::uint64_t, bool> compatible_;
  std::unordered_map<std::uint64_t, double> last_names_;
  std::unordered_map<std::uint64_t, std::optional<Evidence>> first_names_;
  std::unordered_map<std::uint64_t, bool> first_words_;
};

// `score` of `one` (a key of `local`) and `other` (a key of `foreign`).
std::optional<PairScore> score(const Side& local, const Side& foreign, std::string_view one, std::string_view other);

// `value` rounded to two decimals: the double nearest the decimal rounding of
// its exact binary value, an exact half going to the even digit (0.845 is
// stored just below and gives 0.84).
double round_to_hundredths(double value);

}  // namespace arborel::domain::matching::detail
