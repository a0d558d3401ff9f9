// Person records (with their professions and situations) of one profile.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/base/thread_annotations.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/person_list.hpp"
#include "arborel/storage/profile_database.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

// The tables whose rows count_rows may count.
inline constexpr std::array<std::string_view, 5> COUNTED_TABLES{"persons", "parent_links", "unions", "events",
                                                                "documents"};

class PersonStore {
 public:
  PersonStore(ProfileDatabase& database, LiveSync& live) : database_(database), live_(live) {}

  // Persons are listed in display order: known last names before "?", then
  // the last name under SQLite's NOCASE collation (ASCII letters only, so "É"
  // sorts after "Z"), then known first names before "?", then the first name
  // likewise.

  // Stores a new person with its professions and situations, and returns the
  // same record. When its birth is stated as an age, the calculated birth is
  // set on `person` first (and stays set even when the write then fails).
  // Throws DomainError "L'identifiant <identifier> existe déjà." for an
  // identifier in use, or "L'événement de référence de l'âge n'appartient pas
  // à cette personne." for an age whose union or event is not the person's.
  domain::Person& add_person(domain::Person& person);

  // Replaces the stored data of `person` (every column but its identifier,
  // provenance, kept GEDCOM lines and creation time), professions and
  // situations included, and returns the same record. The birth from an age
  // is applied as in add_person, before the person's existence is known.
  // Throws NotFoundError (the identifier) for an unknown person.
  domain::Person& update_person(domain::Person& person);

  // Reads the stored person of `identifier`, hands it to `edit` and stores
  // the record `edit` returns as update_person does, in one hold of the lock
  // and one transaction: no write of this server or of another connection
  // falls between the read and the write (a photo named meanwhile is never
  // undone by the name read here). Returns the stored record. Throws
  // NotFoundError with `identifier` for an unknown person; that or an error
  // of `edit` writes nothing and counts no write.
  domain::Person edit_person(std::string_view identifier,
                             const std::function<domain::Person(const domain::Person& stored)>& edit);

  // Names `photo_file_name` (absent: no photo) as the person's photo and
  // returns the name it replaces (absent when there was none or an empty
  // one). Only the photo column and the time of change are written, so an
  // edit of the person's other data made meanwhile is never undone. Throws
  // NotFoundError with `identifier` for an unknown person, writing nothing.
  std::optional<std::string> replace_photo(std::string_view identifier,
                                           const std::optional<std::string>& photo_file_name);

  // The stored person. Throws NotFoundError carrying `identifier`.
  domain::Person get_person(std::string_view identifier);

  // The persons of `identifiers`, in that order: unknown identifiers are
  // skipped, a repeated one gives its person each time. Any number of
  // identifiers costs three statements.
  std::vector<domain::Person> get_persons(const std::vector<std::string>& identifiers);

  // Every person, in display order.
  std::vector<domain::Person> all_persons();

  // Every person in display order with the stored names that order it, kept
  // up to date with the file; shared and read only (PersonList: read it as
  // a range, without copying).
  std::shared_ptr<const PersonList> shared_persons() { return shared_person_list(); }

  std::int64_t count_persons();

  // The number of rows of `table`, one of COUNTED_TABLES (exact spelling).
  // Throws InvalidValue whose message is `table` for any other name.
  std::int64_t count_rows(std::string_view table);

  // The latest `updated_at` of the persons ("YYYY-MM-DD HH:MM:SS", UTC), or
  // absent when there is none.
  std::optional<std::string> last_modified();

  // (identifier, updated_at) of the `limit` persons changed last, latest
  // first; among equal times the row inserted later first. A negative limit
  // gives every person.
  std::vector<std::pair<std::string, std::string>> recently_updated(std::int64_t limit);

  // --- For the other stores -------------------------------------------------

  // Replace the profession rows (positions 0, 1, ...) and the situation rows
  // of `person`, on the connection of the running scope.
  static void write_professions(Connection& connection, const domain::Person& person);
  static void write_situations(Connection& connection, const domain::Person& person);
  // The professions of each given person, in order; every identifier is a key
  // (an empty list when it has none). Reads on `connection`, whose lock the
  // caller holds.
  static TextMap<std::vector<std::string>> professions_by_person(Connection& connection,
                                                                 const std::vector<std::string>& identifiers);
  // The situations of the given persons, or of every person when absent;
  // persons without situations are not keys. Reads on `connection`, whose
  // lock the caller holds.
  static TextMap<std::set<domain::PersonSituation>> situations_by_person(
      Connection& connection, const std::optional<std::vector<std::string>>& identifiers);

  // Every person in display order with its stored names, and the same list
  // cached for the current state.
  PersonList load_person_list();
  std::shared_ptr<const PersonList> shared_person_list();

 private:
  ProfileDatabase& database_;
  LiveSync& live_;
};

}  // namespace arborel::storage
