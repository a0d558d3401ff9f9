/*
 * Pairs the persons of two graphs in two passes. Candidates come from shared identifiers or from
 * scoring persons whose last names fall in the same block, and `assign` turns them into one-to-one
 * matches. The sure matches of the first pass serve only to raise candidates whose parents or
 * partners they recognise. A second `assign` then starts afresh on the raised scores, and its
 * result alone is returned.
 */
#include "arborel/domain/matching/graph_matching.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "arborel/domain/matching/candidate_blocks.hpp"
#include "arborel/domain/matching/matching_constants.hpp"
#include "arborel/domain/matching/matching_side.hpp"
#include "arborel/domain/matching/name_similarity.hpp"
#include "arborel/domain/matching/pair_score.hpp"

namespace arborel::domain::matching {

namespace detail {

// Greedy: each pair is taken if both persons are still free. With A-X at 0.9, A-Y at 0.85 and B-Y
// at 0.7, A-X is taken, A-Y falls because A is gone, and B-Y is taken. The maps and sets hold
// views of the identifiers in `candidates`, which must stay unchanged throughout.
std::vector<Match> assign(const std::vector<Candidate>& candidates) {
  std::unordered_map<std::string_view, std::vector<double>> local_scores;
  std::unordered_map<std::string_view, std::vector<double>> foreign_scores;
  for (const Candidate& candidate : candidates) {
    // Every candidate is recorded, even one too low to be assigned or dropped later, because it
    // still counts as a rival.
    local_scores[candidate.local].push_back(candidate.score);
    foreign_scores[candidate.foreign].push_back(candidate.score);
  }
  std::vector<const Candidate*> order;
  order.reserve(candidates.size());
  for (const Candidate& candidate : candidates) order.push_back(&candidate);
  std::stable_sort(order.begin(), order.end(), [](const Candidate* left, const Candidate* right) {
    if (left->score != right->score) return left->score > right->score;
    if (left->local != right->local) return left->local < right->local;
    return left->foreign < right->foreign;
  });

  std::unordered_set<std::string_view> taken_local;
  std::unordered_set<std::string_view> taken_foreign;
  std::vector<Match> matches;
  for (const Candidate* candidate : order) {
    if (candidate->score < DOUBTFUL_SCORE || taken_local.contains(candidate->local) ||
        taken_foreign.contains(candidate->foreign)) {
      continue;
    }
    taken_local.insert(candidate->local);
    taken_foreign.insert(candidate->foreign);
    // The pair's own score sits in both lists: two close scores are itself.
    double floor = candidate->score - RIVAL_MARGIN;
    int close = 0;
    for (const auto* scores : {&local_scores[candidate->local], &foreign_scores[candidate->foreign]}) {
      for (double score : *scores) {
        // Better scores are not counted, so only rivals at or just below this pair cast doubt on
        // it. For 0.85, a rival at 0.78 lies above the floor of 0.75, which makes three close
        // scores and the pair unsure.
        if (floor < score && score <= candidate->score) ++close;
      }
    }
    // Judged on the unrounded score: 0.797 is shown as 0.8 but is not sure.
    bool sure = candidate->score >= SURE_SCORE && candidate->more_than_names && close <= 2;
    matches.push_back(
        Match{candidate->local, candidate->foreign, round_to_hundredths(candidate->score), sure, candidate->reasons});
  }
  return matches;
}

}  // namespace detail

std::vector<Match> find_matches(PersonRange local_persons, const FamilyGraph& local_graph, PersonRange foreign_persons,
                                const FamilyGraph& foreign_graph) {
  detail::Side local(local_persons, local_graph);
  detail::Side foreign(foreign_persons, foreign_graph);

  // A foreign person found under its own identifier with a related last name
  // is that record, compared with nobody else; the others meet the local
  // persons of their block.
  detail::PairScorer scorer(local, foreign);
  std::vector<detail::Candidate> candidates;
  std::vector<std::size_t> unpaired;
  for (std::size_t other = 0; other < foreign.size(); ++other) {
    const std::string& identifier = foreign.identifier(other);
    // An equal identifier is not enough, as two graphs may use it for different persons. With
    // unrelated last names the foreign person goes through the ordinary comparison.
    if (auto same = local.find(identifier); same && scorer.last_names(*same, other) != 0.0) {
      candidates.push_back({1.0, identifier, identifier, {"même fiche (arbre copié)"}, true});
    } else {
      unpaired.push_back(other);
    }
  }
  // All local persons stay in their blocks, even those matched by identifier, so they can still
  // meet rivals from the other graph.
  detail::Blocks local_blocks(local);
  detail::Blocks foreign_blocks(foreign, unpaired);
  // Keeps pairs that only the bonus could lift to the threshold: 0.5 - 0.2 = 0.3, so a pair at
  // 0.35 is kept and may reach 0.55.
  const double least = DOUBTFUL_SCORE - RELATIVE_BONUS;
  for (const auto& foreign_block : foreign_blocks.all()) {
    // Members of a block share one key, so the first stands for all.
    const auto* local_block = local_blocks.find(detail::block_key(foreign.last(foreign_block.front())));
    if (!local_block) continue;
    detail::for_each_pair_across(
        local, *local_block, foreign, foreign_block, scorer, [&](std::size_t one, std::size_t other) {
          if (auto scored = scorer.score(one, other, least)) {
            candidates.push_back({scored->score, local.identifier(one), foreign.identifier(other),
                                  std::move(scored->reasons), scored->more_than_names});
          }
        });
  }

  // Candidates are unique pairs: the assignment orders them completely, so
  // the order in which they were found plays no part.
  std::unordered_map<std::string_view, std::string_view> recognised;  // foreign to local, sure pairs only
  // Must outlive `recognised`, whose entries are views of the identifiers stored in these matches.
  std::vector<Match> first_pass = detail::assign(candidates);
  for (const Match& match : first_pass) {
    if (match.sure) recognised.emplace(match.foreign, match.local);
  }

  // The bonus is given once: only the pairs recognised by the first pass count.
  std::vector<detail::Candidate> boosted;
  boosted.reserve(candidates.size());
  // Copies the parents so that partners can be appended without touching the side. Children are
  // not included.
  auto relatives_of = [](const detail::Side& side, std::size_t index) {
    std::vector<std::size_t> relatives = side.parents(index);
    const auto& partners = side.partners(index);
    relatives.insert(relatives.end(), partners.begin(), partners.end());
    return relatives;
  };
  for (const detail::Candidate& candidate : candidates) {
    // Dereferenced unchecked: the identifiers of each candidate were read from these same two
    // sides.
    std::size_t one = *local.find(candidate.local);
    std::size_t other = *foreign.find(candidate.foreign);
    std::vector<std::size_t> local_relatives = relatives_of(local, one);
    int count = 0;
    for (std::size_t relative : relatives_of(foreign, other)) {
      auto found = recognised.find(foreign.identifier(relative));
      if (found == recognised.end()) continue;
      // Adds at most one per foreign relative. Roles are not compared, so a recognised parent on
      // one side may be a partner on the other.
      count += static_cast<int>(std::count_if(local_relatives.begin(), local_relatives.end(), [&](std::size_t kin) {
                                  return local.identifier(kin) == found->second;
                                }) > 0);
    }
    // One recognised relative is enough and more add nothing: 0.65 becomes 0.85 either way. The
    // lifted pair also counts as resting on more than names, so it can now be sure.
    if (count >= 1 && candidate.score < 1.0) {
      detail::Candidate lifted{std::min(1.0, candidate.score + RELATIVE_BONUS), candidate.local, candidate.foreign,
                               candidate.reasons, true};
      lifted.reasons.emplace_back("proches déjà reconnus identiques");
      boosted.push_back(std::move(lifted));
    } else {
      // Unraised candidates are kept too, both to be assigned and to act as rivals.
      boosted.push_back(candidate);
    }
  }

  std::vector<Match> matches = detail::assign(boosted);
  // `assign` returns its matches by unrounded score, so they are sorted again. A local person
  // appears once at most, which makes the identifier a final tie-break.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& left, const Match& right) {
    if (left.sure != right.sure) return left.sure;
    if (left.score != right.score) return left.score > right.score;
    return left.local < right.local;
  });
  return matches;
}

}  // namespace arborel::domain::matching
