/*
 * Keeps a registry of profiles in one SQLite file and gives a profile a directory of its own for
 * its database and stored files. Construction prepares the registry, moves in data left from the
 * single-database layout and makes sure that one profile exists. `opened` turns an identifier into
 * a repository and file store, kept in `open_` and shared by later callers. `lock_` guards the
 * registry and `open_`, and must be re-entrant, since methods holding it call `get_profile` and
 * `list_profiles`. Where both are needed, `lock_` is taken before a repository's lock, never
 * after.
 */
#include "arborel/storage/profile_manager.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_journal.hpp"

namespace arborel::storage {
namespace fs = std::filesystem;

// IF NOT EXISTS lets the script run at every construction. NOCASE applies to the UNIQUE constraint
// too, but folds ASCII letters only: "Martin" and "MARTIN" collide, "Éva" and "éva" do not.
const std::string_view REGISTRY_SCHEMA =
    "CREATE TABLE IF NOT EXISTS profiles (\n"
    "    identifier TEXT PRIMARY KEY,\n"
    "    name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    description TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ")";

namespace {

// The stored form of a description: trimmed, and absent when blank.
SqlValue description_value(std::optional<std::string_view> description) {
  std::string_view trimmed = arborel::trim(description.value_or(""));
  if (trimmed.empty()) return std::monostate{};
  return std::string(trimmed);
}

std::string name_taken_message(std::string_view name) {
  return "Un profil s'appelle déjà \"" + std::string(name) + "\".";
}

// Removes `path` and everything below it, going on past every entry that
// cannot be removed (std::filesystem::remove_all stops at the first one).
// Symbolic links are removed, never followed.
void remove_tree_ignoring_errors(const fs::path& path) {
  std::error_code error;
  // `symlink_status` reports a link to a directory as a link, so the descent skips it and the
  // final `fs::remove` deletes the link alone. That call also fails quietly on a directory where
  // some entry survived, which then stays.
  if (fs::symlink_status(path, error).type() == fs::file_type::directory) {
    fs::directory_iterator entries(path, error);
    if (!error) {
      for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        remove_tree_ignoring_errors(entries->path());
        if (error) break;
      }
    }
  }
  fs::remove(path, error);
}

bool has_database_header(const fs::path& path) {
  // The explicit length keeps the closing NUL in the view: 15 visible characters plus it make 16.
  // A missing or shorter file fails the read and counts as no database.
  static constexpr std::string_view HEADER{"SQLite format 3\0", 16};
  std::ifstream file(path, std::ios::binary);
  std::string start(HEADER.size(), '\0');
  return file.read(start.data(), static_cast<std::streamsize>(start.size())) && start == HEADER;
}

// Folds the write-ahead journal of an old database into its main file, so
// that the file alone holds the whole tree before it is moved. Best effort: a
// file that is not a database (SQLite would discard its journal files), or is
// in use elsewhere, is moved as it is, together with its journal files.
void checkpoint_quietly(const fs::path& database) {
  if (!has_database_header(database)) return;
  try {
    Connection connection(database);
    connection.execute_script("PRAGMA wal_checkpoint(TRUNCATE)");
    connection.close();
  } catch (const SqliteError&) {
  } catch (const StorageFull&) {
  }
}

}  // namespace

// Rejoins the words with single spaces, so that names differing only in spacing compare equal in
// `name_taken`: the words "Jean" and "Dupont" give "Jean Dupont". A name without words is refused.
std::string clean_name(std::string_view name) {
  std::string cleaned;
  for (std::string_view word : arborel::split_words(name)) {
    if (!cleaned.empty()) cleaned += ' ';
    cleaned += word;
  }
  if (cleaned.empty()) throw DomainError("Le nom du profil est obligatoire.");
  // Measured after the spaces are reduced, and in code points rather than bytes: "é" counts once
  // although UTF-8 takes two bytes. A name of exactly the maximum length passes.
  if (arborel::code_point_count(cleaned) > MAXIMUM_NAME_LENGTH) {
    throw DomainError("Le nom du profil dépasse " + std::to_string(MAXIMUM_NAME_LENGTH) + " caractères.");
  }
  return cleaned;
}

namespace {

// Makes the data directory and its `profiles` folder, then opens the registry
// in the data directory.
Connection open_registry(const fs::path& data_directory, const fs::path& profiles_directory) {
  // Must come before the connection: SQLite creates a missing file but not a missing folder.
  fs::create_directories(profiles_directory);
  return Connection(data_directory / "profiles.sqlite3");
}

}  // namespace

// Members are initialised in declaration order, so both directories must be declared before
// `registry_`, whose initialiser reads them.
ProfileManager::ProfileManager(fs::path data_directory)
    : data_directory_(std::move(data_directory)),
      profiles_directory_(data_directory_ / "profiles"),
      registry_(open_registry(data_directory_, profiles_directory_)) {
  registry_.execute_script(REGISTRY_SCHEMA);
  // Needs the table, and comes before the default profile is made: the migrated data can then take
  // the default name, and no empty profile appears beside it.
  migrate_legacy_data();
  if (list_profiles().empty()) create_profile(DEFAULT_PROFILE_NAME);
}

// Joining an absolute path would replace `profiles_directory_` altogether, so the callers here
// pass an identifier that was generated, validated or found in the registry.
fs::path ProfileManager::profile_directory(std::string_view identifier) const {
  return profiles_directory_ / fs::path(identifier);
}

Profile ProfileManager::profile_from_row(const Row& row) {
  return Profile{text(row["identifier"]), text(row["name"]), optional_text(row["description"]),
                 text(row["created_at"])};
}

std::vector<Profile> ProfileManager::list_profiles() {
  // CURRENT_TIMESTAMP has whole seconds, so profiles made within the same second tie and `rowid`
  // settles their order.
  auto rows = query_holding(lock_, registry_, "SELECT * FROM profiles ORDER BY created_at, rowid");
  std::vector<Profile> profiles;
  profiles.reserve(rows.size());
  for (const Row& row : rows) profiles.push_back(profile_from_row(row));
  return profiles;
}

// Throws NotFoundError when no row matches; `update_profile`, `opened` and `delete_profile` call
// it for that check alone and drop the result.
Profile ProfileManager::get_profile(std::string_view identifier) {
  std::optional<Row> row;
  {
    std::lock_guard guard(lock_);
    SqlValue parameters[] = {std::string(identifier)};
    row = registry_.query_one("SELECT * FROM profiles WHERE identifier = ?", parameters);
  }
  if (!row) throw NotFoundError(std::string(identifier));
  return profile_from_row(*row);
}

// Takes no lock: callers hold `lock_` so that the answer still stands when they write. The
// constructor's migration needs none, as no other thread has the object yet.
bool ProfileManager::name_taken(std::string_view name, std::optional<std::string_view> excluded_identifier) {
  // IS NOT also compares against NULL, bound when nothing is excluded; with `<>` the condition
  // would then be NULL for every row and a taken name would look free.
  SqlValue parameters[] = {std::string(name), sql_value(excluded_identifier)};
  return registry_
      .query_one("SELECT identifier FROM profiles WHERE name = ? COLLATE NOCASE AND identifier IS NOT ?", parameters)
      .has_value();
}

Profile ProfileManager::create_profile(std::string_view name, std::optional<std::string_view> description) {
  std::string cleaned = clean_name(name);
  std::string identifier;
  {
    std::lock_guard guard(lock_);
    if (name_taken(cleaned)) throw DomainError(name_taken_message(cleaned));
    identifier = arborel::generate_identifier();
    fs::path directory = profile_directory(identifier);
    fs::create_directories(profiles_directory_);
    // False means that the directory was already there. The error is thrown outside the `try`
    // below, so the cleanup cannot touch a directory this call did not make.
    if (!fs::create_directory(directory)) {
      throw fs::filesystem_error("the profile's directory exists already", directory,
                                 std::make_error_code(std::errc::file_exists));
    }
    SqlValue parameters[] = {identifier, cleaned, description_value(description)};
    try {
      registry_.execute("INSERT INTO profiles (identifier, name, description) VALUES (?, ?, ?)", parameters);
    } catch (...) {
      // No row names the directory just made: take it back.
      std::error_code ignored;
      fs::remove(directory, ignored);
      throw;
    }
  }
  // Read back because `created_at` is filled in by the table's default.
  return get_profile(identifier);
}

Profile ProfileManager::update_profile(std::string_view identifier, std::string_view name,
                                       std::optional<std::string_view> description) {
  std::string cleaned = clean_name(name);
  {
    std::lock_guard guard(lock_);
    get_profile(identifier);
    // Leaving out the profile's own row lets it keep its name or change only the case, as from
    // "martin" to "Martin".
    if (name_taken(cleaned, identifier)) throw DomainError(name_taken_message(cleaned));
    // An absent or blank description is stored as NULL, clearing the former one.
    SqlValue parameters[] = {cleaned, description_value(description), std::string(identifier)};
    registry_.execute("UPDATE profiles SET name = ?, description = ? WHERE identifier = ?", parameters);
  }
  return get_profile(identifier);
}

// The old database's presence is the trigger: once it has moved, later constructions return at the
// first check.
void ProfileManager::migrate_legacy_data() {
  const fs::path legacy_database = data_directory_ / LEGACY_DATABASE_NAME;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(legacy_database, error))) return;
  std::string_view name = name_taken(DEFAULT_PROFILE_NAME) ? MIGRATED_PROFILE_NAME : DEFAULT_PROFILE_NAME;
  Profile profile = create_profile(name);
  const fs::path directory = profile_directory(profile.identifier);
  if (fs::is_regular_file(legacy_database, error)) checkpoint_quietly(legacy_database);
  // SQLite finds journal files by the database's name plus these endings, so they move along under
  // unchanged names.
  for (std::string_view ending : {"", "-wal", "-shm"}) {
    std::string file_name = std::string(LEGACY_DATABASE_NAME) + std::string(ending);
    fs::path old_path = data_directory_ / file_name;
    if (fs::exists(fs::symlink_status(old_path, error))) fs::rename(old_path, directory / file_name);
  }
  const fs::path legacy_files = data_directory_ / LEGACY_FILES_DIRECTORY;
  if (fs::is_directory(legacy_files, error)) {
    // A directory cannot be renamed onto one that has entries, so the target is cleared first.
    remove_tree_ignoring_errors(directory / LEGACY_FILES_DIRECTORY);
    fs::rename(legacy_files, directory / LEGACY_FILES_DIRECTORY);
  }
}

// Holding `lock_` from the search to the insertion keeps two threads from opening one profile
// twice. The result is a copy of the shared pointers, which stay valid after `delete_profile`
// erases the entry, though the repository is closed by then.
ProfileManager::OpenProfile ProfileManager::opened(std::string_view identifier) {
  arborel::validate_identifier(identifier);
  std::lock_guard guard(lock_);
  auto found = std::find_if(open_.begin(), open_.end(), [&](const auto& entry) { return entry.first == identifier; });
  if (found != open_.end()) return found->second;
  get_profile(identifier);
  fs::path directory = profile_directory(identifier);
  auto repository = std::make_shared<FamilyRepository>(open_database(directory / LEGACY_DATABASE_NAME));
  auto file_store = std::make_shared<const FileStore>(directory / LEGACY_FILES_DIRECTORY, directory);
  try {
    // Done before the entry joins `open_`, while no other caller can have this repository.
    settle_file_journals(*file_store, [&](const std::vector<std::string>& names) {
      return repository->file_names_in_use(names);
    });
  } catch (const fs::filesystem_error&) {
    // Leftover files cost room, not data: the profile opens all the same,
    // and the journals stay for its next opening.
  } catch (const SqliteError&) {
  }
  open_.emplace_back(std::string(identifier), OpenProfile{std::move(repository), std::move(file_store)});
  return open_.back().second;
}

std::shared_ptr<FamilyRepository> ProfileManager::repository(std::string_view identifier) {
  return opened(identifier).repository;
}

std::shared_ptr<const FileStore> ProfileManager::file_store(std::string_view identifier) {
  return opened(identifier).file_store;
}

Profile ProfileManager::duplicate_profile(std::string_view source, std::string_view name,
                                         std::optional<std::string_view> description) {
  // Opened first, so that an unknown source fails before any copy is created.
  OpenProfile original = opened(source);
  Profile copy = create_profile(name, description);
  fs::path directory = profile_directory(copy.identifier);
  try {
    // One exclusive hold spans the backup and the copying of files, so no write through this
    // repository comes between the rows and the files they name.
    original.repository->exclusively([&] {
      original.repository->backup_to(directory / LEGACY_DATABASE_NAME);
      std::error_code error;
      if (fs::is_directory(original.file_store->directory(), error)) {
        fs::copy(original.file_store->directory(), directory / LEGACY_FILES_DIRECTORY,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                     fs::copy_options::copy_symlinks);
      }
    });
  } catch (...) {
    // The source's lock is released by now, so taking the manager's lock here
    // keeps the lock order. The failure of the copy is what the caller must
    // know; a failure to clean up would only hide it.
    try {
      delete_profile(copy.identifier);
    } catch (...) {
    }
    throw;
  }
  return copy;
}

void ProfileManager::delete_profile(std::string_view identifier) {
  std::lock_guard guard(lock_);
  get_profile(identifier);
  // The profile is known to exist here, so a count of one means it is the last.
  if (list_profiles().size() == 1) throw DomainError("Impossible de supprimer le dernier profil.");
  auto found = std::find_if(open_.begin(), open_.end(), [&](const auto& entry) { return entry.first == identifier; });
  if (found != open_.end()) {
    // The pointer is moved out because erasing destroys the entry. Closing waits for a running
    // operation and comes before the files are removed.
    std::shared_ptr<FamilyRepository> repository = std::move(found->second.repository);
    open_.erase(found);
    repository->close();
  }
  SqlValue parameters[] = {std::string(identifier)};
  // The row goes before the directory: if this statement throws, the files are still there, and
  // files that resist removal belong to no listed profile.
  registry_.execute("DELETE FROM profiles WHERE identifier = ?", parameters);
  remove_tree_ignoring_errors(profile_directory(identifier));
}

// Repositories close before the registry, each waiting for its running operation. With `open_`
// emptied, a later `opened` goes to the closed registry instead of returning a closed repository.
void ProfileManager::close() {
  std::lock_guard guard(lock_);
  for (auto& [identifier, profile] : open_) profile.repository->close();
  open_.clear();
  registry_.close();
}

}  // namespace arborel::storage
