#include "arborel/storage/name_index.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "arborel/base/hashing.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// The distinct stored texts of one name column, numbered as first met. The
// rows come grouped by name (the planner reads the index on the names), so a
// row almost always bears the name of the row before it: that one is
// compared first, and the table is looked up only when the name changes.
class StoredNames {
 public:
  std::uint32_t number_of(std::string_view name) {
    if (last_ < names_.size() && names_[last_] == name) return last_;
    auto [found, added] = numbers_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(found->first);
    last_ = found->second;
    return last_;
  }
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  TextMap<std::uint32_t> numbers_;
  std::vector<std::string_view> names_;  // by number, viewing the keys of numbers_
  std::uint32_t last_ = 0;
};

// For each distinct stored name, by number: its place in display order
// (unknown "?" after every known name, then by NOCASE rank; names equal
// under NOCASE share a place) and the number of its folded key in `keys`.
struct NameRanks {
  std::vector<std::uint32_t> places;
  std::vector<std::uint32_t> keys;
};

NameRanks rank_names(const std::vector<std::string_view>& names, SharedTexts& keys) {
  std::vector<std::uint32_t> sorted(names.size());
  for (std::uint32_t number = 0; number < sorted.size(); ++number) sorted[number] = number;
  std::sort(sorted.begin(), sorted.end(), [&names](std::uint32_t left, std::uint32_t right) {
    return compare_nocase(names[left], names[right]) < 0;
  });
  NameRanks ranks;
  ranks.places.resize(names.size());
  ranks.keys.resize(names.size());
  std::uint32_t rank = 0;
  for (std::size_t at = 0; at < sorted.size(); ++at) {
    if (at > 0 && compare_nocase(names[sorted[at - 1]], names[sorted[at]]) != 0) ++rank;
    const auto name = names[sorted[at]];
    // Ranks stay below 2^31: the top bit marks the unknown name.
    ranks.places[sorted[at]] = (std::uint32_t{name == "?"} << 31) | rank;
    ranks.keys[sorted[at]] = keys.number_of(like_key(name));
  }
  return ranks;
}

// One person as read: its row and the numbers of its stored names.
struct ReadPerson {
  std::uint64_t place;  // last name's place, then first name's: display order
  std::int64_t rowid;   // breaks ties, as the database's order does
  std::uint32_t first;
  std::uint32_t last;
};

}  // namespace

std::shared_ptr<const NameIndex> load_name_index(Connection& connection) {
  auto index = std::make_shared<NameIndex>();
  try {
    index->sequence = last_change(connection);
  } catch (const SqliteError&) {
    // A file opened without open_database's schema.
  }
  index->schema = integer((*connection.query_one("PRAGMA schema_version"))[0]);
  StoredNames first_names;
  StoredNames last_names;
  std::vector<ReadPerson> read;
  read.reserve(static_cast<std::size_t>(integer((*connection.query_one("SELECT COUNT(*) FROM persons"))[0])));
  // No order asked: the planner reads the narrow index on the names instead
  // of the whole rows; the display order is made below.
  auto rows = connection.prepare("SELECT rowid, first_name, last_name FROM persons");
  while (rows.step()) {
    read.push_back(ReadPerson{0, integer(rows.view(0)), first_names.number_of(rows.text_view(1)),
                              last_names.number_of(rows.text_view(2))});
  }
  // Each distinct name is ranked and folded once: names repeat across a tree.
  const auto first_ranks = rank_names(first_names.names(), index->first_name_keys);
  const auto last_ranks = rank_names(last_names.names(), index->last_name_keys);
  for (auto& person : read) {
    person.place = (std::uint64_t{last_ranks.places[person.last]} << 32) | first_ranks.places[person.first];
  }
  std::sort(read.begin(), read.end(), [](const ReadPerson& left, const ReadPerson& right) {
    return left.place != right.place ? left.place < right.place : left.rowid < right.rowid;
  });
  index->rowids.reserve(read.size());
  index->first_name_keys.reserve(read.size());
  index->last_name_keys.reserve(read.size());
  for (const auto& person : read) {
    index->rowids.push_back(person.rowid);
    index->first_name_keys.push_number(first_ranks.keys[person.first]);
    index->last_name_keys.push_number(last_ranks.keys[person.last]);
  }
  return index;
}

}  // namespace arborel::storage
