/*
 * Turns what two persons' relatives are called into a signed bonus with French reasons. It works
 * in two stages: relative_names gathers name keys and child first words from a Side, then
 * relatives compares two such gatherings, parents first, then partners, then children. One
 * overload takes positions and builds a scorer of its own; the other borrows the run's scorer, so
 * first-word comparisons can be kept from pair to pair. relatives_ceiling only asks which lists
 * are empty, which bounds the bonus without comparing a name.
 */
#include "arborel/domain/matching/relatives_evidence.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "arborel/domain/matching/name_similarity.hpp"
#include "arborel/domain/matching/pair_score.hpp"

namespace arborel::domain::matching::detail {

namespace {

// Two keys lacking the same part could be equal without naming the same relative, so parents and
// partners count only when both parts are known.
bool complete(const NameKey& key) { return !key.first.empty() && !key.second.empty(); }

using ParentMap = std::vector<std::pair<NameKey, std::size_t>>;

bool has_key(const ParentMap& map, const NameKey& key) {
  return std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.first == key; });
}

// The parent of the first complete key of `map` whose parent has `gender`.
std::optional<std::size_t> first_of_gender(const Side& side, const ParentMap& map, Gender gender) {
  for (const auto& [key, parent] : map) {
    if (complete(key) && side.gender(parent) == gender) return parent;
  }
  return std::nullopt;
}

}  // namespace

RelativeNames relative_names(const Side& side, std::size_t index) {
  RelativeNames names;
  for (std::size_t parent : side.parents(index)) {
    NameKey key = side.name_key(parent);
    auto found =
        std::find_if(names.parents.begin(), names.parents.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == names.parents.end()) {
      names.parents.emplace_back(key, parent);
    } else {
      // Namesake parents share one entry, so they can later count as one common parent, not two.
      // The later one supplies the gender and the first name shown in the reason.
      found->second = parent;
    }
  }
  for (std::size_t partner : side.partners(index)) names.partners.push_back(side.name_key(partner));
  for (std::size_t child : side.children(index)) {
    std::string_view word = side.name_key(child).first;
    // Dropping repeats here makes the later count one of distinct words: two children both called
    // Jean add 0.05, not 0.1.
    if (!word.empty() && std::find(names.children.begin(), names.children.end(), word) == names.children.end()) {
      names.children.push_back(word);
    }
  }
  return names;
}

RelativesEvidence relatives(const Side& local, const Side& foreign, std::size_t one, std::size_t other) {
  // This scorer lasts for this call only, so nothing it learns serves the next pair.
  PairScorer scorer(local, foreign);
  return relatives(local, foreign, relative_names(local, one), relative_names(foreign, other), scorer);
}

RelativesEvidence relatives(const Side& local, const Side& foreign, const RelativeNames& mine,
                            const RelativeNames& theirs, PairScorer& scorer) {
  RelativesEvidence result;

  std::vector<std::size_t> common;  // local parent positions, in the local map's order
  for (const auto& [key, parent] : mine.parents) {
    if (complete(key) && has_key(theirs.parents, key)) common.push_back(parent);
  }
  if (!common.empty()) {
    // One common parent gives 0.12, two give 0.24, and a third adds nothing.
    result.bonus += std::min(0.24, 0.12 * static_cast<double>(common.size()));
    std::string names;
    for (std::size_t parent : common) {
      if (!names.empty()) names += " et ";
      names += local.person(parent).first_name();
    }
    result.reasons.push_back((common.size() >= 2 ? "mêmes parents (" : "même parent (") + names + ")");
  } else {
    for (Gender gender : {Gender::MALE, Gender::FEMALE}) {
      // Each parent's first word alone, as a list of one first name.
      auto local_parent = first_of_gender(local, mine.parents, gender);
      auto foreign_parent = first_of_gender(foreign, theirs.parents, gender);
      // first_words_alike needs a first name on both sides, which first_of_gender ensures by
      // skipping incomplete keys.
      if (local_parent && foreign_parent && !scorer.first_words_alike(*local_parent, *foreign_parent)) {
        result.bonus -= 0.15;
        // Contradicting fathers end the loop, so the penalty is -0.15 even if the mothers differ
        // too.
        break;
      }
    }
  }

  bool common_partner = std::any_of(mine.partners.begin(), mine.partners.end(), [&](const NameKey& key) {
    return complete(key) && std::find(theirs.partners.begin(), theirs.partners.end(), key) != theirs.partners.end();
  });
  if (common_partner) {
    result.bonus += 0.15;
    result.reasons.emplace_back("même conjoint");
  }

  auto shared =
      static_cast<std::size_t>(std::count_if(mine.children.begin(), mine.children.end(), [&](std::string_view word) {
        return std::find(theirs.children.begin(), theirs.children.end(), word) != theirs.children.end();
      }));
  if (shared > 0) {
    // Three shared words still give 0.1, though the reason says 3.
    result.bonus += std::min(0.1, 0.05 * static_cast<double>(shared));
    result.reasons.push_back(std::to_string(shared) +
                             (shared == 1 ? " enfant de même prénom" : " enfants de même prénom"));
  }
  return result;
}

double relatives_ceiling(const Side& local, const Side& foreign, std::size_t one, std::size_t other) {
  // Added in the same order as the bonus, so rounding cannot lift a full bonus above its ceiling.
  // The parent penalty is left out because it only lowers the result.
  double ceiling = 0.0;
  if (!local.parents(one).empty() && !foreign.parents(other).empty()) ceiling += 0.24;
  if (!local.partners(one).empty() && !foreign.partners(other).empty()) ceiling += 0.15;
  if (!local.children(one).empty() && !foreign.children(other).empty()) ceiling += 0.1;
  return ceiling;
}

}  // namespace arborel::domain::matching::detail
