// Optional events of persons.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
// Writes keep the rules of the family records stated in repository.hpp.
#pragma once

#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class EventStore {
 public:
  EventStore(ProfileDatabase& database, LiveSync& live, PersonStore& persons)
      : database_(database), live_(live), persons_(persons) {}

  // Stores `event` and returns it. Throws NotFoundError with the event's
  // person identifier when that person does not exist.
  const domain::PersonEvent& add_event(const domain::PersonEvent& event);

  // The stored event. Throws NotFoundError with `identifier`.
  domain::PersonEvent get_event(std::string_view identifier);

  // Replaces the kind, title, dates, place, source and description of the
  // stored event of the same identifier and person, and recalculates, in the
  // same transaction, the births stated as an age at this event. Throws
  // NotFoundError with the event's identifier when no event has both.
  const domain::PersonEvent& update_event(const domain::PersonEvent& event);

  // Removes the event; births stated as an age at it keep their date and
  // lose their age rule. Throws NotFoundError with `identifier`.
  void remove_event(std::string_view identifier);

  // The events of a person in chronological order (PersonEvent::sort_key,
  // stable); empty for an unknown person.
  std::vector<domain::PersonEvent> list_events(std::string_view person_identifier);

  // Every event of the tree by person, each list chronological; persons
  // without events are not keys. A stored row that cannot become an event
  // fails the whole read.
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_by_person();

 private:
  ProfileDatabase& database_;
  LiveSync& live_;
  PersonStore& persons_;
};

}  // namespace arborel::storage
