#include "arborel/storage/live_state.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "arborel/base/apply_order.hpp"
#include "arborel/domain/anomalies/anomaly_search.hpp"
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
  const std::string& key_of(const std::string& text) {
    auto found = keys_.find(text);
    if (found == keys_.end()) found = keys_.emplace(text, like_key(text)).first;
    return found->second;
  }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

std::optional<std::string> optional_view(Statement& statement, int column) {
  if (statement.is_null(column)) return std::nullopt;
  return std::string(statement.text_view(column));
}

std::string link_key(std::string_view parent, std::string_view child) {
  std::string key(parent);
  key += '\x1f';
  key += child;
  return key;
}

void sort_chronologically(std::vector<domain::PersonEvent>& events) {
  std::ranges::stable_sort(events, {}, [](const domain::PersonEvent& event) { return event.sort_key(); });
}

constexpr std::string_view PERSON_FIELDS[4] = {"first_name", "last_name", "place", "place"};

}  // namespace

std::string like_key(std::string_view text) {
  std::string key = fold_text(text);
  for (char& character : key) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return key;
}

void LiveState::count(std::string_view field, const std::optional<std::string>& value, std::int64_t step) {
  if (!value) return;
  std::string_view trimmed = *value;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "?") return;
  auto& candidates = suggestions_.find(field)->second;
  auto found = candidates.find(*value);
  if (found == candidates.end()) {
    found = candidates.emplace(*value, SuggestionCandidate{fold_text(*value), like_key(*value), 0}).first;
  }
  found->second.uses += step;
  if (found->second.uses == 0) candidates.erase(found);
}

// NOLINTNEXTLINE(readability-function-size): one pass over the rows; to be cut up with the repository split
std::unique_ptr<LiveState> LiveState::load(Connection& connection) {
  std::unique_ptr<LiveState> state(new LiveState());
  for (const auto& [field, sources] : SUGGESTION_SOURCES()) state->suggestions_[field];
  HeldConnectionMutex held(connection);
  PersonList& list = *state->persons_;
  {
    // The professions and situations are read first so that each person row
    // becomes a record as soon as it is stepped.
    TextMap<std::vector<std::string>> professions;
    auto profession_rows =
        connection.prepare("SELECT person_identifier, name FROM professions ORDER BY person_identifier, position");
    std::vector<std::string>* current = nullptr;
    std::string_view current_identifier;
    while (profession_rows.step()) {
      const auto identifier = profession_rows.text_view(0);
      if (current == nullptr || identifier != current_identifier) {
        auto found = professions.find(identifier);
        if (found == professions.end()) found = professions.try_emplace(std::string(identifier)).first;
        current = &found->second;
        current_identifier = found->first;
      }
      current->emplace_back(profession_rows.text_view(1));
    }
    TextMap<std::set<domain::PersonSituation>> situations;
    auto situation_rows = connection.prepare("SELECT person_identifier, situation FROM person_situations");
    while (situation_rows.step()) {
      situations[std::string(situation_rows.text_view(0))].insert(
          domain::PersonSituation::from_text(situation_rows.text_view(1)));
    }
    static const std::set<domain::PersonSituation> NONE;
    // Room for every row at once: grown by doubling, a million records
    // would be moved and held twice on the way.
    const auto rows = static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]));
    list.persons.reserve(rows);
    list.stored_first_names.reserve(rows);
    list.stored_last_names.reserve(rows);
    list.rowids.reserve(rows);
    state->stored_persons_.reserve(rows);
    auto statement = connection.prepare("SELECT rowid AS live_rowid, * FROM persons");
    PersonRows persons(statement);
    const int birth_place = [&] {
      const auto& columns = statement.columns();
      return static_cast<int>(columns.positions.at(std::string("birth_place")));
    }();
    const int death_place = static_cast<int>(statement.columns().positions.at(std::string("death_place")));
    while (persons.step()) {
      const auto identifier = persons.identifier();
      auto person_professions = professions.find(identifier);
      auto person_situations = situations.find(identifier);
      list.persons.push_back(persons.person(
          person_professions == professions.end() ? std::vector<std::string>{} : std::move(person_professions->second),
          person_situations == situations.end() ? NONE : person_situations->second));
      list.stored_first_names.emplace_back(persons.first_name());
      list.stored_last_names.emplace_back(persons.last_name());
      const std::int64_t rowid = integer(statement.column(0));
      list.rowids.push_back(rowid);
      StoredPerson stored{rowid, list.persons.back().gender(), {}};
      stored.texts[0] = list.stored_first_names.back();
      stored.texts[1] = list.stored_last_names.back();
      stored.texts[2] = optional_view(statement, birth_place);
      stored.texts[3] = optional_view(statement, death_place);
      for (int text = 0; text < 4; ++text) state->count(PERSON_FIELDS[text], stored.texts[text], 1);
      state->last_person_rowid_ = std::max(state->last_person_rowid_, rowid);
      state->stored_persons_.insert_or_assign(std::string(identifier), std::move(stored));
    }
  }
  auto order = display_order(list.stored_last_names, list.stored_first_names);
  apply_order(order, list.persons, list.stored_first_names, list.stored_last_names, list.rowids);
  KeyMemo memo;
  list.first_name_keys.reserve(list.persons.size());
  list.last_name_keys.reserve(list.persons.size());
  for (std::size_t position = 0; position < list.persons.size(); ++position) {
    list.first_name_keys.push_back(memo.key_of(list.stored_first_names[position]));
    list.last_name_keys.push_back(memo.key_of(list.stored_last_names[position]));
  }

  auto links =
      connection.prepare("SELECT rowid, parent_identifier, child_identifier, kind, provenance FROM parent_links");
  while (links.step()) {
    const std::int64_t rowid = integer(links.column(0));
    domain::ParentLink link(std::string(links.text_view(1)), std::string(links.text_view(2)),
                            domain::ParentLinkKind::from_text(links.text_view(3)),
                            domain::Provenance::from_text(links.text_view(4)));
    state->link_rowids_.insert_or_assign(link_key(link.parent_identifier(), link.child_identifier()), rowid);
    state->links_.emplace(rowid, std::move(link));
  }
  {
    auto statement = connection.prepare("SELECT rowid AS live_rowid, * FROM unions");
    const int start_place = static_cast<int>(statement.columns().positions.at(std::string("start_place")));
    const int end_place = static_cast<int>(statement.columns().positions.at(std::string("end_place")));
    UnionRows rows(statement);
    while (rows.step()) {
      StoredUnion stored{integer(statement.column(0)), rows.union_(), {}};
      stored.places[0] = optional_view(statement, start_place);
      stored.places[1] = optional_view(statement, end_place);
      for (const auto& place : stored.places) state->count("place", place, 1);
      state->unions_order_.emplace(stored.rowid, stored.union_.identifier());
      state->unions_.insert_or_assign(stored.union_.identifier(), std::move(stored));
    }
  }
  for (const auto& row : connection.query("SELECT rowid AS live_rowid, * FROM events")) {
    StoredEvent stored{integer(row["live_rowid"]), person_event_from_row(row), optional_text(row["date_place"])};
    state->count("place", stored.place, 1);
    state->events_by_person_[stored.event.person_identifier()].emplace(stored.rowid, stored.event.identifier());
    state->events_order_.emplace(stored.rowid, stored.event.identifier());
    state->events_.insert_or_assign(stored.event.identifier(), std::move(stored));
  }
  return state;
}

void LiveState::rebuild_graph() {
  // As FamilyRepository::load_graph: every person's gender in table order,
  // then the links, then the unions, each in table order.
  auto graph = std::make_shared<domain::FamilyGraph>();
  const auto& list = *persons_;
  graph->reserve(list.persons.size(), links_.size(), unions_.size());
  std::vector<std::size_t> by_rowid(list.persons.size());
  for (std::size_t at = 0; at < by_rowid.size(); ++at) by_rowid[at] = at;
  std::sort(by_rowid.begin(), by_rowid.end(),
            [&](std::size_t left, std::size_t right) { return list.rowids[left] < list.rowids[right]; });
  for (std::size_t at : by_rowid) {
    const auto& identifier = list.persons[at].identifier();
    graph->genders.insert_or_assign(identifier, stored_persons_.at(identifier).gender);
  }
  for (const auto& [rowid, link] : links_) graph->add_link(link);
  for (const auto& [rowid, identifier] : unions_order_) graph->add_union(unions_.at(identifier).union_);
  graph_ = std::move(graph);
}

std::shared_ptr<const domain::FamilyGraph> LiveState::graph() {
  if (!graph_) rebuild_graph();
  return graph_;
}

PersonList& LiveState::own_persons() {
  if (persons_.use_count() > 1) persons_ = std::make_shared<PersonList>(*persons_);
  return *persons_;
}

domain::FamilyGraph& LiveState::own_graph() {
  if (graph_.use_count() > 1) graph_ = std::make_shared<domain::FamilyGraph>(*graph_);
  return *graph_;
}

const SuggestionCounts& LiveState::suggestions(std::string_view field) const {
  return suggestions_.find(field)->second;
}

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

std::optional<std::size_t> LiveState::position_of(std::string_view identifier) const {
  auto found = stored_persons_.find(std::string(identifier));
  if (found == stored_persons_.end()) return std::nullopt;
  const auto& list = *persons_;
  const auto& last = *found->second.texts[1];
  const auto& first = *found->second.texts[0];
  std::size_t low = 0;
  std::size_t high = list.persons.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (displayed_before(list.stored_last_names[middle], list.stored_first_names[middle], list.rowids[middle], last,
                         first, found->second.rowid)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::vector<domain::anomalies::Anomaly> LiveState::anomalies_naming(std::string_view identifier,
                                                                    std::optional<std::chrono::year_month_day> today) {
  class Directory : public domain::anomalies::PersonDirectory {
   public:
    explicit Directory(const LiveState& state) : state_(state) {}
    const std::vector<domain::Person>& persons() const override { return state_.persons_->persons; }
    std::optional<std::size_t> position_of(std::string_view identifier) const override {
      return state_.position_of(identifier);
    }
    std::vector<domain::PersonEvent> events_of(std::string_view identifier) const override {
      return state_.events_of(identifier);
    }

   private:
    const LiveState& state_;
  };
  auto graph = this->graph();
  return domain::anomalies::anomalies_naming(identifier, Directory(*this), *graph, today);
}

namespace {

class Directory : public domain::anomalies::PersonDirectory {
 public:
  using Position = std::function<std::optional<std::size_t>(std::string_view)>;
  using Events = std::function<std::vector<domain::PersonEvent>(std::string_view)>;
  Directory(const std::vector<domain::Person>& persons, Position position, Events events)
      : persons_(persons), position_(std::move(position)), events_(std::move(events)) {}
  const std::vector<domain::Person>& persons() const override { return persons_; }
  std::optional<std::size_t> position_of(std::string_view identifier) const override { return position_(identifier); }
  std::vector<domain::PersonEvent> events_of(std::string_view identifier) const override { return events_(identifier); }

 private:
  const std::vector<domain::Person>& persons_;
  Position position_;
  Events events_;
};

}  // namespace

void LiveState::search_every_anomaly(std::chrono::year_month_day today) {
  auto graph = this->graph();
  const auto& persons = persons_->persons;
  Directory tree(
      persons, [this](std::string_view identifier) { return position_of(identifier); },
      [this](std::string_view identifier) { return events_of(identifier); });
  found_at_.clear();
  duplicates_.clear();
  for (std::size_t at = 0; at < persons.size(); ++at) {
    auto found = domain::anomalies::anomalies_found_at(at, tree, *graph, today);
    if (!found.empty()) found_at_.emplace(persons[at].identifier(), std::move(found));
  }
  std::unordered_map<std::string_view, std::string> groups;  // by last name
  for (const auto& duplicate : domain::matching::find_duplicates(persons, *graph)) {
    const auto& last = persons[*position_of(duplicate.first)].last_name();
    auto group = groups.find(last);
    if (group == groups.end()) group = groups.emplace(last, domain::matching::duplicate_group(last)).first;
    auto first = position_of(duplicate.first);
    duplicates_[group->second].push_back(domain::anomalies::duplicate_anomaly(duplicate, &persons[*first]));
  }
  anomaly_day_ = today;
}

// NOLINTNEXTLINE(readability-function-size): one pass over the rows; to be cut up with the repository split
std::shared_ptr<const std::vector<domain::anomalies::Anomaly>> LiveState::anomalies(std::chrono::year_month_day today) {
  if (anomalies_ && anomaly_day_ == today) return anomalies_;
  auto graph = this->graph();
  const auto& persons = persons_->persons;
  Directory tree(
      persons, [this](std::string_view identifier) { return position_of(identifier); },
      [this](std::string_view identifier) { return events_of(identifier); });
  if (anomaly_day_ != today) {
    search_every_anomaly(today);
  } else {
    // What is found at a person reads the person, its events, its parents,
    // children and partners: each changed person is searched again with
    // its relatives. A changed link or union names both ends.
    std::unordered_set<std::string> again(touched_.begin(), touched_.end());
    std::unordered_set<std::string> compared(matched_.begin(), matched_.end());
    std::set<std::string> groups;
    bool every_group = false;
    for (const auto& identifier : touched_) {
      const bool matched = matched_.contains(identifier);
      const auto node = graph->index_of(identifier);
      if (node == domain::NO_PERSON) continue;
      auto keep = [&](domain::PersonIndex relative) {
        again.emplace(graph->identifier_at(relative));
        if (matched) compared.emplace(graph->identifier_at(relative));
      };
      graph->for_each_parent_link(node, [&](domain::PersonIndex parent, domain::ParentLinkKind) { keep(parent); });
      for (auto parent : graph->parent_indices(node)) keep(parent);
      for (auto child : graph->child_indices(node)) keep(child);
      graph->for_each_child_link(node, [&](domain::PersonIndex child, domain::ParentLinkKind) { keep(child); });
      graph->for_each_partner(node, [&](domain::PersonIndex partner, const domain::Union&) { keep(partner); });
    }
    for (const auto& identifier : again) {
      auto position = position_of(identifier);
      if (!position) {
        found_at_.erase(identifier);
        continue;
      }
      auto found = domain::anomalies::anomalies_found_at(*position, tree, *graph, today);
      if (found.empty()) {
        found_at_.erase(identifier);
      } else {
        found_at_.insert_or_assign(identifier, std::move(found));
      }
    }
    // A pair of duplicates reads both persons and their relatives.
    for (const auto& identifier : compared) {
      if (auto position = position_of(identifier)) {
        groups.insert(domain::matching::duplicate_group(persons[*position].last_name()));
      }
    }
    for (const auto& last : last_names_left_) groups.insert(domain::matching::duplicate_group(last));
    for (const auto& [parent, child] : filiations_changed_) {
      const auto parent_node = graph->index_of(parent);
      const auto child_node = graph->index_of(child);
      if (parent_node == domain::NO_PERSON || child_node == domain::NO_PERSON) {
        // A person removed with its links: the lines through it are gone.
        every_group = true;
        break;
      }
      // An ancestor of the parent and a descendant of the child become, or
      // stop being, one the other's ancestor.
      std::set<std::string> above;
      for (auto ancestor : graph->ancestor_indices(parent_node)) {
        if (auto position = position_of(graph->identifier_at(ancestor))) {
          above.insert(domain::matching::duplicate_group(persons[*position].last_name()));
        }
      }
      std::vector<domain::PersonIndex> queue{child_node};
      std::unordered_set<domain::PersonIndex> seen{child_node};
      for (std::size_t at = 0; at < queue.size(); ++at) {
        if (auto position = position_of(graph->identifier_at(queue[at]))) {
          auto group = domain::matching::duplicate_group(persons[*position].last_name());
          if (above.contains(group)) groups.insert(group);
        }
        graph->for_each_child_link(queue[at], [&](domain::PersonIndex next, domain::ParentLinkKind) {
          if (seen.insert(next).second) queue.push_back(next);
        });
      }
    }
    if (every_group) {
      search_every_anomaly(today);
    } else {
      for (const auto& group : groups) {
        auto found = domain::anomalies::group_duplicates(group, tree, *graph);
        if (found.empty()) {
          duplicates_.erase(group);
        } else {
          duplicates_.insert_or_assign(group, std::move(found));
        }
      }
    }
  }
  touched_.clear();
  matched_.clear();
  last_names_left_.clear();
  filiations_changed_.clear();
  std::vector<const std::vector<domain::anomalies::Anomaly>*> found;
  for (const auto& person : persons) {
    if (auto here = found_at_.find(person.identifier()); here != found_at_.end()) found.push_back(&here->second);
  }
  std::vector<const std::vector<domain::anomalies::Anomaly>*> duplicates;
  for (const auto& [group, list] : duplicates_) duplicates.push_back(&list);
  anomalies_ = std::make_shared<const std::vector<domain::anomalies::Anomaly>>(
      domain::anomalies::ordered_anomalies(found, duplicates, tree));
  return anomalies_;
}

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
  if (!ordered.empty()) anomalies_.reset();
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

// NOLINTNEXTLINE(readability-function-size): one pass over the rows; to be cut up with the repository split
void LiveState::apply_person(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM persons WHERE identifier = ?", SqlValues{identifier});
  auto old = stored_persons_.find(identifier);
  PersonList& list = own_persons();
  std::optional<domain::Person> before;
  std::optional<domain::Gender> old_gender;
  std::int64_t old_rowid = 0;
  if (old != stored_persons_.end()) {
    old_gender = old->second.gender;
    old_rowid = old->second.rowid;
    for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], old->second.texts[text], -1);
    // Found by its key in display order: the list is sorted by it.
    std::size_t low = 0;
    std::size_t high = list.persons.size();
    const auto& last = *old->second.texts[1];
    const auto& first = *old->second.texts[0];
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (displayed_before(list.stored_last_names[middle], list.stored_first_names[middle], list.rowids[middle], last,
                           first, old_rowid)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    const auto at = static_cast<std::ptrdiff_t>(low);
    before.emplace(std::move(list.persons[low]));
    list.persons.erase(list.persons.begin() + at);
    list.stored_first_names.erase(list.stored_first_names.begin() + at);
    list.stored_last_names.erase(list.stored_last_names.begin() + at);
    list.rowids.erase(list.rowids.begin() + at);
    list.first_name_keys.erase(low);
    list.last_name_keys.erase(low);
    stored_persons_.erase(old);
  }
  if (!row) {
    touch(identifier);
    if (before) last_names_left_.push_back(before->last_name());
    if (old_gender) graph_.reset();
    return;
  }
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
  auto person = person_from_row(*row, std::move(professions), situations);
  // Duplicates read only the names, the gender, the birth and the death.
  touch(identifier, !before || before->first_name() != person.first_name() ||
                        before->last_name() != person.last_name() || before->gender() != person.gender() ||
                        before->birth() != person.birth() || before->death() != person.death());
  if (before && before->last_name() != person.last_name()) last_names_left_.push_back(before->last_name());
  StoredPerson stored{integer((*row)["live_rowid"]), person.gender(), {}};
  stored.texts[0] = text((*row)["first_name"]);
  stored.texts[1] = text((*row)["last_name"]);
  stored.texts[2] = optional_text((*row)["birth_place"]);
  stored.texts[3] = optional_text((*row)["death_place"]);
  for (int text = 0; text < 4; ++text) count(PERSON_FIELDS[text], stored.texts[text], 1);
  std::size_t low = 0;
  std::size_t high = list.persons.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (displayed_before(list.stored_last_names[middle], list.stored_first_names[middle], list.rowids[middle],
                         *stored.texts[1], *stored.texts[0], stored.rowid)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const auto at = static_cast<std::ptrdiff_t>(low);
  list.persons.insert(list.persons.begin() + at, std::move(person));
  list.stored_first_names.insert(list.stored_first_names.begin() + at, *stored.texts[0]);
  list.stored_last_names.insert(list.stored_last_names.begin() + at, *stored.texts[1]);
  list.rowids.insert(list.rowids.begin() + at, stored.rowid);
  list.first_name_keys.insert(low, like_key(*stored.texts[0]));
  list.last_name_keys.insert(low, like_key(*stored.texts[1]));
  const domain::Gender gender = stored.gender;
  const std::int64_t rowid = stored.rowid;
  const bool last_row = rowid > last_person_rowid_;
  last_person_rowid_ = std::max(last_person_rowid_, rowid);
  stored_persons_.insert_or_assign(identifier, std::move(stored));
  if (!graph_) return;
  if (old_gender) {
    // A row keeps its place in the table while it is updated.
    if (old_rowid != rowid) {
      graph_.reset();
    } else if (*old_gender != gender) {
      own_graph().genders.insert_or_assign(identifier, gender);
    }
  } else if (last_row && graph_->index_of(identifier) == domain::NO_PERSON) {
    own_graph().genders.insert_or_assign(identifier, gender);
  } else {
    graph_.reset();
  }
}

void LiveState::apply_link(Connection& connection, const std::string& parent, const std::string& child) {
  auto row = connection.query_one(
      "SELECT rowid, kind, provenance FROM parent_links WHERE parent_identifier = ? AND child_identifier = ?",
      SqlValues{parent, child});
  const auto key = link_key(parent, child);
  auto old = link_rowids_.find(key);
  touch(parent);
  touch(child);
  bool filiation = false;
  if (old != link_rowids_.end()) {
    filiation = domain::is_filiation(links_.at(old->second).kind());
    links_.erase(old->second);
    link_rowids_.erase(old);
    graph_.reset();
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
  if (!link) return;
  const std::int64_t rowid = integer((*row)[0]);
  const bool last_row = links_.empty() || links_.rbegin()->first < rowid;
  if (graph_ && last_row) own_graph().add_link(*link);
  if (!last_row) graph_.reset();
  link_rowids_.insert_or_assign(key, rowid);
  links_.insert_or_assign(rowid, std::move(*link));
}

void LiveState::apply_union(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM unions WHERE identifier = ?", SqlValues{identifier});
  auto old = unions_.find(identifier);
  if (old != unions_.end()) {
    touch(old->second.union_.first_partner_identifier());
    touch(old->second.union_.second_partner_identifier());
    for (const auto& place : old->second.places) count("place", place, -1);
    unions_order_.erase(old->second.rowid);
    unions_.erase(old);
    graph_.reset();
  }
  if (!row) return;
  StoredUnion stored{integer((*row)["live_rowid"]), union_from_row(*row), {}};
  touch(stored.union_.first_partner_identifier());
  touch(stored.union_.second_partner_identifier());
  stored.places[0] = optional_text((*row)["start_place"]);
  stored.places[1] = optional_text((*row)["end_place"]);
  for (const auto& place : stored.places) count("place", place, 1);
  const bool last_row = unions_order_.empty() || unions_order_.rbegin()->first < stored.rowid;
  if (graph_ && last_row) own_graph().add_union(stored.union_);
  if (!last_row) graph_.reset();
  unions_order_.emplace(stored.rowid, identifier);
  unions_.insert_or_assign(identifier, std::move(stored));
}

void LiveState::apply_event(Connection& connection, const std::string& identifier) {
  auto row =
      connection.query_one("SELECT rowid AS live_rowid, * FROM events WHERE identifier = ?", SqlValues{identifier});
  auto old = events_.find(identifier);
  if (old != events_.end()) {
    touch(old->second.event.person_identifier(), false);
    count("place", old->second.place, -1);
    auto person = events_by_person_.find(old->second.event.person_identifier());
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
