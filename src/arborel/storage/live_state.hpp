// The whole-tree values of one profile kept up to date between requests:
// the person list in display order with its folded search keys, the counts
// of suggested values, the family graph and every event by person. A write,
// whoever makes it, is applied from what it changed (the change log names
// the records; only their rows are read again), never by reading the whole
// tree again.
//
// Contract: after `load` or `apply`, every value equals what a fresh read of
// the database gives for the state the connection saw (the same persons in
// the same order, the same graph with its orders, the same counts), so a
// value computed from them is the one a rebuild would compute.
//
// Thread safety: none of its own. The repository that owns it calls every
// operation under its lock. Values handed out (`persons`, `graph`) are
// shared and never change afterwards: a change made while one is held
// applies to a copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "arborel/base/hashing.hpp"
#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/base/shared_value.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/anomalies/anomaly_list.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/matching/duplicates.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/storage/chronology_values.hpp"
#include "arborel/storage/person_list.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// One distinct stored value of a suggestion field and how many stored
// columns hold it.
struct SuggestionCandidate {
  std::string folded;  // fold(value)
  std::string key;     // folded, letters A to Z lowered: what LIKE compares
  std::int64_t uses = 0;
};

// The candidates of one suggestion field by stored value.
using SuggestionCounts = std::unordered_map<std::string, SuggestionCandidate>;

// `text` folded, then the letters A to Z lowered as SQLite's LIKE compares
// them.
std::string like_key(std::string_view text);

class LiveState {
 public:
  // Every value read from the tables on `connection`, which the caller holds
  // in one read (or write) transaction. Throws what reading a stored row
  // throws (DomainError, InvalidValue) for a row that breaks a rule.
  static std::unique_ptr<LiveState> load(Connection& connection);

  // Brings every value to the state of `connection` (held by the caller in
  // one transaction), given every change logged since the last load or
  // apply, by reading the changed rows. An error (a changed row that breaks
  // a rule) leaves the values in no defined state: the caller discards them.
  void apply(Connection& connection, const std::vector<Change>& changes);

  // Every person in display order, with stored names and folded keys.
  std::shared_ptr<const PersonList> persons() const { return persons_.share(); }
  // The family graph, as FamilyRepository::load_graph builds it.
  std::shared_ptr<const domain::FamilyGraph> graph();
  // The generation row of every person (domain::chronology::
  // compute_generations over the graph and every identifier), kept while the
  // graph does not change.
  std::shared_ptr<const domain::chronology::GenerationRows> generations();
  // How many distinct rows `generations()` holds, kept as long.
  std::size_t generation_count();
  // The graph with the count of distinct rows kept for it (none when not
  // counted yet): taken under the lock, counted outside it by
  // complete_generation_count.
  GenerationCountValues generation_count_values();
  // Keeps the count of `computed` when its graph is still the current one.
  void keep_generation_count(const GenerationCountValues& computed);
  // The birth year of every person, recorded or estimated
  // (domain::chronology::compute_birth_years over the person list, the graph
  // and the generation rows, bounded by the current local year), kept while
  // the graph, the set of persons and their births and deaths do not change
  // and the year is the same.
  std::shared_ptr<const domain::chronology::BirthYears> birth_years();
  // The person list, the graph and the rows and years kept for them (null
  // when not kept), for the current local year: taken under the lock, the
  // rest computed outside it by complete_chronology.
  ChronologyValues chronology();
  // Keeps the rows and years of `computed` (made complete from what
  // `chronology` gave) when nothing they are computed from changed since:
  // the next reader is then served without computing them again.
  void keep_chronology(const ChronologyValues& computed);
  // The candidates of the suggestion field `field` (a key of
  // SUGGESTION_SOURCES).
  const SuggestionCounts& suggestions(std::string_view field) const;
  // Every event by person in chronological order, persons without events
  // left out, as FamilyRepository::events_by_person reads them: keys in the order of each person's first event.
  InsertionOrderedMap<std::vector<domain::PersonEvent>> events_by_person() const;
  // The events of one person in chronological order.
  std::vector<domain::PersonEvent> events_of(std::string_view person) const;
  // The position of the person in `persons()`, if it is there.
  std::optional<std::size_t> position_of(std::string_view identifier) const;
  // The anomalies of the tree that name the person, in the order of the
  // whole search (domain::anomalies::anomalies_naming), judged on `today`
  // (the local day when absent). Found from the person's relatives and the
  // members of its name group (an index kept up to date), and kept until
  // the next change or day, so that the page shown after a write does not
  // search again what the write's own answer searched.
  std::vector<domain::anomalies::Anomaly> anomalies_naming(std::string_view identifier,
                                                           std::optional<std::chrono::year_month_day> today);
  // Every anomaly of the tree in the order of the whole search
  // (domain::anomalies::find_anomalies), judged on `today`. Kept by parts
  // (what is found at each person, the duplicates of each group of names)
  // and brought up to date from what changed since the last call: what is
  // found at the changed persons and their relatives; in the groups of
  // names they are in or left, their pairs (a whole group searched again
  // only when a change of filiation may part or join its lines); searched
  // whole on the first call and when the day changes. The list shares the
  // parts: no anomaly is copied to put it together.
  std::shared_ptr<const domain::anomalies::AnomalyList> anomalies(std::chrono::year_month_day today);

 private:
  struct StoredPerson {
    std::int64_t rowid;
    domain::Gender gender;
    std::uint32_t slot;  // its position's entry in positions_
    // The stored texts offered as suggestions: first name, last name, birth
    // place, death place (absent for NULL).
    std::optional<std::string> texts[4];
  };
  struct StoredUnion {
    std::int64_t rowid;
    domain::Union union_;
    std::optional<std::string> places[2];  // start, end
  };
  struct StoredEvent {
    std::int64_t rowid;
    domain::PersonEvent event;
    std::optional<std::string> place;
  };
  class Directory;

  LiveState();
  // The steps of `load`, in this order.
  void load_persons(Connection& connection);
  void load_links(Connection& connection);
  void load_unions(Connection& connection);
  void load_events(Connection& connection);

  void count(std::string_view field, const std::optional<std::string>& value, std::int64_t step);
  void apply_person(Connection& connection, const std::string& identifier);
  void apply_link(Connection& connection, const std::string& parent, const std::string& child);
  void apply_union(Connection& connection, const std::string& identifier);
  void apply_event(Connection& connection, const std::string& identifier);
  // The steps of `apply_person`: the person's row read as a record; the
  // record taken out of the list and the indexes (returning it), put in at
  // its place (returning the place), or moved from its former place to its
  // new one (returning that); the graph told of the gender and row of a
  // person it held, `old` (its former rowid and gender).
  static domain::Person read_person(Connection& connection, const Row& row, const std::string& identifier);
  std::optional<domain::Person> unlist_person(TextMap<StoredPerson>::iterator old);
  std::size_t list_person(domain::Person person, StoredPerson stored);
  std::size_t relist_person(TextMap<StoredPerson>::iterator old, domain::Person person, StoredPerson stored);
  void file_gender(const std::string& identifier, std::pair<std::int64_t, domain::Gender> old, std::int64_t rowid,
                   domain::Gender gender);
  // The first position whose person comes at or after (last, first, rowid)
  // in display order.
  std::size_t place_of(const std::string& last, const std::string& first, std::int64_t rowid) const;
  // Records the position of each person of the list in [from, to).
  void number_positions(std::size_t from, std::size_t to);
  // A slot for a person put in the list, and one given back.
  std::uint32_t take_slot();
  void free_slot(std::uint32_t slot) { free_slots_.push_back(slot); }
  // The duplicate group of a last name, folded once per distinct name.
  const std::string& group_of(const std::string& last_name);
  void join_group(std::uint32_t slot, const std::string& last_name);
  void leave_group(std::uint32_t slot, const std::string& last_name);

  // The list to change in place, with room for persons put in later.
  PersonList& own_persons();
  // The room kept in a list of `persons` for persons put in later, so that
  // putting one in rarely moves every record to a larger block.
  static std::size_t room_for(std::size_t persons);
  // The graph to change in place (the values computed from it dropped).
  domain::FamilyGraph& own_graph();
  // Whether a person row of `rowid` comes after every person the kept
  // graph files (false without a graph).
  bool after_every_person(std::int64_t rowid) const;
  // The graph and what was computed from it dropped, built again on use.
  void drop_graph();
  // The birth years (and the generation rows) dropped, computed again on use.
  void drop_birth_years();
  void drop_generations();
  void rebuild_graph();
  // Marks what the next anomaly search must search again; `matched` when
  // the change may change the person's duplicates (not its events).
  void touch(const std::string& person, bool matched = true) {
    touched_.insert(person);
    if (matched) matched_.insert(person);
  }
  // The duplicates of one group of names in the order of the whole search,
  // with the rounded score of each pair, which orders them.
  struct GroupDuplicates {
    domain::anomalies::AnomalyPart anomalies;
    std::vector<double> scores;
  };
  void search_every_anomaly(std::chrono::year_month_day today);
  // The steps of bringing the anomaly search up to date from what changed:
  // what is found at the changed persons and their relatives searched
  // again; the groups whose pairs may have changed (none when every group
  // must be searched again), split into those whose filiations changed,
  // searched whole, and those where only the pairs of the persons of
  // `matched_` are searched again; and the whole list put together from
  // the parts.
  void search_again_at_changed(const Directory& tree, const domain::FamilyGraph& graph,
                               std::chrono::year_month_day today);
  struct GroupsToSearch {
    std::set<std::string> whole;
    std::set<std::string> patched;
  };
  std::optional<GroupsToSearch> groups_to_search_again(const domain::FamilyGraph& graph);
  bool add_groups_across_filiations(const domain::FamilyGraph& graph, std::set<std::string>& groups);
  void search_group_again(const std::string& group, const Directory& tree, const domain::FamilyGraph& graph);
  void patch_group(const std::string& group, const std::vector<std::size_t>& changed, const Directory& tree,
                   const domain::FamilyGraph& graph);
  // Keeps `pairs` (score and anomaly, in the group's order) as the
  // duplicates of `group`.
  void keep_group(const std::string& group, std::vector<std::pair<double, domain::anomalies::Anomaly>>&& pairs);
  domain::anomalies::Anomaly duplicate_anomaly(const domain::matching::Duplicate& duplicate) const;
  void put_anomalies_together(const Directory& tree);

  SharedValue<PersonList> persons_;
  TextMap<StoredPerson> stored_persons_;
  // The position in `persons()` of each stored person by its slot, a number
  // it keeps while stored (freed ones are reused) and the list keeps its
  // record at: a person moved in the list renumbers the persons it passes
  // by integers, without looking any identifier up.
  std::vector<std::size_t> positions_;  // by slot
  std::vector<std::uint32_t> free_slots_;
  std::map<std::int64_t, domain::ParentLink> links_;  // by rowid: the table's order
  // The rowid of each link by its two persons, viewed in the link that
  // `links_` holds under that rowid (a link's texts never move): a million
  // links keep no second copy of their identifiers.
  struct LinkEnds {
    std::string_view parent;
    std::string_view child;
    bool operator==(const LinkEnds&) const = default;
  };
  struct LinkEndsHash {
    std::size_t operator()(const LinkEnds& ends) const noexcept {
      return quick_text_hash(ends.parent) * 31 + quick_text_hash(ends.child);
    }
  };
  std::unordered_map<LinkEnds, std::int64_t, LinkEndsHash> link_rowids_;
  std::map<std::int64_t, std::string> unions_order_;  // rowid to identifier
  std::unordered_map<std::string, StoredUnion> unions_;
  std::unordered_map<std::string, StoredEvent> events_;
  std::map<std::int64_t, std::string> events_order_;                                       // rowid to identifier
  std::unordered_map<std::string, std::map<std::int64_t, std::string>> events_by_person_;  // rowid to event
  std::map<std::string, SuggestionCounts, std::less<>> suggestions_;
  // None: built again on first use. Its persons with a gender entry are
  // exactly the listed persons (each filed when built, a person put in last
  // filed, any other change of the set dropping it), so the rows are laid
  // out over them.
  std::optional<SharedValue<domain::FamilyGraph>> graph_;
  std::shared_ptr<const domain::chronology::GenerationRows> generations_;  // null: computed again on use
  std::optional<std::size_t> generation_count_;                            // none: computed again on use
  std::shared_ptr<const domain::chronology::BirthYears> birth_years_;
  int birth_years_year_ = 0;  // the current year birth_years_ was bounded by
  // The rows and years placed by the graph's numbers, as the whole graph
  // computes them (null: none), for the current year placed_year_; the maps
  // above are made from them when asked. Dropped with the birth years.
  std::shared_ptr<const domain::chronology::Placement> placed_;
  int placed_year_ = 0;
  // Renewed, unique in the process, each time the rows or years are dropped.
  std::uint64_t chronology_epoch_;
  // The slots of the persons of each duplicate group (none for the empty
  // group), and the group of each last name met.
  TextMap<std::unordered_set<std::uint32_t>> group_members_;
  TextMap<std::string> groups_of_names_;

  // The anomalies naming each person asked for since the last change, for
  // `naming_day_`.
  std::optional<std::chrono::year_month_day> naming_day_;
  TextMap<std::vector<domain::anomalies::Anomaly>> naming_;

  // The anomaly search by parts, for `anomaly_day_`, and what changed since.
  std::optional<std::chrono::year_month_day> anomaly_day_;
  std::unordered_map<std::string, domain::anomalies::AnomalyPart> found_at_;  // by person, none empty
  std::unordered_map<std::string, GroupDuplicates> duplicates_;               // by group, none empty
  std::shared_ptr<const domain::anomalies::AnomalyList> anomalies_;           // null: to be put together
  std::unordered_set<std::string> touched_;   // persons whose row, events, links or unions changed
  std::unordered_set<std::string> matched_;   // those of them whose row, links or unions changed
  std::vector<std::string> last_names_left_;  // the former last names of changed persons
  std::vector<std::pair<std::string, std::string>> filiations_changed_;  // (parent, child)
};

}  // namespace arborel::storage
