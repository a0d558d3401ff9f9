// The INDI records of an export: cross-references of persons, the tags of
// their optional events, and the lines of one record.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/exporters/gedcom/export_media.hpp"
#include "arborel/gedcom/gedcom_writer.hpp"

namespace arborel::exporters::gedcom {

// Cross-references of one export, by person identifier.
using References = std::unordered_map<std::string, std::string>;
// Cross-references taken so far in one export: one per person and family,
// short texts held in place in one table (no node per text).
using TakenReferences = boost::unordered_flat_set<std::string>;

// True when `reference` may be written as a cross-reference: "@", 1 to 20
// ASCII letters, digits or underscores, "@".
bool is_exportable_reference(std::string_view reference);

// The tag (and TYPE text, possibly empty) under which an optional event is
// written, chosen from its kind and title so that the import reads it back.
struct EventTagChoice {
  std::string tag;
  std::string type;
};
EventTagChoice event_tag_choice(domain::EventKind kind, const std::optional<std::string>& title);

// The reference of each person of `persons` (their identifiers, in export
// order): first its earliest imported
// reference that is exportable and free, then, for the others in order,
// "@I<n>@" with the smallest n after the last one given that is free. Every
// reference given is added to `used`.
References person_references(const std::vector<std::string_view>& persons,
                             const InsertionOrderedMap<std::vector<std::string>>& imported, TakenReferences& used);

// The reference of each person of an export, by position: `imported_of(i)`
// lists the references person i had in its imported files, oldest first.
// Same rule as person_references.
std::vector<std::string> numbered_references(
    std::size_t count, const std::function<std::span<const std::string>(std::size_t)>& imported_of,
    TakenReferences& used);

// `professions` as one OCCU value into `joined` (emptied first): each
// trimmed, empty ones left out, joined by ", ", as a Person keeps them.
void join_professions(std::span<const std::string> professions, std::string& joined);

// What an INDI record is written from: a person's values as a Person keeps
// them (names trimmed, professions trimmed and joined by ", ", empty ones
// left out), seen where they are kept (a Person, a stored row), which must
// outlive it.
struct IndividualFacts {
  std::string_view first_name{};
  std::string_view last_name{};
  domain::Gender gender = domain::Gender::UNKNOWN;
  domain::VitalStatus vital_status = domain::VitalStatus::UNKNOWN;  // DECEASED when the death is not empty
  arborel::gedcom::EventFacts birth{};
  arborel::gedcom::EventFacts death{};
  const domain::BirthFromAge* birth_from_age = nullptr;
  std::string_view professions{};
  std::optional<std::string_view> source{};
  const domain::GedcomExtra* extra = nullptr;  // never null
  // False: the "_birth" ("_death") marker of `extra` no longer holds, the
  // baptism (burial) it was deduced from not being written.
  bool birth_marker_holds = true;
  bool death_marker_holds = true;

  // The facts of `person`, markers holding.
  static IndividualFacts of(const domain::Person& person, std::string& professions);
};

// One INDI record. `events` in writing order, `spouse_of` the references of
// the person's families as a partner, `child_of` those as a child with the
// link kind, `media` the person's media entries. A birth (death) that equals
// the "_birth" ("_death") marker of a deduced fact and has no source is left
// out, the reading of the baptism (burial) giving it back: the caller drops
// the marker of a person whose baptism (burial) is not written.
void write_person(arborel::gedcom::GedcomWriter& writer, const domain::Person& person, std::string_view reference,
                  const std::vector<domain::PersonEvent>& events, const std::vector<std::string>& spouse_of,
                  const std::vector<std::pair<std::string, domain::ParentLinkKind>>& child_of,
                  const std::vector<MediaEntry>& media);
// The same from the facts of a person, whose markers that no longer hold
// say so.
void write_person(arborel::gedcom::GedcomWriter& writer, const IndividualFacts& person, std::string_view reference,
                  const std::vector<domain::PersonEvent>& events, const std::vector<std::string>& spouse_of,
                  const std::vector<std::pair<std::string, domain::ParentLinkKind>>& child_of,
                  const std::vector<MediaEntry>& media);

// One optional event at level 1, with an AGE line when `age` is given.
void write_person_event(arborel::gedcom::GedcomWriter& writer, const domain::PersonEvent& event,
                        std::optional<int> age = std::nullopt);

}  // namespace arborel::exporters::gedcom
