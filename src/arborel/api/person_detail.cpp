#include "arborel/api/person_detail.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "arborel/api/anomaly_routes.hpp"
#include "arborel/base/text.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/kinship/kinship.hpp"
#include "arborel/domain/kinship/kinship_labels.hpp"
#include "arborel/domain/kinship/kinship_words.hpp"
#include "arborel/domain/kinship/orphanhood.hpp"

namespace arborel::api {

namespace {

using schemas::PersonSummary;
using schemas::RelativeEntry;

std::string slot_label(std::string_view slot) {
  for (const auto& [name, label] : KEPT_SLOT_LABELS) {
    if (name == slot) return std::string(label);
  }
  return std::string(slot);
}

bool shown_slot(std::string_view slot, std::string_view text) { return !text.empty() && !slot.starts_with('_'); }

// Undated relatives come last: 10000 lies above every valid year.
using BirthSortKey = std::tuple<int, int, int, std::string>;

BirthSortKey birth_sort_key(const PersonSummary& person) {
  const auto& date = person.birth.date;
  if (!date) return {10000, 0, 0, person.display_name};
  return {date->year, date->month.value_or(0), date->day.value_or(0), person.display_name};
}

// Names compare by code point, which is the byte order of UTF-8.
void sort_by_birth(std::vector<RelativeEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const RelativeEntry& left, const RelativeEntry& right) {
    return birth_sort_key(left.person) < birth_sort_key(right.person);
  });
}

// The label of the relative at one end of `link`: its parent end when
// `caregiver`, its child end otherwise, in the form for the gender the
// graph records.
std::string link_label(const domain::FamilyGraph& graph, const domain::ParentLink& link, bool caregiver) {
  auto gender = graph.gender_of(caregiver ? link.parent_identifier() : link.child_identifier());
  if (domain::is_filiation(link.kind())) {
    return domain::kinship::direct_line_word(1, !caregiver).for_gender(gender);
  }
  return domain::kinship::care_label(link.kind(), caregiver, gender);
}

// The graph's links of `identifier` in `first`, then in `second`; a person
// absent from a map reads as no link and adds no entry to the shared graph.
std::vector<domain::ParentLink> links_of(const domain::LinkTable& first, const domain::LinkTable& second,
                                         std::string_view identifier) {
  std::vector<domain::ParentLink> links = first.records_of(identifier);
  auto more = second.records_of(identifier);
  links.insert(links.end(), more.begin(), more.end());
  return links;
}

}  // namespace

std::vector<schemas::KeptGedcom> kept_gedcom(const domain::Person& person,
                                             const std::vector<domain::PersonEvent>& events,
                                             const std::vector<domain::Union>& unions) {
  std::vector<schemas::KeptGedcom> result;
  for (const auto& [slot, text] : person.gedcom_extra()) {
    if (shown_slot(slot, text)) result.push_back({slot_label(slot), text});
  }
  for (const auto& event : events) {
    const auto& text = event.gedcom_extra();
    if (!text || text->empty()) continue;
    const auto& title = event.title();
    std::string what = title && !title->empty() ? *title : std::string(event.kind().text());
    result.push_back({"Événement : " + what, *text});
  }
  for (const auto& union_ : unions) {
    for (const auto& [slot, text] : union_.gedcom_extra()) {
      if (!shown_slot(slot, text)) continue;
      result.push_back({"Union : " + (slot.empty() ? std::string("famille") : lower_case(slot_label(slot))), text});
    }
  }
  return result;
}

std::string sibling_label(const domain::FamilyGraph& graph, std::string_view identifier, std::string_view sibling) {
  for (const auto& relationship : domain::kinship::relationships_between(graph, identifier, sibling)) {
    if (relationship.category == domain::kinship::RelationshipCategory::CONSANGUINITY) return relationship.label;
  }
  return "";
}

schemas::PersonAnomaly person_anomaly(storage::FamilyRepository& repository, const domain::anomalies::Anomaly& anomaly,
                                      std::string_view identifier) {
  schemas::PersonAnomaly result{anomaly.key(), anomaly.code, std::string(anomaly.severity.text()), anomaly.message,
                                std::nullopt};
  if (anomaly.severity != domain::anomalies::Severity::DUPLICATE) return result;
  auto other = std::find_if(anomaly.persons.begin(), anomaly.persons.end(),
                            [&](const std::string& person) { return person != identifier; });
  if (other == anomaly.persons.end()) return result;
  auto found = repository.get_persons({*other});
  if (!found.empty()) {
    result.other = schemas::PersonReference{found.front().identifier(), domain::anomalies::name_of(found.front())};
  }
  return result;
}

namespace {

// The tree's anomalies less the ignored ones, as tree_anomalies gives them,
// narrowed to the person.
std::vector<schemas::PersonAnomaly> shown_anomalies(storage::FamilyRepository& repository, std::string_view identifier,
                                                    const std::vector<domain::anomalies::Anomaly>& naming) {
  std::vector<schemas::PersonAnomaly> shown;
  if (naming.empty()) return shown;
  auto ignored = repository.ignored_anomalies();
  for (const auto& anomaly : naming) {
    if (!ignored.contains(anomaly.key())) shown.push_back(person_anomaly(repository, anomaly, identifier));
  }
  return shown;
}

// The stored records of the person's parents and children (at the far end
// of its links), partners and siblings, by identifier.
std::unordered_map<std::string, domain::Person> relatives_by_identifier(
    storage::FamilyRepository& repository, std::string_view identifier,
    const std::vector<domain::ParentLink>& parent_links, const std::vector<domain::ParentLink>& child_links,
    const std::vector<domain::Union>& unions, const std::vector<std::string>& siblings) {
  std::set<std::string> related;
  for (const auto& link : parent_links) related.insert(link.parent_identifier());
  for (const auto& link : child_links) related.insert(link.child_identifier());
  for (const auto& union_ : unions) related.insert(union_.other_partner(identifier));
  related.insert(siblings.begin(), siblings.end());
  std::unordered_map<std::string, domain::Person> persons;
  for (auto& relative : repository.get_persons(std::vector<std::string>(related.begin(), related.end()))) {
    std::string key = relative.identifier();
    persons.emplace(std::move(key), std::move(relative));
  }
  return persons;
}

// What a page reads from the live state (under the lock, in a read scope):
// the person's links, unions and siblings with their labels, taken from the
// graph while it is held, so that the page keeps no hold of the graph
// itself (a write that changes a graph a reader holds must copy it). The
// person's own record is read with the rest of the page, from the same
// state of the file, outside the lock.
struct PageState {
  std::vector<domain::ParentLink> parent_links = {};
  std::vector<std::string> parent_labels = {};  // one per parent link
  std::vector<domain::ParentLink> child_links = {};
  std::vector<std::string> child_labels = {};
  std::vector<domain::Union> unions = {};
  std::vector<std::string> partner_labels = {};
  std::vector<std::string> siblings = {};
  std::vector<std::string> sibling_labels = {};
  std::vector<domain::anomalies::Anomaly> naming = {};
};

PageState read_page_state(storage::FamilyRepository& repository, std::string_view identifier) {
  PageState state;
  auto graph_pointer = repository.shared_graph();
  const domain::FamilyGraph& graph = *graph_pointer;
  state.parent_links = links_of(graph.parent_links, graph.care_links, identifier);
  for (const auto& link : state.parent_links) state.parent_labels.push_back(link_label(graph, link, true));
  state.child_links = links_of(graph.child_links, graph.caregiver_links, identifier);
  for (const auto& link : state.child_links) state.child_labels.push_back(link_label(graph, link, false));
  state.unions = graph.unions_of(identifier);
  for (const auto& union_ : state.unions) {
    state.partner_labels.push_back(domain::kinship::partner_label(union_.kind(), union_.is_ended(),
                                                                  graph.gender_of(union_.other_partner(identifier))));
  }
  state.siblings = graph.siblings_of(identifier);
  for (const auto& sibling : state.siblings) state.sibling_labels.push_back(sibling_label(graph, identifier, sibling));
  state.naming = repository.anomalies_naming(identifier);
  return state;
}

schemas::PersonDetail page_from(storage::FamilyRepository& repository, std::string_view identifier,
                                std::string_view base_url, const PageState& state) {
  // An unknown person has no links, unions or anomalies in the state: the
  // record's absence answers.
  const domain::Person person = repository.get_person(identifier);
  const auto& parent_links = state.parent_links;
  const auto& child_links = state.child_links;
  const auto& unions = state.unions;
  const auto& sibling_identifiers = state.siblings;

  auto persons =
      relatives_by_identifier(repository, identifier, parent_links, child_links, unions, sibling_identifiers);
  // A relative missing here was deleted by another connection after the
  // graph was read: the page leaves it out rather than fail.
  auto summary = [&](const std::string& relative) -> std::optional<PersonSummary> {
    auto found = persons.find(relative);
    if (found == persons.end()) return std::nullopt;
    return PersonSummary::from_domain(found->second, base_url);
  };

  schemas::PersonDetail detail;
  std::vector<domain::Person> filiation_parents;
  for (std::size_t index = 0; index < parent_links.size(); ++index) {
    const auto& link = parent_links[index];
    auto parent = summary(link.parent_identifier());
    if (!parent) continue;
    detail.parents.push_back({*parent, state.parent_labels[index], link.kind(), link.provenance()});
    if (domain::is_filiation(link.kind())) filiation_parents.push_back(persons.at(link.parent_identifier()));
  }
  for (std::size_t index = 0; index < child_links.size(); ++index) {
    const auto& link = child_links[index];
    auto child = summary(link.child_identifier());
    if (child) detail.children.push_back({*child, state.child_labels[index], link.kind(), link.provenance()});
  }
  for (const auto& loss : domain::kinship::compute_orphanhood(person, filiation_parents)) {
    const auto& parent = loss.parent.identifier();
    auto link = std::find_if(parent_links.begin(), parent_links.end(), [&](const domain::ParentLink& candidate) {
      return candidate.parent_identifier() == parent;
    });
    detail.orphanhood.push_back({*summary(parent),
                                 state.parent_labels[static_cast<std::size_t>(link - parent_links.begin())], loss.age,
                                 loss.maximum_age, loss.posthumous, loss.approximate});
  }
  for (std::size_t index = 0; index < sibling_identifiers.size(); ++index) {
    auto entry = summary(sibling_identifiers[index]);
    if (entry) detail.siblings.push_back({*entry, state.sibling_labels[index], std::nullopt, std::nullopt});
  }
  for (std::size_t index = 0; index < unions.size(); ++index) {
    const auto& union_ = unions[index];
    auto entry = summary(union_.other_partner(identifier));
    if (!entry) continue;
    detail.unions.push_back({schemas::UnionSchema::from_domain(union_), *entry, state.partner_labels[index]});
  }
  auto events = repository.list_events(identifier);

  detail.person = PersonSummary::from_domain(person, base_url);
  sort_by_birth(detail.children);
  sort_by_birth(detail.siblings);
  for (const auto& event : events) detail.events.push_back(schemas::EventSchema::from_domain(event));
  for (const auto& document : repository.list_documents(identifier)) {
    detail.documents.push_back(schemas::DocumentSchema::from_domain(document, base_url));
  }
  detail.kept_gedcom = kept_gedcom(person, events, unions);
  detail.anomalies = shown_anomalies(repository, identifier, state.naming);
  return detail;
}

}  // namespace

schemas::PersonDetail build_person_detail(storage::FamilyRepository& repository, std::string_view identifier,
                                          std::string_view base_url) {
  return page_from(repository, identifier, base_url, read_page_state(repository, identifier));
}

schemas::PersonDetail person_page(storage::FamilyRepository& repository, std::string_view identifier,
                                  std::string_view base_url) {
  return repository.read_in_one_state(
      [&] { return read_page_state(repository, identifier); },
      [&](const PageState& state) { return page_from(repository, identifier, base_url, state); });
}

}  // namespace arborel::api
