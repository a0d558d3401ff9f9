// Optional events of persons in EventStore: add, read, replace, remove,
// list in chronological order.
#include <algorithm>

#include "arborel/base/errors.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/event_store.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

const std::string& insert_event_sql() {
  static const std::string sql = insert_statement("events", EVENT_COLUMNS);
  return sql;
}

// Every column but the first two (identifier, person) and the last two
// (provenance, gedcom_extra), which an update never rewrites.
const std::string& update_event_sql() {
  static const std::string sql = "UPDATE events SET " +
                                 assignments(std::span(EVENT_COLUMNS).subspan(2, EVENT_COLUMNS.size() - 4)) +
                                 " WHERE identifier = ? AND person_identifier = ?";
  return sql;
}

void sort_chronologically(std::vector<domain::PersonEvent>& events) {
  std::ranges::stable_sort(events, {}, [](const domain::PersonEvent& event) { return event.sort_key(); });
}

}  // namespace

const domain::PersonEvent& EventStore::add_event(const domain::PersonEvent& event) {
  database_.checked_write(
      [&] { persons_.get_person(event.person_identifier()); },
      [&](Connection& connection) { connection.execute(insert_event_sql(), person_event_values(event)); });
  return event;
}

domain::PersonEvent EventStore::get_event(std::string_view identifier) {
  std::optional<Row> row;
  {
    MutexLock guard(database_.mutex());
    row = database_.connection().query_one("SELECT * FROM events WHERE identifier = ?",
                                           SqlValues{std::string(identifier)});
  }
  if (!row) throw NotFoundError(std::string(identifier));
  return person_event_from_row(*row);
}

const domain::PersonEvent& EventStore::update_event(const domain::PersonEvent& event) {
  database_.transaction([&](Connection& connection) {
    auto values = person_event_values(event);
    SqlValues parameters(values.begin() + 2, values.end() - 2);
    parameters.push_back(event.identifier());
    parameters.push_back(event.person_identifier());
    // The person is part of the condition: an event never moves to another
    // person, and one given with another person is refused as unknown.
    if (connection.execute(update_event_sql(), parameters) == 0) throw NotFoundError(event.identifier());
    refresh_ages(connection, domain::AgeReference::of_event(event.identifier()));
  });
  return event;
}

void EventStore::remove_event(std::string_view identifier) {
  database_.transaction([&](Connection& connection) {
    forget_ages(connection, {domain::AgeReference::of_event(std::string(identifier))});
    if (connection.execute("DELETE FROM events WHERE identifier = ?", SqlValues{std::string(identifier)}) == 0) {
      throw NotFoundError(std::string(identifier));
    }
  });
}

std::vector<domain::PersonEvent> EventStore::list_events(std::string_view person_identifier) {
  auto rows =
      database_.query("SELECT * FROM events WHERE person_identifier = ?", SqlValues{std::string(person_identifier)});
  std::vector<domain::PersonEvent> events;
  events.reserve(rows.size());
  for (const auto& row : rows) events.push_back(person_event_from_row(row));
  sort_chronologically(events);
  return events;
}

arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> EventStore::events_by_person() {
  try {
    return live_.with_live([](LiveState& state) { return state.events_by_person(); });
  } catch (const DomainError&) {
  } catch (const InvalidValue&) {
  }
  // A person row that breaks a rule fails the live state; the events may
  // still be read.
  auto rows = database_.query("SELECT * FROM events");
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> result;
  for (const auto& row : rows) {
    auto event = person_event_from_row(row);
    result[event.person_identifier()].push_back(std::move(event));
  }
  for (const auto& entry : result) sort_chronologically(result[entry.first]);
  return result;
}

}  // namespace arborel::storage
