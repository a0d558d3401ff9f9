/*
 * Runs the person, parent, union and sibling rules over a tree, adds the probable duplicates and
 * sorts the result for display. find_anomalies does it in one pass over a list, while the other
 * functions work through a PersonDirectory so that a caller can search one person or one group and
 * assemble the parts with ordered_anomalies. Both routes must find anomalies in the same order and
 * sort by the same keys, because the stable sort leaves ties as they were found. The graph numbers
 * persons by its own indices, which are not list positions, so the code keeps translating between
 * the two.
 */
#include "arborel/domain/anomalies/anomaly_search.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "arborel/base/local_day.hpp"
#include "arborel/domain/anomalies/parent_rules.hpp"
#include "arborel/domain/anomalies/person_rules.hpp"
#include "arborel/domain/anomalies/sibling_rules.hpp"
#include "arborel/domain/anomalies/union_rules.hpp"
#include "arborel/domain/matching/duplicates.hpp"

namespace arborel::domain::anomalies {
namespace {

PartialDate exact_day(const std::chrono::year_month_day& day) {
  return PartialDate(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                     static_cast<int>(static_cast<unsigned>(day.day())));
}

void append(std::vector<Anomaly>& found, std::vector<Anomaly>&& more) {
  std::move(more.begin(), more.end(), std::back_inserter(found));
}

// The rank is the declaration order: 0 for an error, 1 for a warning, 2 for a duplicate.
int severity_rank(Severity severity) { return static_cast<int>(severity.value()); }

}  // namespace

// The reasons that only say the names agree are left out, since every pair
// rests on more than names.
Anomaly duplicate_anomaly(const matching::Duplicate& duplicate, const Person* first) {
  std::string reasons;
  for (const auto& reason : duplicate.reasons) {
    if (reason == "même nom" || reason == "même prénom") continue;
    // The separator depends on what has been kept, not on the loop position, so a skipped first
    // reason leaves no leading comma.
    if (!reasons.empty()) reasons += ", ";
    reasons += reason;
  }
  std::string name = first == nullptr ? std::string() : name_of(*first);
  return Anomaly{"probable_duplicate",
                 Severity::DUPLICATE,
                 name + " est peut-être en double (" + reasons + ").",
                 {duplicate.first, duplicate.second}};
}

namespace {

// The order of find_anomalies: a stable sort by severity, the position of
// the first person (`position_of` its identifier), the code, of the
// anomalies in the order it finds them. Keys are computed once: the sort
// compares each anomaly many times.
template <typename PositionOf>
std::vector<Anomaly> sorted_by_position(std::vector<Anomaly>&& found, const PositionOf& position_of) {
  struct Keyed {
    int rank;
    std::size_t position;
    // Place of the anomaly in `found`, used to read its code while sorting and to move it out
    // afterwards.
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(found.size());
  for (std::size_t at = 0; at < found.size(); ++at) {
    // Takes the first person without a test, so an anomaly must name at least one person.
    keys.push_back({severity_rank(found[at].severity), position_of(found[at].persons.front()), at});
  }
  // Only the small keys move here. The comparison still reads codes from `found`, so the anomalies
  // may be moved out only once the sort is done.
  std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& left, const Keyed& right) {
    if (left.rank != right.rank) return left.rank < right.rank;
    if (left.position != right.position) return left.position < right.position;
    return found[left.index].code < found[right.index].code;
  });
  std::vector<Anomaly> sorted;
  sorted.reserve(found.size());
  for (const auto& key : keys) sorted.push_back(std::move(found[key.index]));
  return sorted;
}

std::vector<Anomaly> sorted_as_found(std::vector<Anomaly>&& found, const PersonDirectory& tree) {
  return sorted_by_position(std::move(found), [&](const std::string& identifier) {
    auto position = tree.position_of(identifier);
    // An identifier that is not in the tree sorts as if it stood first in the list;
    // ordered_anomalies uses the same fallback, which keeps the two orders alike.
    return position ? *position : 0;
  });
}

std::vector<Anomaly> duplicate_anomalies(const std::vector<matching::Duplicate>& duplicates,
                                         const PersonDirectory& tree) {
  std::vector<Anomaly> result;
  result.reserve(duplicates.size());
  for (const auto& duplicate : duplicates) {
    auto first = tree.position_of(duplicate.first);
    result.push_back(duplicate_anomaly(duplicate, first ? &tree.persons()[*first] : nullptr));
  }
  return result;
}

std::vector<const Person*> part_of(const std::vector<std::size_t>& positions, const PersonDirectory& tree) {
  std::vector<const Person*> part;
  part.reserve(positions.size());
  for (std::size_t at : positions) part.push_back(&tree.persons()[at]);
  return part;
}

}  // namespace

std::vector<Anomaly> anomalies_found_at(std::size_t at, const PersonDirectory& tree, const FamilyGraph& graph,
                                        std::chrono::year_month_day today) {
  const auto& persons = tree.persons();
  const Person& person = persons[at];
  // Goes from a graph index to a list position by way of the identifier; empty when the graph
  // knows a relative that the list does not hold.
  auto position_at = [&](PersonIndex index) { return tree.position_of(graph.identifier_at(index)); };
  std::vector<Anomaly> found = person_anomalies(person, tree.events_of(person.identifier()), exact_day(today));
  const PersonIndex node = graph.index_of(person.identifier());
  // A person without a place in the graph has no links to follow, so only the person rules apply.
  if (node == NO_PERSON) return found;
  graph.for_each_parent_link(node, [&](PersonIndex parent, ParentLinkKind kind) {
    if (auto position = position_at(parent)) append(found, parent_anomalies(persons[*position], person, kind));
  });
  graph.for_each_union(node, [&](const Union& union_) {
    // Searched at the partner that comes first in the list.
    const bool person_first = union_.first_partner_identifier() == person.identifier();
    // Takes the other side of the union, whichever side this person is on.
    auto partner =
        tree.position_of(person_first ? union_.second_partner_identifier() : union_.first_partner_identifier());
    // Both partners lead to the same union, and this test lets one of them report it. With
    // partners at positions 3 and 8, the search at 3 goes on since 8 is not below 3, and the
    // search at 8 stops since 3 is.
    if (!partner || *partner < at) return;
    const Person& other = persons[*partner];
    // The partners are passed in the union's own order, not in the order of the search, so the
    // result does not depend on who comes first in the list.
    append(found, union_anomalies(union_, person_first ? person : other, person_first ? other : person));
  });
  if (person.gender() == Gender::FEMALE) {
    std::vector<const Person*> children;
    graph.for_each_child_link(node, [&](PersonIndex child, ParentLinkKind kind) {
      // The sibling rules concern births of one mother, so children linked in another way are left
      // out.
      if (kind != ParentLinkKind::BIOLOGICAL) return;
      if (auto position = position_at(child)) children.push_back(&persons[*position]);
    });
    append(found, sibling_anomalies(person, children));
  }
  return found;
}

std::vector<std::size_t> PersonDirectory::group_members(std::string_view group) const {
  const auto& persons = this->persons();
  // Remembers the answer for each distinct last name, so that duplicate_group runs once per name
  // rather than once per person. The keys are views of the names held by the records, which must
  // outlive this map.
  std::unordered_map<std::string_view, bool> in_group;
  std::vector<std::size_t> members;
  for (std::size_t at = 0; at < persons.size(); ++at) {
    const std::string& last = persons[at].last_name();
    auto known = in_group.find(last);
    if (known == in_group.end()) known = in_group.emplace(last, matching::duplicate_group(last) == group).first;
    if (known->second) members.push_back(at);
  }
  return members;
}

namespace {

// `members` (positions) with every parent, child and partner of each, in
// list order.
std::vector<std::size_t> with_relatives(std::vector<std::size_t> compared, const PersonDirectory& tree,
                                        const FamilyGraph& graph) {
  const auto& persons = tree.persons();
  // The count is taken before relatives are added to the same vector. The loop therefore stops at
  // the original members and does not go on to relatives of relatives. It works by index because
  // push_back may reallocate the vector.
  const std::size_t members = compared.size();
  auto keep = [&](PersonIndex relative) {
    if (auto position = tree.position_of(graph.identifier_at(relative))) compared.push_back(*position);
  };
  for (std::size_t member = 0; member < members; ++member) {
    const PersonIndex node = graph.index_of(persons[compared[member]].identifier());
    if (node == NO_PERSON) continue;
    graph.for_each_parent(node, true, keep);
    graph.for_each_child_link(node, [&](PersonIndex child, ParentLinkKind) { keep(child); });
    graph.for_each_partner(node, [&](PersonIndex partner, const Union&) { keep(partner); });
  }
  // Sorting restores list order and brings repeats together for removal. If 4 and 9 are members
  // and 9 is a child of 4, the vector holds 4, 9, 9, 4 and ends as 4, 9.
  std::sort(compared.begin(), compared.end());
  compared.erase(std::unique(compared.begin(), compared.end()), compared.end());
  return compared;
}

}  // namespace

std::vector<std::size_t> compared_for(std::string_view group, const PersonDirectory& tree, const FamilyGraph& graph) {
  return with_relatives(tree.group_members(group), tree, graph);
}

std::vector<matching::Duplicate> group_duplicates(std::string_view group, const PersonDirectory& tree,
                                                  const FamilyGraph& graph) {
  // An empty group pairs nobody, and group_members must not be asked for one.
  if (group.empty()) return {};
  return matching::find_duplicates_within(part_of(compared_for(group, tree, graph), tree), graph, group);
}

AnomalyList ordered_anomalies(std::vector<AnomalyPart> found, std::vector<AnomalyPart> duplicates,
                              const PersonDirectory& tree) {
  // Views sorted as sorted_as_found sorts the values: the same keys, the
  // same stable order among equal ones, no anomaly copied.
  struct Keyed {
    int rank;
    std::size_t position;
    const Anomaly* anomaly;
  };
  std::vector<AnomalyPart> parts;
  parts.reserve(found.size() + duplicates.size());
  std::vector<Keyed> keys;
  // Reading what was found at persons before the duplicates, each in the order given, sets the
  // order that ties keep in the stable sort.
  for (auto* kind : {&found, &duplicates}) {
    for (auto& part : *kind) {
      if (!part) continue;
      for (const auto& anomaly : *part) {
        auto position = tree.position_of(anomaly.persons.front());
        // The key points into the shared vector. Moving its AnomalyPart into `parts` below
        // transfers ownership without moving the anomalies, so the pointer stays valid.
        keys.push_back({severity_rank(anomaly.severity), position ? *position : 0, &anomaly});
      }
      parts.push_back(std::move(part));
    }
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& left, const Keyed& right) {
    if (left.rank != right.rank) return left.rank < right.rank;
    if (left.position != right.position) return left.position < right.position;
    return left.anomaly->code < right.anomaly->code;
  });
  std::vector<const Anomaly*> order;
  order.reserve(keys.size());
  for (const auto& key : keys) order.push_back(key.anomaly);
  // The list receives the parts along with the pointers, since the parts are what keeps the
  // anomalies alive.
  return {std::move(parts), std::move(order)};
}

std::vector<matching::Duplicate> duplicates_of(std::size_t position, const PersonDirectory& tree,
                                               const FamilyGraph& graph) {
  const auto& person = tree.persons()[position];
  const std::string group = matching::duplicate_group(person.last_name());
  if (group.empty()) return {};
  // Only the members that may pair with the person are compared, with
  // their relatives, whose names and lines the pairs read.
  auto members = tree.group_members(group);
  matching::PairCandidates candidates(person);
  // The person itself must stay whatever the filter says, because the pairs are searched around
  // it. The last argument tells may_pair whether the member comes before the person in the list.
  std::erase_if(members, [&](std::size_t member) {
    return member != position && !candidates.may_pair(tree.persons()[member], member < position);
  });
  // Relatives are added after the filter, so it cannot drop one that a remaining member needs for
  // comparison.
  return matching::find_duplicates_of(part_of(with_relatives(std::move(members), tree, graph), tree), graph,
                                      person.identifier());
}

std::vector<Anomaly> anomalies_naming(std::string_view identifier, const PersonDirectory& tree,
                                      const FamilyGraph& graph, std::optional<std::chrono::year_month_day> today) {
  const auto own = tree.position_of(identifier);
  if (!own) return {};
  // The day is read once, so that all the finders are judged against the same date even if
  // midnight passes meanwhile.
  const auto day = today ? *today : local_today();

  // The anomalies that name the person are found at the person itself and
  // at its parents, children and partners.
  std::vector<std::size_t> finders{*own};
  const PersonIndex index = graph.index_of(identifier);
  if (index != NO_PERSON) {
    auto keep = [&](PersonIndex relative) {
      if (auto position = tree.position_of(graph.identifier_at(relative))) finders.push_back(*position);
    };
    graph.for_each_parent_link(index, [&](PersonIndex parent, ParentLinkKind) { keep(parent); });
    graph.for_each_child_link(index, [&](PersonIndex child, ParentLinkKind) { keep(child); });
    graph.for_each_partner(index, [&](PersonIndex partner, const Union&) { keep(partner); });
  }
  // A person reached through two links must be searched once, or its anomalies would appear twice.
  // List order also matters: it makes ties fall as they do in find_anomalies.
  std::sort(finders.begin(), finders.end());
  finders.erase(std::unique(finders.begin(), finders.end()), finders.end());
  std::vector<Anomaly> found;
  for (std::size_t at : finders) {
    for (auto& anomaly : anomalies_found_at(at, tree, graph, day)) {
      // A finder also yields anomalies about others, such as a parent's union with someone else,
      // so only those naming the person are kept.
      if (std::find(anomaly.persons.begin(), anomaly.persons.end(), identifier) != anomaly.persons.end()) {
        found.push_back(std::move(anomaly));
      }
    }
  }
  // Duplicates go in after the rule anomalies, as in the whole search.
  append(found, duplicate_anomalies(duplicates_of(*own, tree, graph), tree));
  return sorted_as_found(std::move(found), tree);
}

std::vector<Anomaly> find_anomalies(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                    std::optional<std::chrono::year_month_day> today) {
  const PartialDate today_date = exact_day(today ? *today : local_today());
  const std::vector<PersonEvent> no_events;

  // Views into `persons`: a repeated identifier takes the later record for
  // look-ups and keeps its first place for the order. Relatives are reached
  // through the graph's dense indices, so that walking the links costs no
  // look-up by text.
  struct Place {
    std::size_t position;
    const Person* person;
  };
  std::unordered_map<std::string_view, Place> by_identifier;
  // Indexed by graph index; a null entry marks someone the graph knows but `persons` does not
  // hold.
  std::vector<const Person*> person_at(graph.person_count(), nullptr);
  std::vector<PersonIndex> index_of(persons.size(), NO_PERSON);
  by_identifier.reserve(persons.size());
  for (std::size_t at = 0; at < persons.size(); ++at) {
    const auto& person = persons[at];
    // The position is the number of distinct identifiers seen so far, and try_emplace ignores it
    // when the identifier is already there. For the list A, B, A, the entry of A keeps position 0
    // while its record becomes the third one, and B has position 1.
    by_identifier.try_emplace(person.identifier(), Place{by_identifier.size(), nullptr}).first->second.person = &person;
    index_of[at] = graph.index_of(person.identifier());
    if (index_of[at] != NO_PERSON) person_at[index_of[at]] = &person;
  }
  // Gives null both for an identifier unknown to the graph and for a person outside the list.
  auto person_named = [&](std::string_view identifier) -> const Person* {
    PersonIndex index = graph.index_of(identifier);
    return index == NO_PERSON ? nullptr : person_at[index];
  };

  std::vector<Anomaly> found;
  std::unordered_set<const Union*> handled_unions;
  std::vector<const Person*> children;
  for (std::size_t at = 0; at < persons.size(); ++at) {
    const auto& person = persons[at];
    const std::string& identifier = person.identifier();
    const auto* own_events = events.find(identifier);
    // Runs before the graph test below, so a person missing from the graph still gets the person
    // rules.
    append(found, person_anomalies(person, own_events ? *own_events : no_events, today_date));
    const PersonIndex index = index_of[at];
    if (index == NO_PERSON) continue;

    graph.for_each_parent_link(index, [&](PersonIndex parent, ParentLinkKind kind) {
      if (person_at[parent] != nullptr) append(found, parent_anomalies(*person_at[parent], person, kind));
    });

    graph.for_each_union(index, [&](const Union& union_) {
      // The graph files a union under both partners with one record, so the
      // record's address names the union.
      if (handled_unions.contains(&union_)) return;
      const bool person_first = union_.first_partner_identifier() == identifier;
      const Person* partner =
          person_named(person_first ? union_.second_partner_identifier() : union_.first_partner_identifier());
      if (partner == nullptr) return;
      // Marked only once the partner is found and the rules are about to run; when the loop
      // reaches the other partner, the test above skips the union.
      handled_unions.insert(&union_);
      append(found, union_anomalies(union_, person_first ? person : *partner, person_first ? *partner : person));
    });

    if (person.gender() == Gender::FEMALE) {
      // One buffer serves all the women in turn, so it must be emptied before each one.
      children.clear();
      graph.for_each_child_link(index, [&](PersonIndex child, ParentLinkKind kind) {
        if (kind == ParentLinkKind::BIOLOGICAL && person_at[child] != nullptr) children.push_back(person_at[child]);
      });
      append(found, sibling_anomalies(person, children));
    }
  }

  // Runs after the loop so that duplicates follow the rule anomalies, in the order the duplicate
  // search gives them.
  for (const auto& duplicate : matching::find_duplicates(persons, graph)) {
    auto first = by_identifier.find(duplicate.first);
    found.push_back(duplicate_anomaly(duplicate, first == by_identifier.end() ? nullptr : first->second.person));
  }

  // Sorts by the positions recorded above, which count a repeated identifier once, at its first
  // place.
  return sorted_by_position(std::move(found), [&](const std::string& identifier) {
    auto first = by_identifier.find(identifier);
    return first == by_identifier.end() ? std::size_t{0} : first->second.position;
  });
}

}  // namespace arborel::domain::anomalies
