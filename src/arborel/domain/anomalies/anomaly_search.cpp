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

int severity_rank(Severity severity) { return static_cast<int>(severity.value()); }

// A probable duplicate named by its first person; the reasons that only say
// the names agree are left out, since every pair rests on more than names.
Anomaly duplicate_anomaly(const matching::Duplicate& duplicate, const Person* first) {
  std::string reasons;
  for (const auto& reason : duplicate.reasons) {
    if (reason == "même nom" || reason == "même prénom") continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += reason;
  }
  std::string name = first == nullptr ? std::string() : name_of(*first);
  return Anomaly{"probable_duplicate",
                 Severity::DUPLICATE,
                 name + " est peut-être en double (" + reasons + ").",
                 {duplicate.first, duplicate.second}};
}

}  // namespace

std::vector<Anomaly> find_anomalies(const std::vector<Person>& persons, const FamilyGraph& graph,
                                    const EventsByPerson& events, std::optional<std::chrono::year_month_day> today) {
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
  std::vector<const Person*> person_at(graph.person_count(), nullptr);
  std::vector<PersonIndex> index_of(persons.size(), NO_PERSON);
  by_identifier.reserve(persons.size());
  for (std::size_t at = 0; at < persons.size(); ++at) {
    const auto& person = persons[at];
    by_identifier.try_emplace(person.identifier(), Place{by_identifier.size(), nullptr}).first->second.person = &person;
    index_of[at] = graph.index_of(person.identifier());
    if (index_of[at] != NO_PERSON) person_at[index_of[at]] = &person;
  }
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
      handled_unions.insert(&union_);
      append(found, union_anomalies(union_, person_first ? person : *partner, person_first ? *partner : person));
    });

    if (person.gender() == Gender::FEMALE) {
      children.clear();
      graph.for_each_child_link(index, [&](PersonIndex child, ParentLinkKind kind) {
        if (kind == ParentLinkKind::BIOLOGICAL && person_at[child] != nullptr) children.push_back(person_at[child]);
      });
      append(found, sibling_anomalies(person, children));
    }
  }

  for (const auto& duplicate : matching::find_duplicates(persons, graph)) {
    auto first = by_identifier.find(duplicate.first);
    found.push_back(duplicate_anomaly(duplicate, first == by_identifier.end() ? nullptr : first->second.person));
  }

  // Keys computed once: the sort compares each anomaly many times.
  struct Keyed {
    int rank;
    std::size_t position;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(found.size());
  for (std::size_t index = 0; index < found.size(); ++index) {
    const auto& anomaly = found[index];
    auto first = by_identifier.find(anomaly.persons.front());
    keys.push_back({severity_rank(anomaly.severity), first == by_identifier.end() ? 0 : first->second.position, index});
  }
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

}  // namespace arborel::domain::anomalies
