#include "arborel/storage/person_list.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

constexpr unsigned char lower_ascii(unsigned char byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

}  // namespace

int compare_nocase(std::string_view text, std::string_view other) {
  const std::size_t common = std::min(text.size(), other.size());
  for (std::size_t at = 0; at < common; ++at) {
    const int difference =
        lower_ascii(static_cast<unsigned char>(text[at])) - lower_ascii(static_cast<unsigned char>(other[at]));
    if (difference != 0) return difference;
  }
  return text.size() < other.size() ? -1 : (text.size() > other.size() ? 1 : 0);
}

std::uint32_t SharedTexts::number_of(std::string_view text) {
  auto [found, added] = numbers_of_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(text);
  return found->second;
}

void SharedTexts::insert(std::size_t position, std::string_view text) {
  const std::uint32_t number = number_of(text);
  numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(position), number);
}

void SharedTexts::erase(std::size_t position) {
  numbers_.erase(numbers_.begin() + static_cast<std::ptrdiff_t>(position));
}

namespace {

// Moves the element at `from` to `to` (a place in the list without it),
// shifting those between by one: one move each (a rotation swaps, three).
template <typename List>
void move_within(List& list, std::size_t from, std::size_t to) {
  if (from == to) return;
  const auto begin = list.begin();
  const auto one = static_cast<std::ptrdiff_t>(from);
  const auto other = static_cast<std::ptrdiff_t>(to);
  auto moved = std::move(list[from]);
  if (to < from) std::move_backward(begin + other, begin + one, begin + one + 1);
  if (from < to) std::move(begin + one + 1, begin + other + 1, begin + one);
  list[to] = std::move(moved);
}

std::uint64_t new_generation() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

void SharedTexts::move(std::size_t from, std::size_t to, std::string_view text) {
  move_within(numbers_, from, to);
  numbers_[to] = number_of(text);
}

PersonList::PersonList() : generation_(new_generation()) {}

PersonList::PersonList(const PersonList& other)
    : first_name_keys(other.first_name_keys),
      last_name_keys(other.last_name_keys),
      blocks_(other.blocks_),
      bases_(other.bases_),
      order_(other.order_),
      used_(other.used_),
      generation_(new_generation()) {
  other.generation_.store(new_generation(), std::memory_order_relaxed);
  // As much room as the original, so that persons put in later do not move
  // the whole order list (a plain copy has none).
  order_.reserve(other.order_.capacity());
  first_name_keys.reserve(other.order_.capacity());
  last_name_keys.reserve(other.order_.capacity());
}

PersonList& PersonList::operator=(const PersonList& other) {
  if (this != &other) *this = PersonList(other);
  return *this;
}

PersonList::PersonList(PersonList&& other) noexcept
    : first_name_keys(std::move(other.first_name_keys)),
      last_name_keys(std::move(other.last_name_keys)),
      blocks_(std::move(other.blocks_)),
      bases_(std::move(other.bases_)),
      order_(std::move(other.order_)),
      used_(std::exchange(other.used_, 0)),
      generation_(other.generation_.exchange(new_generation(), std::memory_order_relaxed)) {}

PersonList& PersonList::operator=(PersonList&& other) noexcept {
  if (this == &other) return *this;
  first_name_keys = std::move(other.first_name_keys);
  last_name_keys = std::move(other.last_name_keys);
  blocks_ = std::move(other.blocks_);
  bases_ = std::move(other.bases_);
  order_ = std::move(other.order_);
  used_ = std::exchange(other.used_, 0);
  generation_.store(other.generation_.exchange(new_generation(), std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

PersonList::Block& PersonList::own_block(std::uint32_t slot) {
  auto& block = blocks_[slot >> BLOCK_BITS];
  if (block->owner != generation_.load(std::memory_order_relaxed)) {
    // Shared with the list it was copied from (or a copy of it): this list
    // changes a copy of its own, the others keep reading theirs.
    auto copy = std::make_shared<Block>();
    copy->owner = generation_.load(std::memory_order_relaxed);
    copy->persons.reserve(std::size_t{1} << BLOCK_BITS);
    copy->stored.reserve(std::size_t{1} << BLOCK_BITS);
    copy->persons = block->persons;
    copy->stored = block->stored;
    bases_[slot >> BLOCK_BITS] = copy->persons.data();
    block = std::move(copy);
  }
  return *block;
}

void PersonList::keep(std::uint32_t slot, Entry entry) {
  if (slot == used_) {
    if ((slot & BLOCK_MASK) == 0) {
      auto block = std::make_shared<Block>();
      block->owner = generation_.load(std::memory_order_relaxed);
      block->persons.reserve(std::size_t{1} << BLOCK_BITS);
      block->stored.reserve(std::size_t{1} << BLOCK_BITS);
      bases_.push_back(block->persons.data());
      blocks_.push_back(std::move(block));
    }
    Block& block = own_block(slot);
    block.persons.push_back(std::move(entry.person));
    block.stored.push_back({std::move(entry.stored_first_name), std::move(entry.stored_last_name), entry.rowid});
    ++used_;
    return;
  }
  Block& block = own_block(slot);
  block.persons[slot & BLOCK_MASK] = std::move(entry.person);
  block.stored[slot & BLOCK_MASK] = {std::move(entry.stored_first_name), std::move(entry.stored_last_name),
                                     entry.rowid};
}

void PersonList::insert(std::size_t position, std::uint32_t slot, Entry entry) {
  keep(slot, std::move(entry));
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), slot);
}

domain::Person PersonList::remove(std::size_t position) {
  const std::uint32_t slot = order_[position];
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
  Block& block = own_block(slot);
  Stored& stored = block.stored[slot & BLOCK_MASK];
  // The slot keeps no text: it waits for its next person.
  stored = Stored{};
  return std::move(block.persons[slot & BLOCK_MASK]);
}

void PersonList::move(std::size_t from, std::size_t to, Entry entry) {
  const std::uint32_t slot = order_[from];
  keep(slot, std::move(entry));
  move_within(order_, from, to);
}

void PersonList::sort_slots(const std::vector<std::size_t>& order) {
  // Each cycle of the permutation is followed once, in place: a second set
  // of records would double the memory a large tree takes while it loads.
  std::vector<bool> placed(order.size(), false);
  auto person = [&](std::size_t slot) -> domain::Person& {
    return blocks_[slot >> BLOCK_BITS]->persons[slot & BLOCK_MASK];
  };
  auto stored = [&](std::size_t slot) -> Stored& { return blocks_[slot >> BLOCK_BITS]->stored[slot & BLOCK_MASK]; };
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    domain::Person first_person = std::move(person(start));
    Stored first_stored = std::move(stored(start));
    std::size_t at = start;
    while (order[at] != start) {
      person(at) = std::move(person(order[at]));
      stored(at) = std::move(stored(order[at]));
      placed[at] = true;
      at = order[at];
    }
    person(at) = std::move(first_person);
    stored(at) = std::move(first_stored);
    placed[at] = true;
  }
  order_.resize(order.size());
  for (std::size_t at = 0; at < order_.size(); ++at) order_[at] = static_cast<std::uint32_t>(at);
}

std::vector<domain::Person> PersonList::release() {
  std::vector<domain::Person> persons;
  persons.reserve(order_.size());
  for (const std::uint32_t slot : order_) persons.push_back(std::move(own_block(slot).persons[slot & BLOCK_MASK]));
  *this = PersonList();
  return persons;
}

bool displayed_before(std::string_view last, std::string_view first, std::int64_t rowid, std::string_view other_last,
                      std::string_view other_first, std::int64_t other_rowid) {
  const bool unknown = last == "?";
  const bool other_unknown = other_last == "?";
  if (unknown != other_unknown) return other_unknown;
  if (int order = compare_nocase(last, other_last); order != 0) return order < 0;
  const bool unknown_first = first == "?";
  const bool other_unknown_first = other_first == "?";
  if (unknown_first != other_unknown_first) return other_unknown_first;
  if (int order = compare_nocase(first, other_first); order != 0) return order < 0;
  return rowid < other_rowid;
}

namespace {

// The rank of each name under NOCASE (names equal under it share a rank),
// by position: names repeat across a tree, so only distinct ones are sorted.
template <typename Text>
std::vector<std::uint32_t> nocase_ranks(const std::vector<Text>& names) {
  std::unordered_map<std::string_view, std::uint32_t> distinct;
  for (const auto& name : names) distinct.emplace(name, 0);
  std::vector<std::string_view> sorted;
  sorted.reserve(distinct.size());
  for (const auto& [name, rank] : distinct) sorted.push_back(name);
  std::sort(sorted.begin(), sorted.end(),
            [](std::string_view left, std::string_view right) { return compare_nocase(left, right) < 0; });
  std::uint32_t rank = 0;
  for (std::size_t at = 0; at < sorted.size(); ++at) {
    if (at > 0 && compare_nocase(sorted[at - 1], sorted[at]) != 0) ++rank;
    distinct[sorted[at]] = rank;
  }
  std::vector<std::uint32_t> ranks;
  ranks.reserve(names.size());
  for (const auto& name : names) ranks.push_back(distinct[name]);
  return ranks;
}

template <typename Text>
std::vector<std::size_t> sorted_for_display(const std::vector<Text>& last_names, const std::vector<Text>& first_names) {
  // One integer key per person: unknown last name, its rank, unknown first
  // name, its rank; the position breaks ties, which makes the sort stable.
  const auto last_ranks = nocase_ranks(last_names);
  const auto first_ranks = nocase_ranks(first_names);
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(last_names.size());
  for (std::size_t position = 0; position < keyed.size(); ++position) {
    const std::uint64_t key = (std::uint64_t{last_names[position] == "?"} << 63) |
                              (std::uint64_t{last_ranks[position]} << 32) |
                              (std::uint64_t{first_names[position] == "?"} << 31) | first_ranks[position];
    keyed[position] = {key, position};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, position] : keyed) order.push_back(position);
  return order;
}

}  // namespace

std::vector<std::size_t> display_order(const std::vector<std::string>& last_names,
                                       const std::vector<std::string>& first_names) {
  return sorted_for_display(last_names, first_names);
}

std::vector<std::size_t> display_order(const std::vector<std::string_view>& last_names,
                                       const std::vector<std::string_view>& first_names) {
  return sorted_for_display(last_names, first_names);
}

namespace {

// The professions of every person, each list in order, read in the order
// of the key: every row is reached through the index (seconds at a million
// persons).
TextMap<std::vector<std::string>> every_profession_by_key(Connection& connection) {
  TextMap<std::vector<std::string>> professions;
  auto rows =
      connection.prepare("SELECT person_identifier, name FROM professions ORDER BY person_identifier, position");
  std::vector<std::string>* current = nullptr;
  std::string_view current_identifier;
  while (rows.step()) {
    // Rows come grouped by person: look a person up once per group.
    const auto identifier = rows.text_view(0);
    if (current == nullptr || identifier != current_identifier) {
      auto found = professions.find(identifier);
      if (found == professions.end()) found = professions.try_emplace(std::string(identifier)).first;
      current = &found->second;
      current_identifier = found->first;
    }
    current->emplace_back(rows.text_view(1));
  }
  return professions;
}

// The names of one person's professions put in the order of `positions`
// (distinct, one per name).
void order_by_position(std::vector<std::string>& names, const std::vector<std::int64_t>& positions) {
  if (std::is_sorted(positions.begin(), positions.end())) return;
  std::vector<std::size_t> order(names.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::sort(order.begin(), order.end(),
            [&positions](std::size_t left, std::size_t right) { return positions[left] < positions[right]; });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const auto at : order) sorted.push_back(std::move(names[at]));
  names = std::move(sorted);
}

// The professions of every person, each list in order. Read in table
// order, a small part of the time of the key's order: a person's rows are
// written together, so they come together, and only their positions are
// sorted. A person whose rows lie apart has them all read in the key's
// order instead.
TextMap<std::vector<std::string>> every_profession(Connection& connection) {
  TextMap<std::vector<std::string>> professions;
  auto rows = connection.prepare("SELECT person_identifier, position, name FROM professions");
  std::vector<std::string>* current = nullptr;
  std::string_view current_identifier;
  std::vector<std::int64_t> positions;  // of the current person's rows
  while (rows.step()) {
    const auto identifier = rows.text_view(0);
    if (current == nullptr || identifier != current_identifier) {
      if (current != nullptr) order_by_position(*current, positions);
      auto [found, added] = professions.try_emplace(std::string(identifier));
      if (!added) return every_profession_by_key(connection);
      current = &found->second;
      current_identifier = found->first;
      positions.clear();
    }
    positions.push_back(integer(rows.view(1)));
    current->emplace_back(rows.text_view(2));
  }
  if (current != nullptr) order_by_position(*current, positions);
  return professions;
}

TextMap<std::set<domain::PersonSituation>> every_situation(Connection& connection) {
  TextMap<std::set<domain::PersonSituation>> situations;
  auto rows = connection.prepare("SELECT person_identifier, situation FROM person_situations");
  while (rows.step()) {
    situations[std::string(rows.text_view(0))].insert(domain::PersonSituation::from_text(rows.text_view(1)));
  }
  return situations;
}

}  // namespace

void keep_room(PersonList& list, std::size_t room) {
  const std::size_t wanted = list.size() + room;
  if (list.capacity() >= wanted) return;
  list.reserve(wanted);
  list.first_name_keys.reserve(wanted);
  list.last_name_keys.reserve(wanted);
}

PersonList read_person_list(Connection& connection,
                            const std::function<void(Statement& row, const PersonList::Entry& read)>& visit,
                            std::size_t room) {
  // The professions and situations are read first so that each person row
  // becomes a record as soon as it is stepped: holding every row of a large
  // tree at once costs far more memory than the records themselves. The rows
  // come in table order, are kept at slots in that order, and only the
  // order list is then sorted for display: sorting whole rows in SQL costs
  // more than reading them.
  auto professions = every_profession(connection);
  const auto situations = every_situation(connection);
  static const std::set<domain::PersonSituation> NONE;
  PersonList list;
  const auto rows = static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]));
  keep_room(list, rows + room);
  auto statement = connection.prepare("SELECT rowid AS list_rowid, * FROM persons");
  PersonRows persons(statement);
  while (persons.step()) {
    const auto identifier = persons.identifier();
    auto person_professions = professions.find(identifier);
    auto person_situations = situations.find(identifier);
    PersonList::Entry read{
        persons.person(person_professions == professions.end() ? std::vector<std::string>{}
                                                               : std::move(person_professions->second),
                       person_situations == situations.end() ? NONE : person_situations->second),
        std::string(persons.first_name()), std::string(persons.last_name()), integer(statement.view(0))};
    const auto slot = static_cast<std::uint32_t>(list.size());
    if (visit) visit(statement, read);
    list.insert(list.size(), slot, std::move(read));
  }
  std::vector<std::string_view> last_names;
  std::vector<std::string_view> first_names;
  last_names.reserve(list.size());
  first_names.reserve(list.size());
  for (std::size_t slot = 0; slot < list.size(); ++slot) {
    last_names.emplace_back(list.stored_last_name(slot));
    first_names.emplace_back(list.stored_first_name(slot));
  }
  const auto order = display_order(last_names, first_names);
  last_names = {};
  first_names = {};
  list.sort_slots(order);
  return list;
}

}  // namespace arborel::storage
