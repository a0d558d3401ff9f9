// The display order and folded names of every person of one state of a
// file: what the name search reads, loaded in a small part of the live
// state's time and memory, so that a freshly opened large tree is searched
// in memory while its live state still loads. Internal to the repository.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "arborel/storage/person_list.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Immutable once loaded; shared read only.
struct NameIndex {
  std::vector<std::int64_t> rowids;  // the persons' rows, in display order
  SharedTexts first_name_keys;       // by position: like_key of the stored first name
  SharedTexts last_name_keys;        // likewise for the last name
  std::int64_t sequence = -1;        // the change log's last change in that state (-1: no log)
  std::int64_t schema = 0;           // the schema version of that state
};

// The index of the state `connection` sees; the caller holds it in one read
// transaction. The order is that of read_person_list: the database's
// display order, ties by row. Throws SqliteError (an interrupted read
// included).
std::shared_ptr<const NameIndex> load_name_index(Connection& connection);

}  // namespace arborel::storage
