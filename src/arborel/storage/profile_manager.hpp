// The profiles of one data directory: the registry `profiles.sqlite3`, one
// directory per profile under `profiles/` (its database `arborel.sqlite3` and
// its folder `files`), and each profile's repository and file store, opened on
// first use and kept until the profile is deleted or the manager closed.
//
// Thread safety: one manager serves every worker thread. Its registry
// connection and its map of open profiles are guarded by one re-entrant lock.
// Lock order: the manager's lock is taken before a repository's lock, never
// after it; a repository never calls back into the manager.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The statement that makes the registry's one table.
extern const std::string_view REGISTRY_SCHEMA;

// The profile made when the registry is empty, and the first choice of name
// for a tree found in the layout from before profiles existed.
inline constexpr std::string_view DEFAULT_PROFILE_NAME = "Mon arbre";
// The name of such a tree when DEFAULT_PROFILE_NAME is taken.
inline constexpr std::string_view MIGRATED_PROFILE_NAME = "Arbre importé";
// A profile's database and its folder of uploaded files, inside the profile's
// directory; before profiles existed, at the top of the data directory.
inline constexpr std::string_view LEGACY_DATABASE_NAME = "arborel.sqlite3";
inline constexpr std::string_view LEGACY_FILES_DIRECTORY = "files";
// The longest profile name, in code points after cleaning.
inline constexpr std::size_t MAXIMUM_NAME_LENGTH = 100;

// One profile as the registry holds it. Immutable value.
struct Profile {
  std::string identifier;  // 32 lower-case hexadecimal digits; also its directory's name
  std::string name;        // unique without regard to the case of ASCII letters
  std::optional<std::string> description;
  std::string created_at;  // UTC, "YYYY-MM-DD HH:MM:SS"

  friend bool operator==(const Profile&, const Profile&) = default;
};

// `name` with every run of white space made one space and none at either end.
// Throws DomainError "Le nom du profil est obligatoire." when nothing is left,
// and "Le nom du profil dépasse 100 caractères." when more than
// MAXIMUM_NAME_LENGTH code points are left. Case and every other character are
// kept; nothing is normalised.
std::string clean_name(std::string_view name);

class ProfileManager {
 public:
  // Opens the registry of `data_directory`, creating the directory, its
  // `profiles` folder and the registry when missing; moves a tree laid out
  // before profiles existed into a first profile; creates DEFAULT_PROFILE_NAME
  // when no profile is left. Opens no profile. Throws SqliteError or
  // std::filesystem::filesystem_error; the DomainError of create_profile when
  // both names for a migrated tree are taken.
  explicit ProfileManager(std::filesystem::path data_directory);
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  const std::filesystem::path& data_directory() const { return data_directory_; }

  // Every profile, oldest first (creation order within one second). Read
  // afresh at each call.
  std::vector<Profile> list_profiles();

  // The profile `identifier`. Throws NotFoundError carrying the identifier when
  // no profile has it (a malformed identifier included).
  Profile get_profile(std::string_view identifier);

  // Creates a profile with its empty directory (no database, no files folder:
  // those come with its first opening). The description is trimmed; blank or
  // absent is stored as absent. Throws the DomainError of clean_name, then
  // DomainError "Un profil s'appelle déjà "<name>"." when another profile has
  // the cleaned name in any ASCII letter case; a filesystem_error when the
  // directory exists already. Nothing is written unless every test passed.
  Profile create_profile(std::string_view name, std::optional<std::string_view> description = std::nullopt);

  // Replaces the name and the description (absent clears it) of a profile;
  // an open profile stays open with the same services. Throws as
  // create_profile for the name (clean_name even for an unknown identifier),
  // NotFoundError for an unknown identifier.
  Profile update_profile(std::string_view identifier, std::string_view name,
                         std::optional<std::string_view> description);

  // The repository of the profile, opened on first use (its database created
  // or upgraded then) and the same object until the profile is deleted or the
  // manager closed. A holder keeps the object alive past that point; its
  // operations then fail with SqliteError "the database connection is
  // closed". Throws DomainError for a malformed identifier, NotFoundError for
  // an unknown one (nothing created on disk), and the errors of opening the
  // database (nothing kept open: the next call tries again).
  std::shared_ptr<FamilyRepository> repository(std::string_view identifier);

  // The file store of the profile, opened with its repository as above.
  std::shared_ptr<const FileStore> file_store(std::string_view identifier);

  // Work done on a copy before it joins the registry: the copy's repository
  // and file store, open for this call only.
  using CopyPreparation = std::function<void(FamilyRepository& repository, const FileStore& files)>;

  // Creates a profile named `name` that holds a copy of the database and of
  // every stored file of `source` (folders at every depth), then `prepare`
  // done on it. The source's repository stays locked from the start of the
  // database copy to the end of the file copy, so that no record naming a
  // file changes in between. The copy is made in a folder of its own
  // ("<identifier>.copying" beside the profiles) and joins the registry and
  // its place only when complete: a process that dies meanwhile leaves no
  // profile, and the next start removes the folder (or finishes a copy that
  // was registered). The new profile is not opened. Throws DomainError /
  // NotFoundError for the source before anything is created, then the
  // DomainError of the name (also when another profile took it meanwhile);
  // when the copy fails, nothing stays and the failure passes on. When
  // `prepare` fails, the copy joins the registry with what it wrote, and the
  // failure passes on.
  Profile duplicate_profile(std::string_view source, std::string_view name,
                            std::optional<std::string_view> description = std::nullopt,
                            const CopyPreparation& prepare = {});

  // Deletes a profile: its open repository is closed (after its running
  // operation), its registry row goes, then its directory, removal errors
  // ignored. Throws NotFoundError for an unknown identifier and DomainError
  // "Impossible de supprimer le dernier profil." for the only profile, changing
  // nothing; an error while closing the repository passes on, the profile
  // staying registered.
  void delete_profile(std::string_view identifier);

  // Closes every open repository, in the order they were opened, then the
  // registry. The manager is not used afterwards: every operation that reads
  // the registry fails with SqliteError.
  void close();

 private:
  struct OpenProfile {
    std::shared_ptr<FamilyRepository> repository;
    std::shared_ptr<const FileStore> file_store;
  };

  OpenProfile opened(std::string_view identifier);
  // The caller holds lock_ (or is the constructor).
  bool name_taken(std::string_view name, std::optional<std::string_view> excluded_identifier = std::nullopt);
  static Profile profile_from_row(const Row& row);
  void migrate_legacy_data();
  // Ends the copies that a dead process left: registered ones take their
  // place, the others go. Copies that a living process is making are left.
  void settle_unfinished_copies();
  // Registers a complete copy and moves it into its place, under the lock.
  void register_copy(const std::string& identifier, const std::string& name,
                     std::optional<std::string_view> description, const std::filesystem::path& folder);
  std::filesystem::path profile_directory(std::string_view identifier) const;

  std::filesystem::path data_directory_;
  std::filesystem::path profiles_directory_;
  Connection registry_;
  std::recursive_mutex lock_;
  // The open profiles in the order they were opened.
  std::vector<std::pair<std::string, OpenProfile>> open_;
};

}  // namespace arborel::storage
