/*
 * Decides whether a person of one side may be a person of the other, and gives a score with its
 * reasons in French. PairScorer::score adds up evidence from names, dates, birth place and
 * relatives, and gives up at the first contradiction or once `least` is out of reach. Name results
 * are kept in tables keyed by the numbers a Side gives out, so pairs with the same names share one
 * comparison and the tables hold for the scorer's own two sides only. Date and place reasons are
 * worded only for pairs that pass.
 */
#include "arborel/domain/matching/pair_score.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "arborel/base/text.hpp"
#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/relatives_evidence.hpp"

namespace arborel::domain::matching::detail {

namespace {

constexpr double BIRTH_WEIGHT = 0.25;
constexpr double DEATH_WEIGHT = 0.15;

// The contribution of `years`, and its reason only when `label` is given.
std::optional<Evidence> compare_years(const std::optional<PartialDate>& first, const std::optional<PartialDate>& second,
                                      const std::string* label, double weight) {
  // A missing date is no evidence either way: 0.0 with no reason, unlike the absent result, which
  // is a contradiction.
  if (!first || !second) return Evidence{};
  int gap = std::abs(first->year() - second->year());
  bool vague = is_vague(first->qualifier()) || is_vague(second->qualifier());
  auto reason = [&](const std::string& fact) -> std::optional<std::string> {
    if (!label) return std::nullopt;
    return *label + fact;
  };
  if (gap == 0) {
    if (!vague && first->day() && first->month() == second->month() && first->day() == second->day()) {
      return Evidence{weight + 0.05, reason(" le même jour")};
    }
    return Evidence{weight, reason(" la même année (" + std::to_string(first->year()) + ")")};
  }
  if (gap == 1) return Evidence{weight * 0.6, reason(" à un an près")};
  // Reached from a gap of 2 on. 1850 against 1854 gives 0.05 when either date is vague, else it
  // falls through to -0.2; against 1856 two precise dates contradict each other.
  if (gap <= 3 || (vague && gap <= 10)) {
    if (vague) return Evidence{0.05, reason(" à " + std::to_string(gap) + " ans près (dates approximatives)")};
    return Evidence{-0.1, std::nullopt};
  }
  if (gap > (vague ? 15 : 5)) return std::nullopt;
  return Evidence{-0.2, std::nullopt};
}

std::string_view before_comma(std::string_view text) { return text.substr(0, text.find(',')); }

std::string place_reason(const std::string& place) {
  return "même lieu de naissance (" + std::string(trim(before_comma(place))) + ")";
}

bool genders_clash(Gender first, Gender second) {
  return first != second && first != Gender::UNKNOWN && second != Gender::UNKNOWN;
}

void add_reason(std::vector<std::string>& reasons, const std::optional<std::string>& reason) {
  if (reason && !reason->empty()) reasons.push_back(*reason);
}

}  // namespace

std::optional<Evidence> years(const std::optional<PartialDate>& first, const std::optional<PartialDate>& second,
                              std::string_view label, double weight) {
  std::string text(label);
  return compare_years(first, second, &text, weight);
}

Evidence place(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (!first || first->empty() || !second || second->empty()) return {};
  std::string first_key = normalize(before_comma(*first));
  // Two keys left empty, as from ", France" and ", Italie", do not count as the same place and
  // give -0.05.
  if (!first_key.empty() && first_key == normalize(before_comma(*second))) return {0.1, place_reason(*first)};
  return {-0.05, std::nullopt};
}

// The limits must stay those at which compare_years returns absent: score() drops pairs by this
// test and then reads the results of compare_years without checking them.
bool years_clash(const YearView& first, const YearView& second) {
  if (!first.present || !second.present) return false;
  return std::abs(first.year - second.year) > (first.vague || second.vague ? 15 : 5);
}

bool years_agree(const YearView& first, const YearView& second) {
  if (!first.present || !second.present) return false;
  int gap = std::abs(first.year - second.year);
  // True for just the gaps to which compare_years gives a positive amount.
  return gap <= 1 || ((first.vague || second.vague) && gap <= 10);
}

bool PairScorer::quickly_ruled_out(std::size_t one, std::size_t other) const {
  return genders_clash(local_.gender(one), foreign_.gender(other)) ||
         years_clash(local_.birth_year(one), foreign_.birth_year(other)) ||
         years_clash(local_.death_year(one), foreign_.death_year(other));
}

double PairScorer::last_names(std::size_t one, std::size_t other) {
  // Numbers are comparable only between persons of one Side object, hence the address test; with
  // two sides, equal names still go through the table.
  if (&local_ == &foreign_ && local_.last_number(one) == foreign_.last_number(other)) return 1.0;
  auto [found, inserted] = last_names_.try_emplace(pair_key(local_.last_number(one), foreign_.last_number(other)));
  if (inserted) {
    try {
      found->second = same_last_name(local_.last(one), foreign_.last(other));
    } catch (...) {
      // The entry was made before its value was known; left behind after an exception, it would
      // later be taken for a finished 0.0, a mismatch.
      last_names_.erase(found);
      throw;
    }
  }
  return found->second;
}

const std::optional<Evidence>& PairScorer::first_names(std::size_t one, std::size_t other) {
  auto [found, inserted] = first_names_.try_emplace(pair_key(local_.first_number(one), foreign_.first_number(other)));
  if (inserted) {
    try {
      found->second = detail::first_names(local_.first(one), foreign_.first(other));
    } catch (...) {
      first_names_.erase(found);
      throw;
    }
  }
  return found->second;
}

bool PairScorer::first_words_alike(std::size_t one, std::size_t other) {
  auto [found, inserted] =
      first_words_.try_emplace(pair_key(local_.first_word_number(one), foreign_.first_word_number(other)));
  if (inserted) {
    try {
      // Both persons need a first name, since front() is called on each; first_names_compatible
      // tests this beforehand. One-word lists reduce the comparison to the first words.
      found->second = detail::first_names({local_.first(one).front()}, {foreign_.first(other).front()}).has_value();
    } catch (...) {
      first_words_.erase(found);
      throw;
    }
  }
  return found->second;
}

bool PairScorer::first_names_compatible(std::size_t one, std::size_t other) {
  // The tests of the first-name comparison that give a result rather than a
  // contradiction: no first name, first words alike, a word in common.
  auto compute = [&] {
    const auto& mine = local_.first(one);
    const auto& theirs = foreign_.first(other);
    return mine.empty() || theirs.empty() || first_words_alike(one, other) ||
           std::any_of(mine.begin(), mine.end(), [&](const std::string& word) {
             return std::find(theirs.begin(), theirs.end(), word) != theirs.end();
           });
  };
  // One byte per pair of first names, so the table takes at most 16 MiB: 4096 by 4096 names just
  // fit, and beyond that the map is used.
  constexpr std::size_t TABLE_LIMIT = std::size_t{1} << 24;
  std::size_t columns = foreign_.first_name_count();
  if (local_.first_name_count() * columns <= TABLE_LIMIT) {
    if (compatible_table_.empty()) compatible_table_.resize(local_.first_name_count() * columns);
    std::uint8_t& held = compatible_table_[local_.first_number(one) * columns + foreign_.first_number(other)];
    // 0 means not yet computed, 1 no and 2 yes. An exception from compute leaves 0, so the cell
    // needs no clean-up.
    if (held == 0) held = compute() ? 2 : 1;
    return held == 2;
  }
  auto [found, inserted] = compatible_.try_emplace(pair_key(local_.first_number(one), foreign_.first_number(other)));
  if (inserted) {
    try {
      found->second = compute();
    } catch (...) {
      compatible_.erase(found);
      throw;
    }
  }
  return found->second;
}

const RelativeNames& PairScorer::relative_names(const Side& side, std::size_t index,
                                                std::vector<std::optional<RelativeNames>>& held) {
  if (held.empty()) held.resize(side.size());
  if (!held[index]) held[index] = detail::relative_names(side, index);
  return *held[index];
}

std::optional<PairScore> PairScorer::score(std::size_t one, std::size_t other, double least,
                                           bool need_more_than_names) {
  // Every test that rules a pair out gives the same absent result, so the
  // cheapest come first.
  if (quickly_ruled_out(one, other)) return std::nullopt;
  // Without this, two persons with no last name would count as bearing the same one; an empty name
  // on the foreign side alone gives 0.0 below.
  if (local_.last(one).empty()) return std::nullopt;
  double name = last_names(one, other);
  if (name == 0.0) return std::nullopt;
  const std::optional<Evidence>& given = first_names(one, other);
  if (!given) return std::nullopt;

  const Person& local_person = local_.person(one);
  const Person& foreign_person = foreign_.person(other);
  std::optional<Evidence> births =
      compare_years(local_person.birth().date(), foreign_person.birth().date(), nullptr, BIRTH_WEIGHT);
  std::optional<Evidence> deaths =
      compare_years(local_person.death().date(), foreign_person.death().date(), nullptr, DEATH_WEIGHT);
  double ceiling = relatives_ceiling(local_, foreign_, one, other);
  // The ceiling is the most the relatives can add, so nothing that follows could make
  // more_than_names true.
  if (need_more_than_names && births->contribution <= 0.0 && deaths->contribution <= 0.0 && ceiling <= 0.0) {
    return std::nullopt;
  }
  const std::string* local_place = local_.birth_place_key(one);
  const std::string* foreign_place = foreign_.birth_place_key(other);
  double place_contribution = 0.0;
  if (local_place && foreign_place) {
    place_contribution = !local_place->empty() && *local_place == *foreign_place ? 0.1 : -0.05;
  }

  // The order of the additions is part of the rule: the sum is compared with
  // fixed thresholds.
  auto sum = [&](double bonus) {
    // Same last name, same first name and same birth year give 0.3 + 0.3 + 0.25 = 0.85; a variant
    // of the last name lowers the first term to 0.18.
    double total = 0.3 * name;
    total += given->contribution;
    total += births->contribution;
    total += deaths->contribution;
    total += place_contribution;
    total += bonus;
    return total;
  };
  // Rounded addition never decreases when a term grows, and the bonus never
  // exceeds its ceiling: a pair that cannot reach `least` with the ceiling
  // cannot reach it at all, and its relatives need not be compared.
  if (std::min(1.0, sum(ceiling)) < least) return std::nullopt;
  // When both sides are the same object, one table serves both persons, so nobody's relatives are
  // prepared twice.
  RelativesEvidence kin =
      relatives(local_, foreign_, relative_names(local_, one, local_names_),
                relative_names(foreign_, other, &local_ == &foreign_ ? local_names_ : foreign_names_), *this);
  double total = sum(kin.bonus);
  bool more_than_names = births->contribution > 0.0 || deaths->contribution > 0.0 || kin.bonus > 0.0;
  double clamped = std::max(0.0, std::min(1.0, total));
  if (clamped < least || (need_more_than_names && !more_than_names)) return std::nullopt;

  PairScore result{clamped, {}, more_than_names};
  result.reasons.emplace_back(name == 1.0 ? "même nom" : "noms proches");
  add_reason(result.reasons, given->reason);
  static const std::string BORN = "nés";
  static const std::string DIED = "décédés";
  // The dates are compared once more, now with a label, to get the wording; the input is the same,
  // so a result is present.
  add_reason(result.reasons,
             compare_years(local_person.birth().date(), foreign_person.birth().date(), &BORN, BIRTH_WEIGHT)->reason);
  add_reason(result.reasons,
             compare_years(local_person.death().date(), foreign_person.death().date(), &DIED, DEATH_WEIGHT)->reason);
  // A positive amount implies that birth_place_key found a place, so the optional holds a value.
  if (place_contribution > 0.0) result.reasons.push_back(place_reason(*local_person.birth().place()));
  for (auto& reason : kin.reasons) result.reasons.push_back(std::move(reason));
  return result;
}

std::optional<PairScore> score(const Side& local, const Side& foreign, std::string_view one, std::string_view other) {
  PairScorer scorer(local, foreign);
  // Both identifiers must take part in their sides: the results of find are read unchecked.
  return scorer.score(*local.find(one), *foreign.find(other));
}

double round_to_hundredths(double value) {
  char buffer[400];
  // Rounds through decimal text, so the result is the double nearest to the two-decimal number:
  // 1.005, held as slightly less, gives 1.0. The longest finite output, a sign, 309 digits, the
  // point and 2 decimals, fits the buffer.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  double rounded = 0.0;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

}  // namespace arborel::domain::matching::detail
