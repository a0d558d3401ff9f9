// Persistence of the family graph in SQLite: FamilyRepository stores and loads
// one profile's tree over one ProfileDatabase (connection, lock, scopes,
// cache), keeping the rules that database states.
//
// Thread safety: one repository serves every worker thread of its profile;
// every public operation may be called from any thread, and from inside
// `exclusively`, `in_one_state` or a cached computation of its own.
//
// The class is implemented over several files, one per concern:
// repository.cpp (the live state), repository_persons.cpp,
// repository_search.cpp, repository_ages.cpp, repository_graph.cpp, and the
// records store (links, unions, events, documents, places...) in files of its
// own. Row layouts shared by all of them are in row_encoding.hpp.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/life_event.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/places/place.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/imported_records.hpp"
#include "arborel/storage/profile_database.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The key of the tree setting that names the root person.
inline constexpr std::string_view ROOT_SETTING = "root_person";

// For each suggestion field ("place", "first_name", "last_name"), the
// (table, column) pairs whose stored values are offered, in order.
struct SuggestionSource {
  std::string_view table;
  std::string_view column;
};
const std::map<std::string, std::vector<SuggestionSource>, std::less<>>& SUGGESTION_SOURCES();

// The kind of a reviewable piece ("person", "union", "event", "document") and
// its table.
const std::map<std::string, std::string, std::less<>>& REVIEWABLE_TABLES();

// The tables whose rows count_rows may count.
inline constexpr std::array<std::string_view, 5> COUNTED_TABLES{"persons", "parent_links", "unions", "events",
                                                                "documents"};

struct PersonList;
class LiveState;

// One page of a name search and the number of persons that match in all.
struct PersonSearchResult {
  std::vector<domain::Person> persons;
  std::int64_t total = 0;
};

// What deleting a set of persons removes with them (filled by the removal
// summary of the records store). Immutable value.
struct RemovalSummary {
  std::int64_t persons = 0;           // given identifiers that are stored persons
  std::int64_t handmade_persons = 0;  // of those, persons of provenance "user"
  std::int64_t photos = 0;            // of those, persons with a photo file name
  std::int64_t parent_links = 0;      // links whose parent or child is among them
  std::int64_t unions = 0;            // unions whose first or second partner is among them
  std::int64_t events = 0;            // events of those persons
  std::int64_t documents = 0;         // documents of those persons
  bool root_removed = false;          // whether the root person is among them

  friend bool operator==(const RemovalSummary&, const RemovalSummary&) = default;
};

// The storage of one profile over its ProfileDatabase.
class FamilyRepository {
 public:
  using Version = ProfileDatabase::Version;

  // Takes ownership of a connection returned by open_database. Runs no
  // statement.
  explicit FamilyRepository(Connection connection);
  ~FamilyRepository();
  FamilyRepository(const FamilyRepository&) = delete;
  FamilyRepository& operator=(const FamilyRepository&) = delete;

  // The database every operation below works over.
  ProfileDatabase& database() { return database_; }

  // Waits for the running operation of any other thread, then closes the
  // connection without committing. No operation may follow (they would fail
  // with SqliteError).
  void close() { database_.close(); }

  // ProfileDatabase::exclusively: `work` may call this repository.
  template <typename Work>
  auto exclusively(Work&& work) -> std::invoke_result_t<Work&> {
    return database_.exclusively(std::forward<Work>(work));
  }

  // ProfileDatabase::in_one_state: every read of this repository inside
  // `work` sees one state of the file (the way a snapshot of LevelDB serves
  // a reader).
  template <typename Work>
  auto in_one_state(Work&& work) -> std::invoke_result_t<Work&> {
    return database_.in_one_state(std::forward<Work>(work));
  }

  // ProfileDatabase::durably_together: the writes of this repository inside
  // `work` reach the file together.
  void durably_together(const std::function<void()>& work) { database_.durably_together(work); }

  // ProfileDatabase::backup_to.
  void backup_to(const std::filesystem::path& path) { database_.backup_to(path); }

  // ProfileDatabase::cached: the value of `key` for the current state of the
  // file, computed at most once per state and shared, read only.
  template <typename T, typename Compute>
  std::shared_ptr<const T> cached(const CacheKey<T>& key, Compute&& compute) {
    return database_.cached(key, std::forward<Compute>(compute));
  }

  // --- Persons -------------------------------------------------------------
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

  // all_persons, cached (under "persons", with the stored names that order
  // it) until the next change of the file; shared and read only.
  std::shared_ptr<const std::vector<domain::Person>> shared_persons();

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

  // --- Search and suggestions ----------------------------------------------

  // The persons whose first or last name contains every word of `query`
  // (words cut at white space; case, accents and the ligatures œ, æ ignored;
  // "%", "_" and "\" match themselves), one page in display order, and how
  // many match in all. An empty query matches everyone.
  PersonSearchResult search_persons(std::string_view query = "", std::int64_t limit = 50, std::int64_t offset = 0);

  // Up to `limit` distinct stored values of `field` (a key of
  // SUGGESTION_SOURCES) whose folded form contains the folded `query`
  // (white space runs collapsed): values starting with it, or with a word
  // starting with it after a space, first; then the most used; then by
  // folded form and stored text. Values that are empty, blank or "?" are
  // never offered. Throws MissingKey for an unknown field.
  std::vector<std::string> suggest(std::string_view field, std::string_view query, std::int64_t limit = 10);

  // --- Family graph --------------------------------------------------------

  // A new graph of the whole tree (genders, parent links, unions), owned by
  // the caller, with the link (parent, child) of `excluded_link` left out
  // when given. Throws DomainError or InvalidValue for stored rows that break
  // a rule.
  domain::FamilyGraph load_graph(
      const std::optional<std::pair<std::string, std::string>>& excluded_link = std::nullopt);

  // load_graph, cached under "graph" until the next change of the file;
  // shared and read only. Code that adds to a graph loads its own.
  std::shared_ptr<const domain::FamilyGraph> shared_graph();

  // The generation row of every person (domain::chronology::
  // compute_generations over the shared graph and every person), kept while
  // the graph does not change; shared and read only. Throws what reading a
  // stored row throws.
  std::shared_ptr<const domain::chronology::GenerationRows> shared_generations();

  // The birth year of every person, recorded or estimated
  // (domain::chronology::compute_birth_years over the shared persons, graph
  // and generation rows, bounded by the current local year), kept while the
  // graph and the persons' births and deaths do not change; shared and read
  // only. Throws what reading a stored row throws.
  std::shared_ptr<const domain::chronology::BirthYears> shared_birth_years();

  // --- Anomalies -------------------------------------------------------------

  // The anomalies of the whole tree that name the person (ignored ones
  // included), in the order of the whole search over the shared person
  // list, graph and events, judged on `today` (the local day when absent);
  // empty for an unknown person. Reads no more of the tree than the
  // person's relatives and the persons it is compared with.
  std::vector<domain::anomalies::Anomaly> anomalies_naming(
      std::string_view identifier, std::optional<std::chrono::year_month_day> today = std::nullopt);

  // Every anomaly of the tree (ignored ones included) in the order of
  // domain::anomalies::find_anomalies over the shared person list, graph and
  // every event, judged on `today` (the local day when absent). Kept from
  // one call to the next and brought up to date from what changed; shared
  // and read only. Errors of reading the tree pass on.
  std::shared_ptr<const std::vector<domain::anomalies::Anomaly>> anomalies(
      std::optional<std::chrono::year_month_day> today = std::nullopt);

  // ===== Family records store ================================================
  // Every write below runs in one transaction scope, all or nothing, and
  // counts one write for the cache whether it commits or not; a refusal met
  // before its scope opens (a missing person, a broken graph rule) writes
  // nothing and counts nothing. Updates keep the stored identifier,
  // provenance and kept GEDCOM lines, and return the record they were given.
  // Database errors (a constraint refusing a row) pass on unchanged.

  // --- Parent links ----------------------------------------------------------
  // A link is named by its pair; a missing one is reported by NotFoundError
  // carrying "<parent> -> <child>".

  // The stored link. Throws NotFoundError with the link's pair.
  domain::ParentLink get_parent_link(std::string_view parent_identifier, std::string_view child_identifier);

  // Stores `link` with its kind and provenance, and returns it. Checked, in
  // the same transaction as the write, against the graph of the tree as it
  // stands under the write lock (the cached graph when its state is still
  // the file's, else one loaded then).
  // Throws NotFoundError with the parent's, then the child's identifier for a
  // missing person; DomainError "Un lien existe déjà entre ces deux
  // personnes.", "Ce lien créerait un cycle : une personne serait son propre
  // ancêtre." or "Une personne a au plus deux parents biologiques.".
  const domain::ParentLink& add_parent_link(const domain::ParentLink& link);

  // Changes the kind of the stored link of the pair of `link` (its stored
  // provenance stays) and returns `link`. Checked as add_parent_link is,
  // as if that link were absent. Throws NotFoundError with the link's pair, or the
  // DomainError of the cycle or biological parents rule.
  const domain::ParentLink& update_parent_link(const domain::ParentLink& link);

  // Throws NotFoundError with the link's pair.
  void remove_parent_link(std::string_view parent_identifier, std::string_view child_identifier);

  // --- Unions ----------------------------------------------------------------

  // Stores `union_` and returns it. Throws NotFoundError with the first
  // missing partner (the first partner tested first).
  const domain::Union& add_union(const domain::Union& union_);

  // The stored union. Throws NotFoundError with `identifier`; a stored row
  // that breaks a Union rule gives its DomainError.
  domain::Union get_union(std::string_view identifier);

  // Replaces the stored union's partners, kind, start, end and end reason,
  // and recalculates, in the same transaction, the births stated as an age
  // at this union. Throws NotFoundError with the first missing partner, then
  // with the union's identifier when no union has it.
  const domain::Union& update_union(const domain::Union& union_);

  // Removes the union; births stated as an age at it keep their date and
  // lose their age rule. Throws NotFoundError with `identifier`.
  void remove_union(std::string_view identifier);

  // --- Events ----------------------------------------------------------------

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

  // --- Documents -------------------------------------------------------------
  // Only records: stored files are the callers' business. "Oldest first" is
  // the order of insertion time, then of insertion.

  // Stores `document` and returns it. A missing person or an identifier in
  // use gives the database's ConstraintError.
  const domain::Document& add_document(const domain::Document& document);

  // The stored document. Throws NotFoundError with `identifier`.
  domain::Document get_document(std::string_view identifier);

  // Replaces the title, file name, media type, description and source URL
  // (never the person or the provenance) and returns `document`. Throws
  // NotFoundError with its identifier.
  const domain::Document& update_document(const domain::Document& document);

  // Throws NotFoundError with `identifier`.
  void remove_document(std::string_view identifier);

  // The documents of a person, oldest first; empty for an unknown person.
  std::vector<domain::Document> list_documents(std::string_view person_identifier);

  // Every document by person, each list oldest first; keys in the order of
  // each person's oldest document.
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_by_person();

  // The stored file names of the person's documents, oldest first, then of
  // its photo when it has a non-empty one. Throws NotFoundError with
  // `identifier` for an unknown person.
  std::vector<std::string> file_names_of_person(std::string_view identifier);

  // Of `file_names`, those that a stored person (its photo) or document
  // names, in the order given. Counts no write.
  std::vector<std::string> file_names_in_use(const std::vector<std::string>& file_names);

  // --- Places, root person, ignored anomalies --------------------------------
  // Place and anomaly keys are opaque texts, stored and compared exactly.

  // Every stored place by key. A stored status that is no PlaceStatus fails
  // the whole read with InvalidValue.
  std::unordered_map<std::string, domain::places::Place> all_places();

  // Stores `place` under its key, replacing the whole row of that key.
  void save_place(const domain::places::Place& place);

  // Stores `place` only while its key has no row (a row written meanwhile,
  // by hand or by another lookup, is kept), and returns the row stored under
  // the key afterwards. One transaction; counts one write.
  domain::places::Place save_new_place(const domain::places::Place& place);

  // The root person, when the setting names a person that exists.
  std::optional<std::string> root_identifier();

  // Names `identifier` as the root person, or removes the setting when
  // absent. Throws NotFoundError with `identifier` (the empty text included)
  // when no person has it; the setting is then unchanged.
  void set_root(const std::optional<std::string>& identifier);

  // The keys of the anomalies marked as correct.
  std::unordered_set<std::string> ignored_anomalies();

  // Adds (`ignored`) or removes `key`; either is no error when already done.
  void set_anomaly_ignored(std::string_view key, bool ignored);

  // --- Provenance and review -------------------------------------------------

  // Gives one piece its provenance. `kind` is "person", "union", "event",
  // "document" (by identifier) or "parent_link" (identifier "<parent>:<child>",
  // split at the first colon). Throws NotFoundError with `identifier` as
  // passed when no piece matches; MissingKey (not NotFoundError) for any
  // other kind.
  void set_provenance(std::string_view kind, std::string_view identifier, domain::Provenance provenance);

  // The provenances of what hangs on a person, under exactly the keys
  // "parent_link" (as parent or child), "union" (either partner), "event",
  // "document", in that order. An unknown person gives four empty lists.
  arborel::InsertionOrderedMap<std::vector<domain::Provenance>> items_of_person(std::string_view identifier);

  // (person identifier, number of pieces the assistant entered and nobody
  // reviewed), most pieces first, then by identifier. A parent link counts
  // for its child, a union for its first partner.
  std::vector<std::pair<std::string, std::int64_t>> pending_review();

  // --- Imported records and kept GEDCOM lines --------------------------------

  // Writes a whole set of new records in one transaction and one commit, all
  // or nothing, persons first, the import mark last. Tests no graph rule and
  // calculates no birth. Throws AlreadyImported, having written nothing,
  // when the content hash of `imported_file` is marked already as the write
  // begins (the look and the write are one transaction, so of two imports
  // of one file only one writes). Any other error (a constraint refusing a
  // row) passes on unchanged after the rollback.
  void import_records(const ImportedRecords& records);

  // The kept GEDCOM records, in the order they were written.
  std::vector<KeptGedcomRecord> gedcom_records();

  // The references of each person in the files it was imported from, each
  // list oldest first; keys in the order of each person's first reference.
  arborel::InsertionOrderedMap<std::vector<std::string>> external_references();

  // The same in one read, each reference with the source it belongs to.
  arborel::InsertionOrderedMap<std::vector<ExternalReference>> sourced_external_references();

  // The kept GEDCOM records, in the order they were written, each with the
  // source of the import that kept it.
  std::vector<SourcedGedcomRecord> sourced_gedcom_records();

  // When the file of `content_hash` was imported ("YYYY-MM-DD HH:MM:SS",
  // UTC), or absent.
  std::optional<std::string> import_date(std::string_view content_hash);

  // How many stored references have `source` exactly or begin with `source`
  // followed by "@" (ASCII letters of that prefix match in either case).
  std::int64_t count_references(std::string_view source);

  // --- Reads of a whole tree in pieces ----------------------------------------
  // For readers that must not hold the whole tree at once (an export). Each
  // call is one read under the lock; no snapshot spans two calls. The views
  // handed to a visitor hold during that call only; a visitor must not call
  // the repository.

  // One person row as a walk over every person sees it.
  struct PersonKey {
    std::string_view identifier;
    std::string_view first_name;  // as stored, untrimmed
    std::string_view last_name;
    domain::Gender gender;
    bool has_photo = false;  // a photo file name is stored
    bool has_documents = false;
    std::optional<int> birth_age{};          // the stated age of an age rule
    std::string_view birth_age_reference{};  // its reference text, or empty
  };

  // Calls `visit` with every person, in table order (the order all_persons
  // sorts from); `has_documents` is read only `with_documents`.
  void for_each_person_key(bool with_documents, const std::function<void(const PersonKey&)>& visit);

  // Calls `visit` with every parent link (parent, child, kind) in the order
  // load_graph adds them.
  void for_each_parent_link(
      const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit);

  // Calls `visit` with every union, in the order load_graph adds them.
  void for_each_union(const std::function<void(const domain::Union&)>& visit);

  // Calls `visit` with every external reference (person, source, reference),
  // oldest first.
  void for_each_external_reference(
      const std::function<void(std::string_view, std::string_view, std::string_view)>& visit);

  // The persons of `identifiers` (each at most once), in that order; unknown
  // ones are skipped. As get_persons, with the rows read in place.
  std::vector<domain::Person> person_piece(const std::vector<std::string>& identifiers);

  // The unions of `identifiers`, in that order; unknown ones are skipped.
  std::vector<domain::Union> get_unions(const std::vector<std::string>& identifiers);

  // The events of the persons of `identifiers` by person, each list
  // chronological (as events_by_person); persons without events are not keys.
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_of_persons(
      const std::vector<std::string>& identifiers);

  // The documents of the persons of `identifiers` by person, each list oldest
  // first (as documents_by_person).
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_of_persons(
      const std::vector<std::string>& identifiers);

  // --- Deletion of persons ----------------------------------------------------

  // Deletes a person with everything that hangs on it (the database's
  // cascade), the root setting when it names the person, and the age rules
  // of the partners' births stated at its unions. Stored files are not
  // touched. Throws NotFoundError with `identifier`.
  void delete_person(std::string_view identifier);

  // What delete_persons would remove, without writing; unknown identifiers
  // count nothing, a repeated one counts once. Counts no write.
  RemovalSummary removal_summary(const std::vector<std::string>& identifiers);

  // Deletes the stored persons among `identifiers` (unknown ones are
  // ignored), all or nothing, and returns, sorted, the non-empty stored file
  // names that they used and that no remaining person or document uses.
  std::vector<std::string> delete_persons(const std::vector<std::string>& identifiers);

 private:
  friend struct RepositoryInternals;  // white-box access for the tests

  template <typename Block>
  auto transaction(Block&& block) -> std::invoke_result_t<Block&, Connection&> {
    return database_.transaction(std::forward<Block>(block));
  }
  void checked_write(const std::function<void()>& check, const std::function<void(Connection&)>& write) {
    database_.checked_write(check, write);
  }
  // The connection, for statements run while holding the lock.
  Connection& connection() REQUIRES(database_.mutex()) { return database_.connection(); }

  // --- Person rows (run inside the caller's scope or lock) -----------------

  // Replace the profession rows (positions 0, 1, ...) and the situation rows
  // of `person`, on the connection of the running scope.
  static void write_professions(Connection& connection, const domain::Person& person);
  static void write_situations(Connection& connection, const domain::Person& person);
  // The professions of each given person, in order; every identifier is a key
  // (an empty list when it has none). The caller holds the lock.
  TextMap<std::vector<std::string>> professions_by_person(const std::vector<std::string>& identifiers);
  // The situations of the given persons, or of every person when absent;
  // persons without situations are not keys. The caller holds the lock.
  TextMap<std::set<domain::PersonSituation>> situations_by_person(
      const std::optional<std::vector<std::string>>& identifiers);

  // --- Births calculated from an age (run inside the caller's scope) -------

  // Whether `reference` ("death", "union:<id>", "event:<id>") belongs to the
  // person, and the date it refers to.
  static std::pair<bool, std::optional<domain::PartialDate>> age_reference_date(Connection& connection,
                                                                                std::string_view person_identifier,
                                                                                std::string_view reference,
                                                                                const domain::LifeEvent& death);
  // Sets the birth of `person` from its age, keeping the birth's place.
  // Throws DomainError when the reference is not the person's.
  static void apply_birth_from_age(Connection& connection, domain::Person& person);
  // After the union or event of `reference` changed: recalculates the births
  // that refer to it; a person that no longer belongs to it keeps its birth
  // and loses its age rule.
  static void refresh_ages(Connection& connection, std::string_view reference);
  // Before unions or events are removed: the persons whose age refers to them
  // keep their birth and lose the age rule.
  static void forget_ages(Connection& connection, const std::vector<std::string>& references);

  // search_persons run by the database, for trees whose person list cannot
  // be loaded whole (a stored row that breaks a rule).
  PersonSearchResult search_persons_in_database(std::string_view query, std::int64_t limit, std::int64_t offset);

  // Every person in display order with its stored names, and the same list
  // cached for the current state.
  PersonList load_person_list();
  std::shared_ptr<const PersonList> shared_person_list();

  // ===== Family records store (private) ======================================

  // The graph of the tree that a check inside checked_write must see: the
  // cached shared graph when the state under the write lock is the one it
  // was built for, else a freshly loaded one. The caller holds the lock.
  std::shared_ptr<const domain::FamilyGraph> graph_for_check();

  // The live state brought to the state of the file: read from the change
  // log when the version moved, loaded whole when the log cannot tell. In a
  // write scope that has written, a state loaded for the scope's uncommitted
  // rows that is not kept. The caller holds the lock and one transaction.
  // Throws what loading a stored row throws.
  std::shared_ptr<LiveState> synced_live();
  // Runs `read` on the synced live state in one hold of the lock and one
  // read transaction (the caller's when one is open).
  template <typename Read>
  auto with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&>;
  void read_live(const std::function<void(LiveState&)>& read);

  ProfileDatabase database_;
  std::shared_ptr<LiveState> live_;
  std::optional<Version> live_version_;  // the version live_ was last brought to
  std::int64_t live_sequence_ = 0;       // the last change of the log that live_ holds
  std::int64_t live_schema_ = 0;         // the schema version live_ was loaded under
};

template <typename Read>
auto FamilyRepository::with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&> {
  using Result = std::invoke_result_t<Read&, LiveState&>;
  std::optional<Result> result;
  read_live([&](LiveState& state) { result.emplace(read(state)); });
  return std::move(*result);
}

}  // namespace arborel::storage
