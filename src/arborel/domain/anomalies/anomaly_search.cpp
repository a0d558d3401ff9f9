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
  // look-ups and keeps its first place for the order.
  std::unordered_map<std::string_view, const Person*> by_identifier;
  std::unordered_map<std::string_view, std::size_t> position;
  by_identifier.reserve(persons.size());
  position.reserve(persons.size());
  for (const auto& person : persons) {
    by_identifier[person.identifier()] = &person;
    position.try_emplace(person.identifier(), position.size());
  }
  auto find_person = [&](std::string_view identifier) -> const Person* {
    auto found = by_identifier.find(identifier);
    return found == by_identifier.end() ? nullptr : found->second;
  };

  std::vector<Anomaly> found;
  std::unordered_set<std::string_view> handled_unions;
  std::vector<const Person*> children;
  for (const auto& person : persons) {
    const std::string& identifier = person.identifier();
    const auto* own_events = events.find(identifier);
    append(found, person_anomalies(person, own_events ? *own_events : no_events, today_date));

    if (const auto* links = graph.parent_links.find(identifier)) {
      for (const auto& link : *links) {
        if (const Person* parent = find_person(link.parent_identifier())) {
          append(found, parent_anomalies(*parent, person, link.kind()));
        }
      }
    }

    if (const auto* unions = graph.unions.find(identifier)) {
      for (const auto& union_ : *unions) {
        const Person* partner = find_person(union_.other_partner(identifier));
        if (partner == nullptr || handled_unions.contains(union_.identifier())) continue;
        handled_unions.insert(union_.identifier());
        bool person_first = union_.first_partner_identifier() == identifier;
        append(found, union_anomalies(union_, person_first ? person : *partner, person_first ? *partner : person));
      }
    }

    if (person.gender() == Gender::FEMALE) {
      children.clear();
      if (const auto* links = graph.child_links.find(identifier)) {
        for (const auto& link : *links) {
          if (link.kind() != ParentLinkKind::BIOLOGICAL) continue;
          if (const Person* child = find_person(link.child_identifier())) children.push_back(child);
        }
      }
      append(found, sibling_anomalies(person, children));
    }
  }

  for (const auto& duplicate : matching::find_duplicates(persons, graph)) {
    found.push_back(duplicate_anomaly(duplicate, find_person(duplicate.first)));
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
    auto first = position.find(anomaly.persons.front());
    keys.push_back({severity_rank(anomaly.severity), first == position.end() ? 0 : first->second, index});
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
