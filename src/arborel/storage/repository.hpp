// Persistence of the family graph in SQLite: FamilyRepository is one
// profile's tree over one ProfileDatabase (connection, lock, write scopes,
// version, cache), the live state kept at the file's state (LiveSync) and
// one store per kind of record. Each store's header states its operations;
// this class hands every call to its store, so that code that works with a
// whole tree needs one object.
//
// Thread safety: one repository serves every worker thread of its profile;
// every operation may be called from any thread, and from inside
// `exclusively`, `in_one_state` or a cached computation of its own.
//
// Rules of the family records (links, unions, events, documents, places,
// root, review, imports, deletion): every write of their stores runs in one transaction scope, all or nothing, and
// counts one write for the cache whether it commits or not; a refusal met
// before its scope opens (a missing person, a broken graph rule) writes
// nothing and counts nothing. Updates keep the stored identifier,
// provenance and kept GEDCOM lines, and return the record they were given.
// Database errors (a constraint refusing a row) pass on unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/storage/deletion_store.hpp"
#include "arborel/storage/document_store.hpp"
#include "arborel/storage/event_store.hpp"
#include "arborel/storage/graph_store.hpp"
#include "arborel/storage/import_store.hpp"
#include "arborel/storage/link_store.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/piece_reader.hpp"
#include "arborel/storage/profile_database.hpp"
#include "arborel/storage/review_store.hpp"
#include "arborel/storage/search_store.hpp"
#include "arborel/storage/setting_store.hpp"
#include "arborel/storage/union_store.hpp"

namespace arborel::storage {

class FamilyRepository {
 public:
  using Version = ProfileDatabase::Version;
  using PersonKey = PieceReader::PersonKey;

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
  void close() {
    live_.stop_background_load();
    database_.close();
  }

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

  // Runs `prepare` (no arguments), then `work` (given what `prepare`
  // returned, as a const reference), both seeing one state of the file:
  // `prepare` under the lock, with the live state at that state, and `work`
  // outside it, its reads of this repository on a read connection of its own
  // (LiveSync::open_read_scope), so that other threads' reads and writes go
  // on meanwhile. Where no such scope opens, both run in in_one_state.
  // Returns what `work` returns; errors pass on.
  template <typename Prepare, typename Work>
  auto read_in_one_state(Prepare&& prepare, Work&& work) {
    using Prepared = std::invoke_result_t<Prepare&>;
    std::optional<Prepared> prepared;
    auto scope = live_.open_read_scope([&] { prepared.emplace(prepare()); });
    if (!scope) {
      return database_.in_one_state([&] {
        const Prepared state = prepare();
        return work(state);
      });
    }
    return work(std::as_const(*prepared));
  }

  // ProfileDatabase::durably_together: the writes of this repository inside
  // `work` reach the file together.
  void durably_together(const std::function<void()>& work) { database_.durably_together(work); }

  // ProfileDatabase::durably_together_holding the databases of `sources`
  // (repositories whose trees `work` reads; this one may be among them).
  void durably_together_reading(const std::vector<FamilyRepository*>& sources, const std::function<void()>& work) {
    std::vector<ProfileDatabase*> others;
    others.reserve(sources.size());
    for (auto* source : sources) others.push_back(&source->database_);
    database_.durably_together_holding(std::move(others), work);
  }

  // ProfileDatabase::backup_to.
  void backup_to(const std::filesystem::path& path) { database_.backup_to(path); }

  // ProfileDatabase::cached: the value of `key` for the current state of the
  // file, computed at most once per state and shared, read only.
  template <typename T, typename Compute>
  std::shared_ptr<const T> cached(const CacheKey<T>& key, Compute&& compute) {
    return database_.cached(key, std::forward<Compute>(compute));
  }

  // --- Persons (PersonStore, person_store.hpp) --------------------------
  domain::Person& add_person(domain::Person& person) { return persons_.add_person(person); }
  domain::Person& update_person(domain::Person& person) { return persons_.update_person(person); }
  domain::Person edit_person(std::string_view identifier,
                             const std::function<domain::Person(const domain::Person& stored)>& edit) {
    return persons_.edit_person(identifier, edit);
  }
  std::optional<std::string> replace_photo(std::string_view identifier,
                                           const std::optional<std::string>& photo_file_name) {
    return persons_.replace_photo(identifier, photo_file_name);
  }
  domain::Person get_person(std::string_view identifier) { return persons_.get_person(identifier); }
  std::vector<domain::Person> get_persons(const std::vector<std::string>& identifiers) {
    return persons_.get_persons(identifiers);
  }
  std::vector<domain::Person> all_persons() { return persons_.all_persons(); }
  std::shared_ptr<const PersonList> shared_persons() { return persons_.shared_persons(); }
  std::int64_t count_persons() { return persons_.count_persons(); }
  std::int64_t count_rows(std::string_view table) { return persons_.count_rows(table); }
  std::optional<std::string> last_modified() { return persons_.last_modified(); }
  std::vector<std::pair<std::string, std::string>> recently_updated(std::int64_t limit) {
    return persons_.recently_updated(limit);
  }

  // --- Search and suggestions (SearchStore, search_store.hpp) -----------
  PersonSearchResult search_persons(std::string_view query = "", std::int64_t limit = 50, std::int64_t offset = 0) {
    return search_.search_persons(query, limit, offset);
  }
  std::vector<std::string> suggest(std::string_view field, std::string_view query, std::int64_t limit = 10) {
    return search_.suggest(field, query, limit);
  }

  // --- Family graph (GraphStore, graph_store.hpp) -----------------------
  domain::FamilyGraph load_graph(
      const std::optional<std::pair<std::string, std::string>>& excluded_link = std::nullopt) {
    return graph_.load_graph(excluded_link);
  }
  std::shared_ptr<const domain::FamilyGraph> shared_graph() { return graph_.shared_graph(); }
  std::shared_ptr<const domain::chronology::GenerationRows> shared_generations() { return graph_.shared_generations(); }
  std::size_t generation_count() { return graph_.generation_count(); }
  GenerationCountValues generation_count_values() { return graph_.generation_count_values(); }
  void keep_generation_count(const GenerationCountValues& computed) { graph_.keep_generation_count(computed); }
  std::shared_ptr<const domain::chronology::BirthYears> shared_birth_years() { return graph_.shared_birth_years(); }
  ChronologyValues chronology() { return graph_.chronology(); }
  void keep_chronology(const ChronologyValues& computed) { graph_.keep_chronology(computed); }

  // --- Anomalies (GraphStore, graph_store.hpp) --------------------------
  std::vector<domain::anomalies::Anomaly> anomalies_naming(
      std::string_view identifier, std::optional<std::chrono::year_month_day> today = std::nullopt) {
    return graph_.anomalies_naming(identifier, today);
  }
  std::shared_ptr<const domain::anomalies::AnomalyList> anomalies(
      std::optional<std::chrono::year_month_day> today = std::nullopt) {
    return graph_.anomalies(today);
  }
  std::vector<std::string> anomaly_names(const std::vector<std::string_view>& identifiers) {
    return graph_.anomaly_names(identifiers);
  }

  // --- Parent links (LinkStore, link_store.hpp) -------------------------
  domain::ParentLink get_parent_link(std::string_view parent_identifier, std::string_view child_identifier) {
    return links_.get_parent_link(parent_identifier, child_identifier);
  }
  const domain::ParentLink& add_parent_link(const domain::ParentLink& link) { return links_.add_parent_link(link); }
  const domain::ParentLink& update_parent_link(const domain::ParentLink& link) {
    return links_.update_parent_link(link);
  }
  void remove_parent_link(std::string_view parent_identifier, std::string_view child_identifier) {
    return links_.remove_parent_link(parent_identifier, child_identifier);
  }

  // --- Unions (UnionStore, union_store.hpp) -----------------------------
  const domain::Union& add_union(const domain::Union& union_) { return unions_.add_union(union_); }
  domain::Union get_union(std::string_view identifier) { return unions_.get_union(identifier); }
  const domain::Union& update_union(const domain::Union& union_) { return unions_.update_union(union_); }
  void remove_union(std::string_view identifier) { return unions_.remove_union(identifier); }

  // --- Events (EventStore, event_store.hpp) -----------------------------
  const domain::PersonEvent& add_event(const domain::PersonEvent& event) { return events_.add_event(event); }
  domain::PersonEvent get_event(std::string_view identifier) { return events_.get_event(identifier); }
  const domain::PersonEvent& update_event(const domain::PersonEvent& event) { return events_.update_event(event); }
  void remove_event(std::string_view identifier) { return events_.remove_event(identifier); }
  std::vector<domain::PersonEvent> list_events(std::string_view person_identifier) {
    return events_.list_events(person_identifier);
  }
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_by_person() {
    return events_.events_by_person();
  }

  // --- Documents (DocumentStore, document_store.hpp) --------------------
  const domain::Document& add_document(const domain::Document& document) { return documents_.add_document(document); }
  domain::Document get_document(std::string_view identifier) { return documents_.get_document(identifier); }
  const domain::Document& update_document(const domain::Document& document) {
    return documents_.update_document(document);
  }
  void remove_document(std::string_view identifier) { return documents_.remove_document(identifier); }
  std::vector<domain::Document> list_documents(std::string_view person_identifier) {
    return documents_.list_documents(person_identifier);
  }
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_by_person() {
    return documents_.documents_by_person();
  }
  std::vector<std::string> file_names_of_person(std::string_view identifier) {
    return documents_.file_names_of_person(identifier);
  }
  std::vector<std::string> file_names_in_use(const std::vector<std::string>& file_names) {
    return documents_.file_names_in_use(file_names);
  }

  // --- Places, root person, ignored anomalies (SettingStore, setting_store.hpp) ---
  std::unordered_map<std::string, domain::places::Place> all_places() { return settings_.all_places(); }
  void save_place(const domain::places::Place& place) { return settings_.save_place(place); }
  domain::places::Place save_new_place(const domain::places::Place& place) { return settings_.save_new_place(place); }
  std::optional<std::string> root_identifier() { return settings_.root_identifier(); }
  void set_root(const std::optional<std::string>& identifier) { return settings_.set_root(identifier); }
  std::unordered_set<std::string> ignored_anomalies() { return settings_.ignored_anomalies(); }
  void set_anomaly_ignored(std::string_view key, bool ignored) { return settings_.set_anomaly_ignored(key, ignored); }

  // --- Provenance and review (ReviewStore, review_store.hpp) ------------
  void set_provenance(std::string_view kind, std::string_view identifier, domain::Provenance provenance) {
    return review_.set_provenance(kind, identifier, provenance);
  }
  arborel::InsertionOrderedMap<std::vector<domain::Provenance>> items_of_person(std::string_view identifier) {
    return review_.items_of_person(identifier);
  }
  std::vector<std::pair<std::string, std::int64_t>> pending_review() { return review_.pending_review(); }

  // --- Imported records and kept GEDCOM lines (ImportStore, import_store.hpp) ---
  void import_records(const ImportedRecords& records) { return imports_.import_records(records); }
  void import_batches(const std::optional<ImportedFile>& imported_file, std::size_t logged_rows,
                      const NextImportBatch& next_batch) {
    return imports_.import_batches(imported_file, logged_rows, next_batch);
  }
  std::vector<KeptGedcomRecord> gedcom_records() { return imports_.gedcom_records(); }
  arborel::InsertionOrderedMap<std::vector<std::string>> external_references() {
    return imports_.external_references();
  }
  arborel::InsertionOrderedMap<std::vector<ExternalReference>> sourced_external_references() {
    return imports_.sourced_external_references();
  }
  std::vector<SourcedGedcomRecord> sourced_gedcom_records() { return imports_.sourced_gedcom_records(); }
  std::optional<std::string> import_date(std::string_view content_hash) { return imports_.import_date(content_hash); }
  std::int64_t count_references(std::string_view source) { return imports_.count_references(source); }

  // --- Reads of a whole tree in pieces (PieceReader, piece_reader.hpp) ---
  void for_each_person_key(bool with_documents, const std::function<void(const PersonKey&)>& visit) {
    return pieces_.for_each_person_key(with_documents, visit);
  }
  void for_each_parent_link(
      const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit) {
    return pieces_.for_each_parent_link(visit);
  }
  using UnionKey = PieceReader::UnionKey;
  void for_each_union(const std::function<void(const UnionKey&)>& visit) { return pieces_.for_each_union(visit); }
  void for_each_event_holder(const std::function<void(std::string_view)>& visit) {
    return pieces_.for_each_event_holder(visit);
  }
  void for_each_profession_holder(const std::function<void(std::string_view)>& visit) {
    return pieces_.for_each_profession_holder(visit);
  }
  void for_each_external_reference(
      const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) {
    return pieces_.for_each_external_reference(visit);
  }
  std::vector<std::optional<domain::Person>> persons_at(const std::vector<std::int64_t>& rows,
                                                        const std::vector<std::string>& with_professions) {
    return pieces_.persons_at(rows, with_professions);
  }
  void for_each_person_at(const std::vector<std::int64_t>& rows, const std::vector<std::string>& with_professions,
                          const PieceReader::PersonAtVisit& visit) {
    pieces_.for_each_person_at(rows, with_professions, visit);
  }
  std::vector<std::optional<domain::Union>> unions_at(const std::vector<std::int64_t>& rows) {
    return pieces_.unions_at(rows);
  }
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_of_persons(
      const std::vector<std::string>& identifiers) {
    return pieces_.events_of_persons(identifiers);
  }
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_of_persons(
      const std::vector<std::string>& identifiers) {
    return pieces_.documents_of_persons(identifiers);
  }

  // --- Deletion of persons (DeletionStore, deletion_store.hpp) ----------
  void delete_person(std::string_view identifier) { return deletion_.delete_person(identifier); }
  std::vector<std::string> delete_person_returning_files(std::string_view identifier) {
    return deletion_.delete_person_returning_files(identifier);
  }
  RemovalSummary removal_summary(const std::vector<std::string>& identifiers) {
    return deletion_.removal_summary(identifiers);
  }
  std::vector<std::string> delete_persons(const std::vector<std::string>& identifiers) {
    return deletion_.delete_persons(identifiers);
  }

 private:
  friend struct RepositoryInternals;  // white-box access for the tests

  ProfileDatabase database_;
  LiveSync live_;
  PersonStore persons_;
  SearchStore search_;
  GraphStore graph_;
  LinkStore links_;
  UnionStore unions_;
  EventStore events_;
  DocumentStore documents_;
  SettingStore settings_;
  ReviewStore review_;
  ImportStore imports_;
  PieceReader pieces_;
  DeletionStore deletion_;
};

}  // namespace arborel::storage
