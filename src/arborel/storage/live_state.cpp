/*
 * Keeps a profile's records in memory with what derives from them: graph, generations, birth
 * years, suggestion counts, anomalies. load reads the tables once; apply then reads each changed
 * record again, takes back what its former values gave and puts in the new. Persons lie in one
 * sorted list whose positions shift, so the group index and the stored persons hold a lasting slot
 * that positions_ turns into a position. The graph is patched where that matches a fresh build in
 * table order, else dropped and rebuilt on demand. Changes noted by apply limit the next anomaly
 * search.
 */
#include "arborel/storage/live_state.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <tuple>

#include "arborel/base/local_day.hpp"
#include "arborel/domain/anomalies/anomaly_search.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/matching/duplicates.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/text_folding.hpp"

namespace arborel::storage {

namespace {

// Folds each distinct text once: names repeat across a tree.
class KeyMemo {
 public:
  // The reference stays good while later texts are added: an unordered_map does not move its
  // elements when it grows.
  const std::string& key_of(const std::string& text) {
    auto found = keys_.find(text);
    if (found == keys_.end()) found = keys_.emplace(text, like_key(text)).first;
    return found->second;
  }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// Copied, because SQLite's column text lasts only until the statement steps on. NULL stays absent,
// which count skips.
std::optional<std::string> optional_view(Statement& statement, int column) {
  if (statement.is_null(column)) return std::nullopt;
  return std::string(statement.text_view(column));
}

// Stable, so events with equal sort keys stay in the order the caller collected them.
void sort_chronologically(std::vector<domain::PersonEvent>& events) {
  std::ranges::stable_sort(events, {}, [](const domain::PersonEvent& event) { return event.sort_key(); });
}

// Runs parallel to StoredPerson::texts: index 2 is the birth place and 3 the death place, and both
// feed the one field "place". A person born and dead in Lyon gives it 2 uses.
constexpr std::string_view PERSON_FIELDS[4] = {"first_name", "last_name", "place", "place"};

}  // namespace

// Folds first, then lowers the ASCII capitals that are left; other bytes pass unchanged. For 'M',
// 77 - 65 + 97 = 109, which is 'm'. The keys of the person list and of the suggestion candidates
// are both made here, so a text compared with them has to go through the same function.
std::string like_key(std::string_view text) {
  std::string key = fold_text(text);
  for (char& character : key) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return key;
}

// Adds `step` to the uses of a text: +1 when a record brings it, -1 when the record loses it. A
// candidate with 2 uses outlives the first loss and is erased with the second. Each -1 must match
// an earlier +1 of the very same text, otherwise a candidate with a negative count would appear.
void LiveState::count(std::string_view field, const std::optional<std::string>& value, std::int64_t step) {
  if (!value) return;
  // The trimmed form only decides whether the text counts at all: "  " and " ? " do not. The
  // candidate is keyed by the text as stored, so "Lyon" and "Lyon " are two candidates.
  std::string_view trimmed = *value;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "?") return;
  // `field` has to be one of SUGGESTION_SOURCES: load creates an entry for each of them before the
  // first count, and a missing one is not tested for.
  auto& candidates = suggestions_.find(field)->second;
  auto found = candidates.find(*value);
  if (found == candidates.end()) {
    found = candidates.emplace(*value, SuggestionCandidate{fold_text(*value), like_key(*value), 0}).first;
  }
  found->second.uses += step;
  if (found->second.uses == 0) candidates.erase(found);
}

// Fills the records and the counts only. The graph, the generations, the birth years and the
// anomalies wait for the first call that asks for them.
std::unique_ptr<LiveState> LiveState::load(Connection& connection) {
  std::unique_ptr<LiveState> state(new LiveState());
  for (const auto& [field, sources] : SUGGESTION_SOURCES()) state->suggestions_[field];
  HeldConnectionMutex held(connection);
  state->load_persons(connection);
  state->load_links(connection);
  state->load_unions(connection);
  state->load_events(connection);
  return state;
}

// Works in two passes. While rows are read, the callback files each person's raw texts under its
// identifier with slot 0. The second pass walks the sorted list, gives the real slots and folds
// the keys, which must run parallel to the list.
void LiveState::load_persons(Connection& connection) {
  std::optional<std::pair<int, int>> places;  // the columns birth_place and death_place
  const auto rows = static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]));
  stored_persons_.reserve(rows);
  persons_.own() = read_person_list(
      connection,
      [&](Statement& row, const PersonList::Entry& read) {
        if (!places) {
          const auto& columns = row.columns().positions;
          places.emplace(static_cast<int>(columns.at(std::string("birth_place"))),
                         static_cast<int>(columns.at(std::string("death_place"))));
        }
        // Its slot is known once the list is sorted.
        StoredPerson stored{read.rowid, read.person.gender(), 0, {}};
        stored.texts[0] = read.stored_first_name;
        stored.texts[1] = read.stored_last_name;
        stored.texts[2] = optional_view(row, places->first);
        stored.texts[3] = optional_view(row, places->second);
        for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], stored.texts[text], 1);
        stored_persons_.insert_or_assign(read.person.identifier(), std::move(stored));
      },
      room_for(rows));
  PersonList& list = persons_.own();
  KeyMemo memo;
  list.first_name_keys.reserve(list.capacity());
  list.last_name_keys.reserve(list.capacity());
  // Indexed by slot, not by position, so it needs an entry for each slot of the list;
  // number_positions writes them at the end.
  positions_.resize(list.slots());
  for (std::size_t position = 0; position < list.size(); ++position) {
    list.first_name_keys.push_back(memo.key_of(list.stored_first_name(position)));
    list.last_name_keys.push_back(memo.key_of(list.stored_last_name(position)));
    auto& stored = stored_persons_.find(list[position].identifier())->second;
    stored.slot = list.slot_at(position);
    join_group(stored.slot, list[position].last_name());
  }
  number_positions(0, list.size());
}

void LiveState::load_links(Connection& connection) {
  auto links =
      connection.prepare("SELECT rowid, parent_identifier, child_identifier, kind, provenance FROM parent_links");
  while (links.step()) {
    const std::int64_t rowid = integer(links.column(0));
    domain::ParentLink link(std::string(links.text_view(1)), std::string(links.text_view(2)),
                            domain::ParentLinkKind::from_text(links.text_view(3)),
                            domain::Provenance::from_text(links.text_view(4)));
    // The key of link_rowids_ views the identifiers inside the stored link, so it is built from
    // `kept`. Built from the local `link`, it would view strings that end with this turn of the
    // loop.
    const auto& kept = links_.insert_or_assign(rowid, std::move(link)).first->second;
    link_rowids_.insert_or_assign(LinkEnds{kept.parent_identifier(), kept.child_identifier()}, rowid);
  }
}

void LiveState::load_unions(Connection& connection) {
  auto statement = connection.prepare("SELECT rowid AS live_rowid, * FROM unions");
  const int start_place = static_cast<int>(statement.columns().positions.at(std::string("start_place")));
  const int end_place = static_cast<int>(statement.columns().positions.at(std::string("end_place")));
  UnionRows rows(statement);
  while (rows.step()) {
    StoredUnion stored{integer(statement.column(0)), rows.union_(), {}};
    // The raw texts are kept beside the union because apply_union must take back exactly what was
    // counted here.
    stored.places[0] = optional_view(statement, start_place);
    stored.places[1] = optional_view(statement, end_place);
    for (const auto& place : stored.places) count("place", place, 1);
    // By rowid, unions_order_ gives the order in which the graph is built and tells whether a new
    // row comes last; unions_ finds a union by identifier. The two are written and erased
    // together.
    unions_order_.emplace(stored.rowid, stored.union_.identifier());
    unions_.insert_or_assign(stored.union_.identifier(), std::move(stored));
  }
}

void LiveState::load_events(Connection& connection) {
  for (const auto& row : connection.query("SELECT rowid AS live_rowid, * FROM events")) {
    StoredEvent stored{integer(row["live_rowid"]), person_event_from_row(row), optional_text(row["date_place"])};
    count("place", stored.place, 1);
    // Filed per person as well, so that events_of need not walk everyone's events. Both indexes
    // read `stored`, so they come before it is moved into events_.
    events_by_person_[stored.event.person_identifier()].emplace(stored.rowid, stored.event.identifier());
    events_order_.emplace(stored.rowid, stored.event.identifier());
    events_.insert_or_assign(stored.event.identifier(), std::move(stored));
  }
}

// Covers the half-open range [from, to). An insertion at 3 that makes a list of 10 shifts places 3
// to 9, so the caller passes 3 and 10. Until this has run, positions_ is stale for the slots in
// that range and position_of gives wrong places.
void LiveState::number_positions(std::size_t from, std::size_t to) {
  const auto& list = *persons_;
  for (std::size_t at = from; at < to; ++at) positions_[list.slot_at(at)] = at;
}

// Freed slots are used again before the table grows. The slot's entry in positions_ means nothing
// yet, being 0 or the place of a former person, until number_positions writes it.
std::uint32_t LiveState::take_slot() {
  if (!free_slots_.empty()) {
    const std::uint32_t slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
  }
  positions_.push_back(0);
  return static_cast<std::uint32_t>(positions_.size() - 1);
}

// The reference is good only until the next call, which may find the table at its bound and clear
// it. Use or copy the group before asking for another.
const std::string& LiveState::group_of(const std::string& last_name) {
  auto found = groups_of_names_.find(last_name);
  if (found != groups_of_names_.end()) return found->second;
  // Bounded: names typed and changed again and again are forgotten.
  constexpr std::size_t MOST_NAMES_KEPT = 200000;
  if (groups_of_names_.size() >= MOST_NAMES_KEPT) groups_of_names_.clear();
  return groups_of_names_.emplace(last_name, domain::matching::duplicate_group(last_name)).first->second;
}

// An empty group means the name takes part in no comparison, so the slot is filed nowhere. Members
// are slots rather than positions, so shifts of the list leave the index valid.
void LiveState::join_group(std::uint32_t slot, const std::string& last_name) {
  const auto& group = group_of(last_name);
  if (!group.empty()) group_members_[group].insert(slot);
}

// `last_name` must be the name the slot was filed under. A group that loses its last member is
// erased, not kept empty.
void LiveState::leave_group(std::uint32_t slot, const std::string& last_name) {
  const auto& group = group_of(last_name);
  auto members = group_members_.find(group);
  if (members == group_members_.end()) return;
  members->second.erase(slot);
  if (members->second.empty()) group_members_.erase(members);
}

void LiveState::rebuild_graph() {
  // As FamilyRepository::load_graph: every person's gender in table order,
  // then the links, then the unions, each in table order.
  domain::FamilyGraph graph;
  const auto& list = *persons_;
  // With room for records patched in later: the first link added after a
  // build would otherwise move every link record.
  graph.reserve(list.size() + room_for(list.size()), links_.size() + room_for(links_.size()),
                unions_.size() + room_for(unions_.size()));
  // The list is in display order, so the persons are sorted by rowid first. after_every_person
  // relies on this order when it takes the graph's last person for the one with the largest rowid.
  std::vector<std::pair<std::int64_t, std::size_t>> by_rowid(list.size());
  for (std::size_t at = 0; at < by_rowid.size(); ++at) by_rowid[at] = {list.rowid(at), at};
  std::sort(by_rowid.begin(), by_rowid.end());
  for (const auto& [rowid, at] : by_rowid) {
    const auto& identifier = list[at].identifier();
    graph.genders.insert_or_assign(identifier, stored_persons_.at(identifier).gender);
  }
  for (const auto& [rowid, link] : links_) graph.add_link(link);
  for (const auto& [rowid, identifier] : unions_order_) graph.add_union(unions_.at(identifier).union_);
  graph_.emplace(std::move(graph));
}

// A dropped graph is rebuilt here from the records in memory, without reading the database.
std::shared_ptr<const domain::FamilyGraph> LiveState::graph() {
  if (!graph_) rebuild_graph();
  return graph_->share();
}

// Spare room of an eighth plus 64: 0 gives 64, and 1000 gives 125 + 64 = 189. The fixed part lets
// a small tree grow by some records before anything has to move.
std::size_t LiveState::room_for(std::size_t persons) { return persons / 8 + 64; }

// Changes to the loaded list go through here, so that a full list gets its spare room before an
// entry is added.
PersonList& LiveState::own_persons() {
  PersonList& list = persons_.own();
  if (list.size() == list.capacity()) keep_room(list, room_for(list.size()));
  return list;
}

namespace {

// One counter serves the whole process, so two states get no epoch in common, and values computed
// from a former state are not taken by the one that replaced it. Atomic, so that states made on
// different threads get different numbers too.
std::uint64_t new_chronology_epoch() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

LiveState::LiveState() : chronology_epoch_(new_chronology_epoch()) {}

// The drops form a chain: the graph, then the generations and their count, then the birth years
// and placed values with a new epoch. A caller names the highest thing that changed, and all that
// is computed from it goes too.
void LiveState::drop_graph() {
  graph_.reset();
  drop_generations();
}

// Leaves generations_ in place, since a changed birth or death does not alter the graph they come
// from. The new epoch makes keep_chronology refuse results computed from the former values.
void LiveState::drop_birth_years() {
  birth_years_.reset();
  placed_.reset();
  chronology_epoch_ = new_chronology_epoch();
}

void LiveState::drop_generations() {
  generations_.reset();
  generation_count_.reset();
  drop_birth_years();
}

// A snapshot to compute on. What is known already goes along, so that only the rest need be
// computed and handed back to keep_chronology. Years and placed values of another year are left
// out: those made on 31 December are not handed out on 1 January.
ChronologyValues LiveState::chronology() {
  ChronologyValues values;
  values.persons = persons();
  values.graph = graph();
  values.rows = generations_;
  values.year = domain::chronology::current_local_year();
  if (birth_years_year_ == values.year) values.years = birth_years_;
  if (placed_year_ == values.year) values.placed = placed_;
  values.epoch = chronology_epoch_;
  return values;
}

// The epoch tells whether anything the results rest on has changed meanwhile. A snapshot taken at
// epoch 7 and returned after a birth was edited meets a higher epoch and is ignored whole. Values
// already held for the same year stay, so readers go on sharing one object.
void LiveState::keep_chronology(const ChronologyValues& computed) {
  if (computed.epoch != chronology_epoch_) return;
  if (computed.placed && (!placed_ || placed_year_ != computed.year)) {
    placed_ = computed.placed;
    placed_year_ = computed.year;
  }
  // Placed values can be kept alone, but years are taken only together with their rows.
  if (!computed.rows) return;
  if (!generations_) generations_ = computed.rows;
  if (computed.years && (!birth_years_ || birth_years_year_ != computed.year)) {
    birth_years_ = computed.years;
    birth_years_year_ = computed.year;
  }
}

// placed_ is used whatever its year, unlike in birth_years, since only the rows are taken from it.
std::shared_ptr<const domain::chronology::GenerationRows> LiveState::generations() {
  if (!generations_) {
    auto graph = this->graph();
    generations_ = std::make_shared<const domain::chronology::GenerationRows>(
        placed_ ? domain::chronology::rows_of(*graph, *placed_)
                : domain::chronology::compute_generations(*graph, graph->persons_with_gender()));
  }
  return generations_;
}

std::size_t LiveState::generation_count() {
  if (!generation_count_) {
    // The rows already laid out are counted; otherwise they are laid out
    // over the graph's own numbers, without the map of a million
    // identifiers nor a copy of them.
    auto graph = this->graph();
    generation_count_ = generations_ ? domain::chronology::count_generation_rows(*generations_)
                                     : domain::chronology::count_generation_rows(*graph, graph->persons_with_gender());
  }
  return *generation_count_;
}

// Rows already laid out are counted at once. Otherwise the count goes out absent, to be computed
// from the graph and returned through keep_generation_count.
GenerationCountValues LiveState::generation_count_values() {
  if (!generation_count_ && generations_) generation_count_ = domain::chronology::count_generation_rows(*generations_);
  return GenerationCountValues{graph(), generation_count_, chronology_epoch_};
}

void LiveState::keep_generation_count(const GenerationCountValues& computed) {
  // The epoch is renewed whenever the graph is dropped.
  if (computed.epoch == chronology_epoch_ && computed.count) generation_count_ = computed.count;
}

// Tries three ways in order. Placed values of this year give the years directly; with neither
// years nor generations, one computation yields both; otherwise the years are computed over the
// generations. After New Year, last year's birth_years_ is still set, so the second way is passed
// over and the third replaces it.
std::shared_ptr<const domain::chronology::BirthYears> LiveState::birth_years() {
  const int year = domain::chronology::current_local_year();
  if ((!birth_years_ || birth_years_year_ != year) && placed_ && placed_year_ == year) {
    birth_years_ =
        std::make_shared<const domain::chronology::BirthYears>(domain::chronology::years_of(*graph(), *placed_));
    birth_years_year_ = year;
  }
  if (!birth_years_ && !generations_) {
    auto graph = this->graph();
    auto computed = domain::chronology::compute_chronology(*persons_, *graph, year);
    generations_ = std::make_shared<const domain::chronology::GenerationRows>(std::move(computed.rows));
    birth_years_ = std::make_shared<const domain::chronology::BirthYears>(std::move(computed.years));
    birth_years_year_ = year;
  }
  if (!birth_years_ || birth_years_year_ != year) {
    auto generations = this->generations();
    birth_years_ = std::make_shared<const domain::chronology::BirthYears>(
        domain::chronology::compute_birth_years(*persons_, *graph(), *generations, year));
    birth_years_year_ = year;
  }
  return birth_years_;
}

// Drops the generations before the graph changes under them. It does not build a graph, so callers
// test graph_ first.
domain::FamilyGraph& LiveState::own_graph() {
  drop_generations();
  return graph_->own();
}

const SuggestionCounts& LiveState::suggestions(std::string_view field) const {
  return suggestions_.find(field)->second;
}

// Persons come in the order of their first event in events_order_, and a person without events has
// no key. The lists are sorted once all events are in.
InsertionOrderedMap<std::vector<domain::PersonEvent>> LiveState::events_by_person() const {
  InsertionOrderedMap<std::vector<domain::PersonEvent>> result;
  for (const auto& [rowid, identifier] : events_order_) {
    const auto& event = events_.at(identifier).event;
    result[event.person_identifier()].push_back(event);
  }
  for (const auto& entry : result) sort_chronologically(result[entry.first]);
  return result;
}

std::vector<domain::PersonEvent> LiveState::events_of(std::string_view person) const {
  std::vector<domain::PersonEvent> events;
  auto found = events_by_person_.find(std::string(person));
  if (found == events_by_person_.end()) return events;
  events.reserve(found->second.size());
  for (const auto& [rowid, identifier] : found->second) events.push_back(events_.at(identifier).event);
  sort_chronologically(events);
  return events;
}

// Goes from identifier to slot and from slot to position. The slot stays while the person is
// listed, so only positions_ has to follow the shifts of the list.
std::optional<std::size_t> LiveState::position_of(std::string_view identifier) const {
  auto found = stored_persons_.find(identifier);
  if (found == stored_persons_.end()) return std::nullopt;
  return positions_[found->second.slot];
}

// Binary search for the first entry that does not sort before the given names and rowid; past the
// last entry it gives the list's size. Looking for D among A, C, E: C at 1 sorts before it, so low
// becomes 2; E at 2 does not, so the result is 2.
std::size_t LiveState::place_of(const std::string& last, const std::string& first, std::int64_t rowid) const {
  const auto& list = *persons_;
  std::size_t low = 0;
  std::size_t high = list.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (displayed_before(list.stored_last_name(middle), list.stored_first_name(middle), list.rowid(middle), last, first,
                         rowid)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The state's person list as the anomaly search reads it, with the members
// of each duplicate group from the group index.
class LiveState::Directory : public domain::anomalies::PersonDirectory {
 public:
  explicit Directory(const LiveState& state) : state_(state) {}
  domain::PersonRange persons() const override { return *state_.persons_; }
  std::optional<std::size_t> position_of(std::string_view identifier) const override {
    return state_.position_of(identifier);
  }
  std::vector<domain::PersonEvent> events_of(std::string_view identifier) const override {
    return state_.events_of(identifier);
  }
  // Slots become positions at the moment of the call, so the answer holds only until the list next
  // changes.
  std::vector<std::size_t> group_members(std::string_view group) const override {
    std::vector<std::size_t> positions;
    auto members = state_.group_members_.find(group);
    if (members == state_.group_members_.end()) return positions;
    positions.reserve(members->second.size());
    for (const std::uint32_t slot : members->second) positions.push_back(state_.positions_[slot]);
    return positions;
  }

 private:
  const LiveState& state_;
};

// Answers are kept per person, empty ones included, for one day only. apply clears them on any
// change, because what names a person may also depend on its relatives.
std::vector<domain::anomalies::Anomaly> LiveState::anomalies_naming(std::string_view identifier,
                                                                    std::optional<std::chrono::year_month_day> today) {
  const auto day = today ? *today : local_today();
  if (naming_day_ != day) {
    naming_.clear();
    naming_day_ = day;
  }
  if (auto found = naming_.find(identifier); found != naming_.end()) return found->second;
  auto graph = this->graph();
  auto found = domain::anomalies::anomalies_naming(identifier, Directory(*this), *graph, day);
  // Bounded: a walk through every page of a large tree between two writes.
  constexpr std::size_t MOST_PERSONS_KEPT = 1000;
  if (naming_.size() >= MOST_PERSONS_KEPT) naming_.clear();
  naming_.emplace(identifier, found);
  return found;
}

namespace {

using domain::anomalies::Anomaly;
using domain::anomalies::AnomalyPart;

// Null stands for nothing found. Callers store no null part: they skip or erase the entry instead.
AnomalyPart part_of(std::vector<Anomaly>&& found) {
  return found.empty() ? nullptr : std::make_shared<const std::vector<Anomaly>>(std::move(found));
}

// The order of matching::find_duplicates: decreasing score, then the two
// identifiers.
bool pair_before(double left_score, const Anomaly& left, double right_score, const Anomaly& right) {
  // A pair scored 0.9 comes before one scored 0.8. At equal scores the identifiers decide, so P1,
  // P4 comes before P2, P3 however the pairs were found.
  if (left_score != right_score) return left_score > right_score;
  return left.persons < right.persons;
}

}  // namespace

// Fills both tables anew and notes the day, which allows later calls on that day to search only
// around the changes.
void LiveState::search_every_anomaly(std::chrono::year_month_day today) {
  auto graph = this->graph();
  const auto& persons = *persons_;
  const Directory tree(*this);
  found_at_.clear();
  duplicates_.clear();
  for (std::size_t at = 0; at < persons.size(); ++at) {
    if (auto found = part_of(domain::anomalies::anomalies_found_at(at, tree, *graph, today))) {
      found_at_.emplace(persons[at].identifier(), std::move(found));
    }
  }
  std::unordered_map<std::string, std::vector<Anomaly>> by_group;
  for (const auto& duplicate : domain::matching::find_duplicates(persons, *graph)) {
    const auto& first = persons[*position_of(duplicate.first)];
    const std::string& group = group_of(first.last_name());
    // Anomaly and score are pushed in step: the score at an index belongs to the anomaly at the
    // same index, and patch_group relies on it.
    by_group[group].push_back(domain::anomalies::duplicate_anomaly(duplicate, &first));
    duplicates_[group].scores.push_back(duplicate.score);
  }
  for (auto& [group, list] : by_group) duplicates_[group].anomalies = part_of(std::move(list));
  anomaly_day_ = today;
}

// A new day needs a full search; on the same day the search is limited to the changes, and its
// order is fixed. search_again_at_changed widens matched_ to relatives, groups_to_search_again
// reads it to choose the groups, and patch_group uses it to drop old pairs. matched_ must
// therefore stay until all groups are done.
std::shared_ptr<const domain::anomalies::AnomalyList> LiveState::anomalies(std::chrono::year_month_day today) {
  if (anomalies_ && anomaly_day_ == today) return anomalies_;
  auto graph = this->graph();
  const Directory tree(*this);
  if (anomaly_day_ != today) {
    search_every_anomaly(today);
  } else {
    search_again_at_changed(tree, *graph, today);
    auto groups = groups_to_search_again(*graph);
    if (!groups) {
      search_every_anomaly(today);
    } else {
      for (const auto& group : groups->whole) search_group_again(group, tree, *graph);
      // The changed persons by the group they are in now.
      std::map<std::string, std::vector<std::size_t>, std::less<>> changed;
      for (const auto& identifier : matched_) {
        if (auto position = position_of(identifier)) {
          changed[group_of((*persons_)[*position].last_name())].push_back(*position);
        }
      }
      for (const auto& group : groups->patched) {
        // A group that a person has left may hold no changed member. Patching it with an empty
        // list then only drops the pairs that name a person of matched_.
        auto members = changed.find(group);
        patch_group(group, members == changed.end() ? std::vector<std::size_t>{} : members->second, tree, *graph);
      }
    }
  }
  // The notes are spent once found_at_ and duplicates_ are up to date; left in place, they would
  // have the same persons searched again next time.
  touched_.clear();
  matched_.clear();
  last_names_left_.clear();
  filiations_changed_.clear();
  put_anomalies_together(tree);
  return anomalies_;
}

void LiveState::search_again_at_changed(const Directory& tree, const domain::FamilyGraph& graph,
                                        std::chrono::year_month_day today) {
  // What is found at a person reads the person, its events, its parents,
  // children and partners: each changed person is searched again with
  // its relatives. A changed link or union names both ends. The relatives
  // of a person whose duplicates may change are compared again too: a pair
  // reads both persons and their relatives.
  std::unordered_set<std::string> again(touched_.begin(), touched_.end());
  // Gathered apart from matched_ while the loop still asks it. Added at once, a relative that is
  // itself in touched_ could count as matched in its turn and pass that on to its own relatives,
  // one step too far.
  std::vector<std::string> compared;
  for (const auto& identifier : touched_) {
    const bool matched = matched_.contains(identifier);
    const auto node = graph.index_of(identifier);
    // A person gone from the graph has no relatives to add, but stays in `again`: when it is no
    // longer listed either, the loop below finds no position and erases its part.
    if (node == domain::NO_PERSON) continue;
    auto keep = [&](domain::PersonIndex relative) {
      again.emplace(graph.identifier_at(relative));
      if (matched) compared.emplace_back(graph.identifier_at(relative));
    };
    graph.for_each_parent_link(node, [&](domain::PersonIndex parent, domain::ParentLinkKind) { keep(parent); });
    for (auto parent : graph.parent_indices(node)) keep(parent);
    for (auto child : graph.child_indices(node)) keep(child);
    graph.for_each_child_link(node, [&](domain::PersonIndex child, domain::ParentLinkKind) { keep(child); });
    graph.for_each_partner(node, [&](domain::PersonIndex partner, const domain::Union&) { keep(partner); });
  }
  matched_.insert(compared.begin(), compared.end());
  for (const auto& identifier : again) {
    auto position = position_of(identifier);
    auto found = position ? part_of(domain::anomalies::anomalies_found_at(*position, tree, graph, today)) : nullptr;
    if (!found) {
      found_at_.erase(identifier);
    } else {
      found_at_.insert_or_assign(identifier, std::move(found));
    }
  }
}

// Absent means that a limited search cannot be trusted to cover the change, and everything is
// searched. A person renamed from Martin to Durand, where the names group apart, gives two patched
// groups: Durand from its place in the list, and Martin from last_names_left_, where its old pairs
// still lie.
std::optional<LiveState::GroupsToSearch> LiveState::groups_to_search_again(const domain::FamilyGraph& graph) {
  GroupsToSearch groups;
  if (!add_groups_across_filiations(graph, groups.whole)) return std::nullopt;
  // The pairs of a person read no one outside its group but its
  // relatives, who are in `matched_` with it: in every other group the
  // pairs of the persons of `matched_` alone may change.
  for (const auto& identifier : matched_) {
    if (auto position = position_of(identifier)) groups.patched.insert(group_of((*persons_)[*position].last_name()));
  }
  for (const auto& last : last_names_left_) groups.patched.insert(group_of(last));
  // A whole search covers a patch, so no group is done twice. The empty group has no members and
  // goes from both sets.
  for (const auto& group : groups.whole) groups.patched.erase(group);
  groups.whole.erase(std::string());
  groups.patched.erase(std::string());
  return groups;
}

// Finds the groups with a member on each side of a changed filiation: among the ancestors of the
// parent, and in the child or its descendants. If a Martin is the father of A, and A becomes the
// mother of another Martin, their group is on both sides and all its pairs are compared again.
bool LiveState::add_groups_across_filiations(const domain::FamilyGraph& graph, std::set<std::string>& groups) {
  const auto& persons = *persons_;
  auto group_at = [&](domain::PersonIndex node) -> const std::string* {
    auto position = position_of(graph.identifier_at(node));
    return position ? &group_of(persons[*position].last_name()) : nullptr;
  };
  for (const auto& [parent, child] : filiations_changed_) {
    const auto parent_node = graph.index_of(parent);
    const auto child_node = graph.index_of(child);
    // A person removed with its links: the lines through it are gone.
    if (parent_node == domain::NO_PERSON || child_node == domain::NO_PERSON) return false;
    // An ancestor of the parent and a descendant of the child become, or
    // stop being, one the other's ancestor.
    std::set<std::string> above;
    for (auto ancestor : graph.ancestor_indices(parent_node)) {
      if (const auto* group = group_at(ancestor)) above.insert(*group);
    }
    std::vector<domain::PersonIndex> queue{child_node};
    std::unordered_set<domain::PersonIndex> seen{child_node};
    // Walked by index because push_back may move the queue's elements. `seen` lets each person in
    // once, even where two lines of descent meet.
    for (std::size_t at = 0; at < queue.size(); ++at) {
      if (const auto* group = group_at(queue[at]); group != nullptr && above.contains(*group)) groups.insert(*group);
      graph.for_each_child_link(queue[at], [&](domain::PersonIndex next, domain::ParentLinkKind) {
        if (seen.insert(next).second) queue.push_back(next);
      });
    }
  }
  return true;
}

// Replaces all the pairs of the group, in the order group_duplicates gives them. No old pairs are
// mixed in, so there is no sort as in patch_group.
void LiveState::search_group_again(const std::string& group, const Directory& tree, const domain::FamilyGraph& graph) {
  std::vector<std::pair<double, Anomaly>> pairs;
  for (const auto& duplicate : domain::anomalies::group_duplicates(group, tree, graph)) {
    pairs.emplace_back(duplicate.score, duplicate_anomaly(duplicate));
  }
  keep_group(group, std::move(pairs));
}

void LiveState::patch_group(const std::string& group, const std::vector<std::size_t>& changed, const Directory& tree,
                            const domain::FamilyGraph& graph) {
  // The pairs of the persons not changed stay; each changed person's pairs
  // are found again, a pair of two changed persons once.
  std::vector<std::pair<double, Anomaly>> pairs;
  if (auto kept = duplicates_.find(group); kept != duplicates_.end()) {
    const auto& anomalies = *kept->second.anomalies;
    for (std::size_t at = 0; at < anomalies.size(); ++at) {
      const auto& persons = anomalies[at].persons;
      // One changed person is enough to drop a pair, and the relatives in matched_ count as
      // changed. The pairs of a removed person go the same way and are not found again, since it
      // has no position to search from.
      if (std::none_of(persons.begin(), persons.end(),
                       [&](const std::string& person) { return matched_.contains(person); })) {
        pairs.emplace_back(kept->second.scores[at], anomalies[at]);
      }
    }
  }
  std::set<std::pair<std::string, std::string>, std::less<>> seen;
  for (const std::size_t position : changed) {
    for (const auto& duplicate : domain::anomalies::duplicates_of(position, tree, graph)) {
      if (seen.emplace(duplicate.first, duplicate.second).second) {
        pairs.emplace_back(duplicate.score, duplicate_anomaly(duplicate));
      }
    }
  }
  // Kept and newly found pairs are mixed at this point; the sort restores the order a full search
  // would give.
  std::sort(pairs.begin(), pairs.end(), [](const auto& left, const auto& right) {
    return pair_before(left.first, left.second, right.first, right.second);
  });
  keep_group(group, std::move(pairs));
}

// A group without pairs has no entry, so the anomalies of a stored group are not null and
// patch_group reads them untested. Scores and anomalies are filled index for index.
void LiveState::keep_group(const std::string& group, std::vector<std::pair<double, Anomaly>>&& pairs) {
  if (pairs.empty()) {
    duplicates_.erase(group);
    return;
  }
  GroupDuplicates kept{nullptr, {}};
  std::vector<Anomaly> anomalies;
  anomalies.reserve(pairs.size());
  kept.scores.reserve(pairs.size());
  for (auto& [score, anomaly] : pairs) {
    kept.scores.push_back(score);
    anomalies.push_back(std::move(anomaly));
  }
  kept.anomalies = part_of(std::move(anomalies));
  duplicates_.insert_or_assign(group, std::move(kept));
}

Anomaly LiveState::duplicate_anomaly(const domain::matching::Duplicate& duplicate) const {
  auto first = position_of(duplicate.first);
  return domain::anomalies::duplicate_anomaly(duplicate, first ? &(*persons_)[*first] : nullptr);
}

void LiveState::put_anomalies_together(const Directory& tree) {
  // The persons where something was found, in display order: a few of a
  // large tree, so they are sorted rather than the whole list walked.
  std::vector<std::pair<std::size_t, const AnomalyPart*>> finders;
  // The finders point at parts inside found_at_, which must not change until they have been taken
  // out below.
  finders.reserve(found_at_.size());
  for (const auto& [identifier, part] : found_at_) {
    if (auto position = position_of(identifier)) finders.emplace_back(*position, &part);
  }
  std::sort(finders.begin(), finders.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<AnomalyPart> found;
  found.reserve(finders.size());
  for (const auto& finder : finders) found.push_back(*finder.second);
  std::vector<AnomalyPart> duplicates;
  duplicates.reserve(duplicates_.size());
  for (const auto& [group, kept] : duplicates_) duplicates.push_back(kept.anomalies);
  anomalies_ = std::make_shared<const domain::anomalies::AnomalyList>(
      domain::anomalies::ordered_anomalies(std::move(found), std::move(duplicates), tree));
}

// Each record is handled once, however many changes name it, because the methods called here read
// the row as it is now. A person inserted, renamed and removed within one list of changes is
// looked up once and found absent.
void LiveState::apply(Connection& connection, const std::vector<Change>& changes) {
  // Persons first, in the order first named, so that a person added with
  // its links is filed in the graph before them, as a fresh build files it.
  std::vector<const Change*> ordered;
  std::set<std::tuple<int, std::string_view, std::string_view>> seen;
  for (int kind = 0; kind < 4; ++kind) {
    for (const auto& change : changes) {
      if (static_cast<int>(change.record) != kind) continue;
      if (seen.emplace(kind, change.key, change.second).second) ordered.push_back(&change);
    }
  }
  HeldConnectionMutex held(connection);
  // Only the assembled list and the answers per person go. found_at_, duplicates_ and anomaly_day_
  // stay, as the base from which the next limited search starts.
  if (!ordered.empty()) {
    anomalies_.reset();
    naming_.clear();
  }
  for (const Change* change : ordered) {
    switch (change->record) {
      case ChangedRecord::PERSON:
        apply_person(connection, change->key);
        break;
      case ChangedRecord::PARENT_LINK:
        apply_link(connection, change->key, change->second);
        break;
      case ChangedRecord::UNION:
        apply_union(connection, change->key);
        break;
      case ChangedRecord::EVENT:
        apply_event(connection, change->key);
        break;
    }
  }
}

// Brings one person in line with its row. When it is removed or new, the positions from its place
// to the end shift and are numbered again; when it is known already, only those between its old
// and new places are.
void LiveState::apply_person(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM persons WHERE identifier = ?", SqlValues{identifier});
  auto old = stored_persons_.find(identifier);
  if (!row) {
    touch(identifier);
    // The person came and went before this state read it, so there is nothing to take back.
    if (old == stored_persons_.end()) return;
    // Read before unlist_person, which frees the slot and erases the entry `old` points at.
    const std::size_t position = positions_[old->second.slot];
    last_names_left_.push_back(unlist_person(old)->last_name());
    number_positions(position, persons_->size());
    // Its links and unions went with it, each with a change of its own.
    if (graph_) own_graph().genders.erase(identifier);
    return;
  }
  auto person = read_person(connection, *row, identifier);
  StoredPerson stored{integer((*row)["live_rowid"]), person.gender(), 0, {}};
  stored.texts[0] = text((*row)["first_name"]);
  stored.texts[1] = text((*row)["last_name"]);
  stored.texts[2] = optional_text((*row)["birth_place"]);
  stored.texts[3] = optional_text((*row)["death_place"]);
  const domain::Gender gender = stored.gender;
  const std::int64_t rowid = stored.rowid;
  const bool last_row = after_every_person(rowid);
  if (old == stored_persons_.end()) {
    touch(identifier);
    drop_birth_years();
    const std::size_t at = list_person(std::move(person), std::move(stored));
    number_positions(at, persons_->size());
    // With rowids up to 10 in the graph, a new row 11 is filed last, just as a fresh build would
    // file it. A new row 5 belongs in the middle, so the graph is dropped, as it is for an
    // identifier the graph has already.
    if (graph_ && last_row && (*graph_)->index_of(identifier) == domain::NO_PERSON) {
      own_graph().genders.insert_or_assign(identifier, gender);
    } else {
      drop_graph();
    }
    return;
  }
  // Copied now because relist_person overwrites the stored person. `before` refers into the list,
  // so everything read from it must also come ahead of that call.
  const auto former = std::make_pair(old->second.rowid, old->second.gender);
  const std::size_t from = positions_[old->second.slot];
  const domain::Person& before = (*persons_)[from];
  // Duplicates read only the names, the gender, the birth and the death.
  touch(identifier, before.first_name() != person.first_name() || before.last_name() != person.last_name() ||
                        before.gender() != person.gender() || before.birth() != person.birth() ||
                        before.death() != person.death());
  if (before.last_name() != person.last_name()) last_names_left_.push_back(before.last_name());
  // Estimated years read the recorded births and deaths.
  if (before.birth() != person.birth() || before.death() != person.death()) drop_birth_years();
  const std::size_t to = relist_person(old, std::move(person), std::move(stored));
  // The persons between the two places moved by one; the others stayed.
  number_positions(std::min(from, to), std::max(from, to) + 1);
  file_gender(identifier, former, rowid, gender);
}

// False without a graph, true for a graph that holds no person yet.
bool LiveState::after_every_person(std::int64_t rowid) const {
  // The graph files the persons in table order: its last one is the stored
  // person of the largest rowid.
  if (!graph_) return false;
  const auto& order = (*graph_)->persons_with_gender();
  if (order.empty()) return true;
  auto last = stored_persons_.find((*graph_)->identifier_at(order.back()));
  return last != stored_persons_.end() && last->second.rowid < rowid;
}

// Takes back the person's counts, list entry, keys, group membership and slot, then returns the
// person for its last name. The entry of `old` is erased last, since texts and slot are read
// through it. Positions from the gap on are stale until the caller numbers them.
std::optional<domain::Person> LiveState::unlist_person(TextMap<StoredPerson>::iterator old) {
  PersonList& list = own_persons();
  for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], old->second.texts[text], -1);
  const std::size_t position = positions_[old->second.slot];
  std::optional<domain::Person> before(list.remove(position));
  list.first_name_keys.erase(position);
  list.last_name_keys.erase(position);
  leave_group(old->second.slot, before->last_name());
  free_slot(old->second.slot);
  stored_persons_.erase(old);
  return before;
}

std::size_t LiveState::relist_person(TextMap<StoredPerson>::iterator old, domain::Person person, StoredPerson stored) {
  PersonList& list = own_persons();
  const std::size_t from = positions_[old->second.slot];
  for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], old->second.texts[text], -1);
  for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], stored.texts[text], 1);
  stored.slot = old->second.slot;
  // Leaving comes before joining: when both names fall in the same group, the other order would
  // erase the slot just filed.
  leave_group(stored.slot, list[from].last_name());
  join_group(stored.slot, person.last_name());
  // The place among the others: the person's former entry, still in the
  // list, is counted before it when it sorts before.
  std::size_t to = place_of(*stored.texts[1], *stored.texts[0], stored.rowid);
  // In A, B, C, D, when B at 1 becomes E, place_of gives 4 because it counts B's former entry;
  // with that entry gone, the place is 3. A move towards the front has no such entry before it and
  // needs no correction.
  if (to > from) --to;
  // Both key columns and the list move by the same two places; otherwise a key would stand beside
  // another person.
  list.first_name_keys.move(from, to, like_key(*stored.texts[0]));
  list.last_name_keys.move(from, to, like_key(*stored.texts[1]));
  list.move(from, to, {std::move(person), *stored.texts[0], *stored.texts[1], stored.rowid});
  old->second = std::move(stored);
  return to;
}

domain::Person LiveState::read_person(Connection& connection, const Row& row, const std::string& identifier) {
  // Professions and situations lie in tables of their own, hence two more queries for each person.
  // Professions keep the order of `position`; situations form a set and need none.
  std::vector<std::string> professions;
  for (const auto& profession : connection.query(
           "SELECT name FROM professions WHERE person_identifier = ? ORDER BY position", SqlValues{identifier})) {
    professions.push_back(text(profession[0]));
  }
  std::set<domain::PersonSituation> situations;
  for (const auto& situation :
       connection.query("SELECT situation FROM person_situations WHERE person_identifier = ?", SqlValues{identifier})) {
    situations.insert(domain::PersonSituation::from_text(text(situation[0])));
  }
  return person_from_row(row, std::move(professions), situations);
}

std::size_t LiveState::list_person(domain::Person person, StoredPerson stored) {
  PersonList& list = own_persons();
  for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], stored.texts[text], 1);
  const std::size_t position = place_of(*stored.texts[1], *stored.texts[0], stored.rowid);
  stored.slot = take_slot();
  join_group(stored.slot, person.last_name());
  // Copied out because `person` is moved into the list before stored_persons_ needs the
  // identifier.
  std::string identifier = person.identifier();
  list.insert(position, stored.slot, {std::move(person), *stored.texts[0], *stored.texts[1], stored.rowid});
  list.first_name_keys.insert(position, like_key(*stored.texts[0]));
  list.last_name_keys.insert(position, like_key(*stored.texts[1]));
  stored_persons_.insert_or_assign(std::move(identifier), std::move(stored));
  return position;
}

// When rowid and gender both stay, the graph is left alone and the generations with it, so
// renaming a person costs no new layout. Another rowid means another place in table order, which a
// patch of the gender cannot give.
void LiveState::file_gender(const std::string& identifier, std::pair<std::int64_t, domain::Gender> old,
                            std::int64_t rowid, domain::Gender gender) {
  if (!graph_) return;
  // A row keeps its place in the table while it is updated.
  if (old.first != rowid) {
    drop_graph();
  } else if (old.second != gender) {
    own_graph().genders.insert_or_assign(identifier, gender);
  }
}

void LiveState::apply_link(Connection& connection, const std::string& parent, const std::string& child) {
  auto row = connection.query_one(
      "SELECT rowid, kind, provenance FROM parent_links WHERE parent_identifier = ? AND child_identifier = ?",
      SqlValues{parent, child});
  auto old = link_rowids_.find(LinkEnds{parent, child});
  touch(parent);
  touch(child);
  bool filiation = false;
  std::optional<std::int64_t> former;  // the rowid the pair's link had
  // The former link is taken out first, so that the steps below see only the other links. Its kind
  // counts as much as the new one: a link that stops being a filiation changes descent too.
  if (old != link_rowids_.end()) {
    filiation = domain::is_filiation(links_.at(old->second).kind());
    former = old->second;
    link_rowids_.erase(old);  // before the link its key views
    links_.erase(*former);
  }
  std::optional<domain::ParentLink> link;
  if (row) {
    link.emplace(parent, child, domain::ParentLinkKind::from_text(text((*row)[1])),
                 domain::Provenance::from_text(text((*row)[2])));
    filiation = filiation || domain::is_filiation(link->kind());
  }
  // Who descends from whom tells namesakes apart: a change of filiation
  // may change the pairs of any two groups the link joins.
  if (filiation) filiations_changed_.emplace_back(parent, child);
  if (!link) {
    // When the graph cannot make the patch it returns false, and it is dropped here to be built
    // again on the next use.
    if (former && graph_ && !own_graph().remove_link(parent, child)) drop_graph();
    return;
  }
  const std::int64_t rowid = integer((*row)[0]);
  if (former == rowid) {
    // The row changed in its place: so does the graph's record.
    if (graph_ && !own_graph().replace_link(*link)) drop_graph();
  } else {
    if (former && graph_ && !own_graph().remove_link(parent, child)) drop_graph();
    // With links at rowids 3 and 7, a row 9 is appended to the graph. A row 5 would stand between
    // them in a fresh build, so the graph is dropped instead.
    const bool last_row = links_.empty() || links_.rbegin()->first < rowid;
    if (graph_ && last_row) own_graph().add_link(*link);
    if (!last_row) drop_graph();
  }
  if (auto held = links_.find(rowid); held != links_.end()) {
    // The row now joins other persons: the key of its former persons goes
    // with the link it views.
    link_rowids_.erase(LinkEnds{held->second.parent_identifier(), held->second.child_identifier()});
  }
  const auto& kept = links_.insert_or_assign(rowid, std::move(*link)).first->second;
  link_rowids_.insert_or_assign(LinkEnds{kept.parent_identifier(), kept.child_identifier()}, rowid);
}

void LiveState::apply_union(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM unions WHERE identifier = ?", SqlValues{identifier});
  auto old = unions_.find(identifier);
  std::optional<StoredUnion> former;
  if (old != unions_.end()) {
    touch(old->second.union_.first_partner_identifier());
    touch(old->second.union_.second_partner_identifier());
    for (const auto& place : old->second.places) count("place", place, -1);
    unions_order_.erase(old->second.rowid);
    // Moved out before the erase, because the graph needs the former union to find the record it
    // has to remove or replace.
    former.emplace(std::move(old->second));
    unions_.erase(old);
  }
  if (!row) {
    if (former && graph_ && !own_graph().remove_union(former->union_)) drop_graph();
    return;
  }
  StoredUnion stored{integer((*row)["live_rowid"]), union_from_row(*row), {}};
  touch(stored.union_.first_partner_identifier());
  touch(stored.union_.second_partner_identifier());
  stored.places[0] = optional_text((*row)["start_place"]);
  stored.places[1] = optional_text((*row)["end_place"]);
  for (const auto& place : stored.places) count("place", place, 1);
  if (former && former->rowid == stored.rowid &&
      former->union_.first_partner_identifier() == stored.union_.first_partner_identifier() &&
      former->union_.second_partner_identifier() == stored.union_.second_partner_identifier()) {
    // The row changed in its place, between the same partners.
    if (graph_ && !own_graph().replace_union(stored.union_)) drop_graph();
  } else {
    if (former && graph_ && !own_graph().remove_union(former->union_)) drop_graph();
    // The former row is already out of unions_order_. A union that changes a partner in the last
    // row can thus be removed and added at the end; in an earlier row it would lose its place, so
    // the graph is dropped.
    const bool last_row = unions_order_.empty() || unions_order_.rbegin()->first < stored.rowid;
    if (graph_ && last_row) own_graph().add_union(stored.union_);
    if (!last_row) drop_graph();
  }
  unions_order_.emplace(stored.rowid, identifier);
  unions_.insert_or_assign(identifier, std::move(stored));
}

void LiveState::apply_event(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM events WHERE identifier = ?", SqlValues{identifier});
  auto old = events_.find(identifier);
  if (old != events_.end()) {
    // Events are not part of the graph and duplicates do not read them, hence the false. An event
    // that passes from one person to another touches both, here and below.
    touch(old->second.event.person_identifier(), false);
    count("place", old->second.place, -1);
    auto person = events_by_person_.find(old->second.event.person_identifier());
    // Each stored event is filed under its person, so the entry is there to be found. When the
    // last event goes, the person's entry goes with it.
    person->second.erase(old->second.rowid);
    if (person->second.empty()) events_by_person_.erase(person);
    events_order_.erase(old->second.rowid);
    events_.erase(old);
  }
  if (!row) return;
  StoredEvent stored{integer((*row)["live_rowid"]), person_event_from_row(*row), optional_text((*row)["date_place"])};
  touch(stored.event.person_identifier(), false);
  count("place", stored.place, 1);
  events_by_person_[stored.event.person_identifier()].emplace(stored.rowid, identifier);
  events_order_.emplace(stored.rowid, identifier);
  events_.insert_or_assign(identifier, std::move(stored));
}

}  // namespace arborel::storage
