#include "arborel/domain/matching/relatives_evidence.hpp"

#include <algorithm>
#include <utility>

#include "arborel/domain/matching/name_similarity.hpp"

namespace arborel::domain::matching::detail {

namespace {

bool complete(const NameKey& key) { return !key.first.empty() && !key.second.empty(); }

// Name key to parent position, in the order of the parents; a key met again
// keeps its place and maps to the later parent.
using ParentMap = std::vector<std::pair<NameKey, std::size_t>>;

ParentMap parent_map(const Side& side, std::size_t index) {
  ParentMap map;
  for (std::size_t parent : side.parents(index)) {
    NameKey key = side.name_key(parent);
    auto found = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == map.end()) {
      map.emplace_back(key, parent);
    } else {
      found->second = parent;
    }
  }
  return map;
}

const std::pair<NameKey, std::size_t>* find_key(const ParentMap& map, const NameKey& key) {
  auto found = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == key; });
  return found == map.end() ? nullptr : &*found;
}

// The first complete key of `map` whose parent has `gender`.
std::optional<std::string_view> first_word_of_gender(const Side& side, const ParentMap& map, Gender gender) {
  for (const auto& [key, parent] : map) {
    if (complete(key) && side.person(parent).gender() == gender) return key.first;
  }
  return std::nullopt;
}

std::vector<NameKey> partner_keys(const Side& side, std::size_t index) {
  std::vector<NameKey> keys;
  for (std::size_t partner : side.partners(index)) keys.push_back(side.name_key(partner));
  return keys;
}

std::vector<std::string_view> child_first_words(const Side& side, std::size_t index) {
  std::vector<std::string_view> words;
  for (std::size_t child : side.children(index)) {
    std::string_view word = side.name_key(child).first;
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  return words;
}

}  // namespace

RelativesEvidence relatives(const Side& local, const Side& foreign, std::size_t one, std::size_t other) {
  RelativesEvidence result;

  ParentMap local_parents = parent_map(local, one);
  ParentMap foreign_parents = parent_map(foreign, other);
  std::vector<std::size_t> common;  // local parent positions, in the local map's order
  for (const auto& [key, parent] : local_parents) {
    if (complete(key) && find_key(foreign_parents, key)) common.push_back(parent);
  }
  if (!common.empty()) {
    result.bonus += std::min(0.24, 0.12 * static_cast<double>(common.size()));
    std::string names;
    for (std::size_t parent : common) {
      if (!names.empty()) names += " et ";
      names += local.person(parent).first_name();
    }
    result.reasons.push_back((common.size() >= 2 ? "mêmes parents (" : "même parent (") + names + ")");
  } else {
    for (Gender gender : {Gender::MALE, Gender::FEMALE}) {
      auto local_word = first_word_of_gender(local, local_parents, gender);
      auto foreign_word = first_word_of_gender(foreign, foreign_parents, gender);
      if (local_word && foreign_word && !first_names({std::string(*local_word)}, {std::string(*foreign_word)})) {
        result.bonus -= 0.15;
        break;
      }
    }
  }

  std::vector<NameKey> local_partners = partner_keys(local, one);
  std::vector<NameKey> foreign_partners = partner_keys(foreign, other);
  bool common_partner = std::any_of(local_partners.begin(), local_partners.end(), [&](const NameKey& key) {
    return complete(key) && std::find(foreign_partners.begin(), foreign_partners.end(), key) != foreign_partners.end();
  });
  if (common_partner) {
    result.bonus += 0.15;
    result.reasons.emplace_back("même conjoint");
  }

  std::vector<std::string_view> local_children = child_first_words(local, one);
  std::vector<std::string_view> foreign_children = child_first_words(foreign, other);
  std::size_t shared =
      static_cast<std::size_t>(std::count_if(local_children.begin(), local_children.end(), [&](std::string_view word) {
        return std::find(foreign_children.begin(), foreign_children.end(), word) != foreign_children.end();
      }));
  if (shared > 0) {
    result.bonus += std::min(0.1, 0.05 * static_cast<double>(shared));
    result.reasons.push_back(std::to_string(shared) +
                             (shared == 1 ? " enfant de même prénom" : " enfants de même prénom"));
  }
  return result;
}

bool relatives_may_agree(const Side& local, const Side& foreign, std::size_t one, std::size_t other) {
  return (!local.parents(one).empty() && !foreign.parents(other).empty()) ||
         (!local.partners(one).empty() && !foreign.partners(other).empty()) ||
         (!local.children(one).empty() && !foreign.children(other).empty());
}

}  // namespace arborel::domain::matching::detail
