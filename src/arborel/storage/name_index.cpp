#include "arborel/storage/name_index.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "arborel/storage/change_log.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

std::shared_ptr<const NameIndex> load_name_index(Connection& connection) {
  auto index = std::make_shared<NameIndex>();
  try {
    index->sequence = last_change(connection);
  } catch (const SqliteError&) {
    // A file opened without open_database's schema.
  }
  index->schema = integer((*connection.query_one("PRAGMA schema_version"))[0]);
  struct Named {
    std::int64_t rowid;
    std::string first;
    std::string last;
  };
  std::vector<Named> named;
  // No order asked: the planner may read the narrow index on the names
  // instead of the whole rows; the rows are put in table order below.
  auto rows = connection.prepare("SELECT rowid, first_name, last_name FROM persons");
  while (rows.step()) {
    named.push_back(Named{integer(rows.column(0)), std::string(rows.text_view(1)), std::string(rows.text_view(2))});
  }
  std::sort(named.begin(), named.end(), [](const Named& left, const Named& right) { return left.rowid < right.rowid; });
  std::vector<std::string> first_names;
  std::vector<std::string> last_names;
  first_names.reserve(named.size());
  last_names.reserve(named.size());
  for (auto& person : named) {
    first_names.push_back(std::move(person.first));
    last_names.push_back(std::move(person.last));
  }
  const auto order = display_order(last_names, first_names);
  // Each distinct name is folded once: names repeat across a tree.
  std::unordered_map<std::string, std::string> keys;
  auto key_of = [&keys](const std::string& name) -> const std::string& {
    auto found = keys.find(name);
    if (found == keys.end()) found = keys.emplace(name, like_key(name)).first;
    return found->second;
  };
  index->rowids.reserve(order.size());
  index->first_name_keys.reserve(order.size());
  index->last_name_keys.reserve(order.size());
  for (const std::size_t at : order) {
    index->rowids.push_back(named[at].rowid);
    index->first_name_keys.push_back(key_of(first_names[at]));
    index->last_name_keys.push_back(key_of(last_names[at]));
  }
  return index;
}

}  // namespace arborel::storage
