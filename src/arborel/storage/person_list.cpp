#include "arborel/storage/person_list.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "arborel/base/apply_order.hpp"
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
std::vector<std::uint32_t> nocase_ranks(const std::vector<std::string>& names) {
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

}  // namespace

std::vector<std::size_t> display_order(const std::vector<std::string>& last_names,
                                       const std::vector<std::string>& first_names) {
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

namespace {

// The professions of every person, each list in order.
TextMap<std::vector<std::string>> every_profession(Connection& connection) {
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
  const std::size_t wanted = list.persons.size() + room;
  if (list.persons.capacity() >= wanted) return;
  list.persons.reserve(wanted);
  list.stored_first_names.reserve(wanted);
  list.stored_last_names.reserve(wanted);
  list.rowids.reserve(wanted);
}

PersonList read_person_list(Connection& connection,
                            const std::function<void(Statement& row, const PersonList& read)>& visit,
                            std::size_t room) {
  // The professions and situations are read first so that each person row
  // becomes a record as soon as it is stepped: holding every row of a large
  // tree at once costs far more memory than the records themselves. The rows
  // come in table order and are put in display order here: sorting whole
  // rows in SQL costs more than reading them.
  auto professions = every_profession(connection);
  const auto situations = every_situation(connection);
  static const std::set<domain::PersonSituation> NONE;
  PersonList list;
  // Room for every row at once: grown by doubling, a million records would
  // be moved and held twice on the way.
  const auto rows = static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0]));
  keep_room(list, rows + room);
  auto statement = connection.prepare("SELECT rowid AS list_rowid, * FROM persons");
  PersonRows persons(statement);
  while (persons.step()) {
    const auto identifier = persons.identifier();
    auto person_professions = professions.find(identifier);
    auto person_situations = situations.find(identifier);
    list.persons.push_back(persons.person(
        person_professions == professions.end() ? std::vector<std::string>{} : std::move(person_professions->second),
        person_situations == situations.end() ? NONE : person_situations->second));
    list.stored_first_names.emplace_back(persons.first_name());
    list.stored_last_names.emplace_back(persons.last_name());
    list.rowids.push_back(integer(statement.view(0)));
    if (visit) visit(statement, list);
  }
  // Put in display order in place: a second list would double the memory
  // that a large tree takes while it loads.
  auto order = display_order(list.stored_last_names, list.stored_first_names);
  apply_order(order, list.persons, list.stored_first_names, list.stored_last_names, list.rowids);
  return list;
}

}  // namespace arborel::storage
