// Places, the root person and the ignored anomalies :
// small tables beside the tree, read whole or changed one row at a time.
#include "arborel/storage/setting_store.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/record_rows.hpp"

namespace arborel::storage {

// Reads the whole table and indexes it by key. One row that cannot be converted ends the read with
// its exception, and no partial map is returned.
std::unordered_map<std::string, domain::places::Place> SettingStore::all_places() {
  auto rows = database_.query("SELECT * FROM places");
  std::unordered_map<std::string, domain::places::Place> places;
  places.reserve(rows.size());
  for (const auto& row : rows) {
    auto place = place_from_row(row);
    // Copied first, because the next line moves the place, its key included, into the map.
    auto key = place.key;
    places.insert_or_assign(std::move(key), std::move(place));
  }
  return places;
}

namespace {

// Gives the seven values in the order of the column list that both INSERT statements below share;
// updated_at is filled by the SQL itself. Binding checks only how many values there are, so a
// column added or moved must change here and in both statements together.
SqlValues place_values(const domain::places::Place& place) {
  // An absent coordinate is stored as NULL, which keeps it distinct from a real 0.0.
  auto real = [](const std::optional<double>& value) -> SqlValue {
    if (!value) return std::monostate{};
    return *value;
  };
  return SqlValues{place.key,
                   place.label,
                   std::string(place.status.text()),
                   sql_value(place.query),
                   real(place.latitude),
                   real(place.longitude),
                   sql_value(place.display_name)};
}

}  // namespace

void SettingStore::save_place(const domain::places::Place& place) {
  database_.transaction([&](Connection& connection) {
    // OR REPLACE deletes the row that has this key and inserts a new one, so no column keeps its
    // former value, and absent optional fields become NULL.
    connection.execute(
        "INSERT OR REPLACE INTO places (key, label, status, query, latitude, longitude, display_name, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
        place_values(place));
  });
}

domain::places::Place SettingStore::save_new_place(const domain::places::Place& place) {
  return database_.transaction([&](Connection& connection) {
    connection.execute(
        "INSERT INTO places (key, label, status, query, latitude, longitude, display_name, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT (key) DO NOTHING",
        place_values(place));
    // Read back in the same transaction: after the insert, or the conflict that skipped it, a row
    // with this key exists, so the result can be dereferenced. If the key was already stored with
    // another label, that stored label is returned, not the one passed in.
    return place_from_row(*connection.query_one("SELECT * FROM places WHERE key = ?", SqlValues{place.key}));
  });
}

std::optional<std::string> SettingStore::root_identifier() {
  // Held until the function returns, so the query has the shared connection to itself.
  MutexLock guard(database_.mutex());
  // The setting has no foreign key: joined with the persons, a setting left
  // over from a person deleted by another connection reads as no root.
  auto row = database_.connection().query_one(
      "SELECT persons.identifier FROM tree_settings JOIN persons ON persons.identifier = tree_settings.value "
      "WHERE tree_settings.key = ?",
      SqlValues{std::string(ROOT_SETTING)});
  if (!row) return std::nullopt;
  return text((*row)[0]);
}

void SettingStore::set_root(const std::optional<std::string>& identifier) {
  database_.transaction([&](Connection& connection) {
    if (!identifier) {
      connection.execute("DELETE FROM tree_settings WHERE key = ?", SqlValues{std::string(ROOT_SETTING)});
      return;
    }
    // The check and the write share one transaction, so the person cannot be deleted between them.
    // The throw comes before the write, which leaves the former root in place.
    if (!connection.query_one("SELECT 1 FROM persons WHERE identifier = ?", SqlValues{*identifier})) {
      throw NotFoundError(*identifier);
    }
    // Updates the value when the setting exists, so the table keeps a single root row.
    connection.execute(
        "INSERT INTO tree_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        SqlValues{std::string(ROOT_SETTING), *identifier});
  });
}

std::unordered_set<std::string> SettingStore::ignored_anomalies() {
  return database_.read([](Connection& connection) {
    std::unordered_set<std::string> keys;
    auto statement = connection.prepare("SELECT key FROM ignored_anomalies");
    while (statement.step()) keys.insert(text(statement.column(0)));
    return keys;
  });
}

void SettingStore::set_anomaly_ignored(std::string_view key, bool ignored) {
  database_.transaction([&](Connection& connection) {
    if (ignored) {
      // OR IGNORE skips a key already stored, and the DELETE below simply matches no row when the
      // key is absent, so repeating either call changes nothing.
      connection.execute("INSERT OR IGNORE INTO ignored_anomalies (key) VALUES (?)", SqlValues{std::string(key)});
    } else {
      connection.execute("DELETE FROM ignored_anomalies WHERE key = ?", SqlValues{std::string(key)});
    }
  });
}

}  // namespace arborel::storage
