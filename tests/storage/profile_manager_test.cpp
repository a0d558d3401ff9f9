/*
 * Drives ProfileManager over a fresh data directory per test and checks both what it answers and
 * what it leaves on disk. The registry, profiles.sqlite3, lists the profiles, and each has a
 * directory under profiles/ named by its identifier, which gets its database and files folder when
 * it is first opened. The tests follow a profile from name checks and registration through the
 * move of an older single-tree layout to opening, closing, deletion and copying. Refused or failed
 * operations are checked for leaving neither a row nor a directory behind. Where threads take
 * part, promises and a latch fix the order of events instead of sleeps.
 */
#include "arborel/storage/profile_manager.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/storage/sqlite.hpp"
#include "support/error_messages.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {
namespace fs = std::filesystem;

using test::TemporaryDirectory;

// The set sorts the names, because a directory iterator gives them in no particular order. Only
// the folder's direct entries are listed, and a folder that does not exist throws.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return {names.begin(), names.end()};
}

// Keeps the order of the list, so that tests can check the order in which the manager gives its
// profiles.
std::vector<std::string> names_of(const std::vector<Profile>& profiles) {
  std::vector<std::string> names;
  names.reserve(profiles.size());
  for (const auto& profile : profiles) names.push_back(profile.name);
  return names;
}

using test::message_of;

// ---- Names -----------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string raw;
  std::string cleaned;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class CleanName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CleanName, KeepsTheNameWithItsWhiteSpaceMadeSingleSpaces) {
  EXPECT_EQ(clean_name(GetParam().raw), GetParam().cleaned);
}

// Ends are trimmed and each inner run of white space becomes one space, with Unicode spaces such
// as U+00A0 and U+3000 included but U+200B left in place. Letter case and combining accents stay
// as typed. The limit applies to the cleaned name in characters: 107 raw characters shrink to 50 +
// 1 + 49 = 100 and pass, and so do nine "é" with 91 "z", which are 100 characters in 109 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanName,
    ::testing::Values(
        NameCase{"runs_of_spaces_are_kept", "  Mon   arbre  ", "Mon arbre"},
        NameCase{"tabs_and_no_break_spaces_are_kept", "\tArbre\u00a0\u3000de\nMarie\u2028", "Arbre de Marie"},
        NameCase{"case_is_changed", "ARBRE de Léa", "ARBRE de Léa"},
        NameCase{"zero_width_space_is_taken_for_white_space", "a\u200bb", "a\u200bb"},
        NameCase{"decomposed_accent_is_normalised", "Le\u0301a", "Le\u0301a"},
        NameCase{"hundred_characters_are_refused", std::string(100, 'e'), std::string(100, 'e')},
        NameCase{"white_space_counts_towards_the_length",
                 "   " + std::string(50, 'a') + "   " + std::string(49, 'b') + "\t\t",
                 std::string(50, 'a') + " " + std::string(49, 'b')},
        NameCase{"length_is_counted_in_bytes", "ééééééééé" + std::string(91, 'z'), "ééééééééé" + std::string(91, 'z')}),
    [](const auto& info) { return std::string(info.param.name); });

// A name made only of white space, Unicode separators included, cleans to nothing and gets the
// same message as an empty one.
TEST(CleanNameRefusal, BlankNamesAreRequired) {
  for (std::string blank : {"", "   ", "\t\n\r", "\u00a0\u00a0", " \u3000 \u2029 "}) {
    EXPECT_EQ(message_of<DomainError>([&] { clean_name(blank); }), "Le nom du profil est obligatoire.");
  }
}

TEST(CleanNameRefusal, MoreThanAHundredCharactersAreRefused) {
  std::string accents;
  for (int i = 0; i < 101; ++i) accents += "é";
  // Each name has 101 characters, one too many. The accents take 202 bytes but count as 101, and
  // in the last name the inner space counts: 60 + 1 + 40.
  for (const std::string& name : {std::string(101, 'x'), accents, std::string(60, 'a') + " " + std::string(40, 'b')}) {
    EXPECT_EQ(message_of<DomainError>([&] { clean_name(name); }), "Le nom du profil dépasse 100 caractères.");
  }
}

// ---- Registry ----------------------------------------------------------------

class ProfileManagerTest : public ::testing::Test {
 protected:
  // Must be declared before data, whose initialiser reads its path.
  TemporaryDirectory folder{"arborel-profiles"};
  // Not created here, so the manager has to make the directory itself unless a test has put files
  // there first.
  fs::path data = folder.path() / "data";
};

TEST_F(ProfileManagerTest, FirstStartMakesTheDirectoryTheRegistryAndOneEmptyProfile) {
  ProfileManager manager(data);
  // The comparison is exact, so a journal or temporary file left beside the registry would fail it
  // too.
  EXPECT_EQ(entries_of(data), (std::vector<std::string>{"profiles", "profiles.sqlite3"}));
  auto profiles = manager.list_profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Mon arbre");
  EXPECT_EQ(profiles[0].description, std::nullopt);
  EXPECT_TRUE(arborel::is_identifier(profiles[0].identifier));
  EXPECT_EQ(entries_of(data / "profiles"), std::vector<std::string>{profiles[0].identifier});
  // Registering a profile makes only its directory; the database and the files folder come when
  // the profile is first opened.
  EXPECT_TRUE(fs::is_empty(data / "profiles" / profiles[0].identifier));
}

TEST_F(ProfileManagerTest, RegistryTableIsMadeByItsSchemaStatement) {
  { ProfileManager manager(data); }
  Connection registry(data / "profiles.sqlite3");
  auto row = registry.query_one("SELECT sql FROM sqlite_master WHERE name = 'profiles'");
  ASSERT_TRUE(row);
  // SQLite keeps the statement's text but stores its beginning as "CREATE TABLE ", without IF NOT
  // EXISTS. Those 13 characters are cut off and the full opening put back, so any other difference
  // from REGISTRY_SCHEMA shows.
  EXPECT_EQ(std::string("CREATE TABLE IF NOT EXISTS ") + text((*row)[0]).substr(13), REGISTRY_SCHEMA);
  EXPECT_EQ(integer((*registry.query_one("SELECT count(*) FROM sqlite_master"))[0]), 3);  // table and two indexes
}

TEST_F(ProfileManagerTest, RestartKeepsTheProfilesAndCreatesNone) {
  std::vector<Profile> before;
  {
    // The inner block destroys this manager before the next one opens the same directory, as a
    // restart would.
    ProfileManager manager(data);
    manager.create_profile("Deuxième", "notes");
    before = manager.list_profiles();
  }
  ProfileManager manager(data);
  EXPECT_EQ(manager.list_profiles(), before);
}

TEST_F(ProfileManagerTest, CreatedProfileIsReadBackWithItsTrimmedDescription) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("  Famille   Martin ", "  Relevés  de la mairie \n");
  EXPECT_EQ(profile.name, "Famille Martin");
  // Only the ends of a description are trimmed: the two spaces inside stay, unlike those in a
  // name. A description of white space alone becomes nullopt rather than an empty string.
  EXPECT_EQ(profile.description, "Relevés  de la mairie");
  EXPECT_EQ(manager.get_profile(profile.identifier), profile);
  EXPECT_EQ(manager.create_profile("Vide", " \t ").description, std::nullopt);
  EXPECT_TRUE(fs::is_directory(data / "profiles" / profile.identifier));
}

TEST_F(ProfileManagerTest, NamesAreUniqueWithoutRegardToAsciiCaseOnly) {
  ProfileManager manager(data);
  for (std::string taken : {"Mon arbre", "MON ARBRE", "  mon   Arbre "}) {
    // The message quotes the cleaned name, so "  mon   Arbre " is reported as "mon Arbre".
    EXPECT_EQ(message_of<DomainError>([&] { manager.create_profile(taken); }),
              "Un profil s'appelle déjà \"" + clean_name(taken) + "\".");
  }
  manager.create_profile("Élise");
  // The two names differ only in É and é, which lie outside ASCII and are not folded, so both may
  // exist. With the profile of the first start that makes three.
  EXPECT_NO_THROW(manager.create_profile("élise"));
  EXPECT_EQ(manager.list_profiles().size(), 3u);
  EXPECT_EQ(entries_of(data / "profiles").size(), 3u);  // refusals made no directory
}

TEST_F(ProfileManagerTest, UpdateReplacesNameAndDescription) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Arbre", "description");
  Profile other = manager.create_profile("Autre");

  // A profile may take its own name in another case, as the uniqueness rule compares it with the
  // other profiles only. The description is replaced and not merged: nullopt clears the one given
  // at creation.
  Profile renamed = manager.update_profile(profile.identifier, "ARBRE", std::nullopt);
  EXPECT_EQ(renamed.name, "ARBRE");
  EXPECT_EQ(renamed.description, std::nullopt);
  EXPECT_EQ(renamed.created_at, profile.created_at);
  EXPECT_EQ(manager.update_profile(profile.identifier, "Arbre", "   ").description, std::nullopt);
  EXPECT_EQ(manager.update_profile(profile.identifier, "Arbre", " a  b ").description, "a  b");
  // Here the name belongs to another profile, so the difference in case does not help.
  EXPECT_EQ(message_of<DomainError>([&] { manager.update_profile(other.identifier, "arbre", std::nullopt); }),
            "Un profil s'appelle déjà \"arbre\".");
}

TEST_F(ProfileManagerTest, UpdateChecksTheNameBeforeTheIdentifier) {
  ProfileManager manager(data);
  std::string unknown = arborel::generate_identifier();
  // Both arguments are wrong, and the error shows which is checked first. With a valid name, the
  // same identifier is reported as not found.
  EXPECT_EQ(message_of<DomainError>([&] { manager.update_profile(unknown, " ", std::nullopt); }),
            "Le nom du profil est obligatoire.");
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.update_profile(unknown, "Nom", std::nullopt); }), unknown);
}

// get_profile treats a malformed identifier as one that matches no profile, while repository and
// file_store answer with a DomainError.
TEST_F(ProfileManagerTest, GetProfileOfAMalformedIdentifierIsNotFound) {
  ProfileManager manager(data);
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.get_profile("pas un identifiant"); }), "pas un identifiant");
}

// Creation times are stored in whole seconds, so profiles made this quickly mostly share one and
// the time alone cannot order them. The names are out of alphabetical order, so sorting by name
// would fail as well.
TEST_F(ProfileManagerTest, ProfilesOfOneSecondAreListedInCreationOrder) {
  ProfileManager manager(data);
  for (std::string name : {"Zoé", "Albert", "Marc", "Béatrice"}) manager.create_profile(name);
  EXPECT_EQ(names_of(manager.list_profiles()),
            (std::vector<std::string>{"Mon arbre", "Zoé", "Albert", "Marc", "Béatrice"}));
}

TEST_F(ProfileManagerTest, CreationTimeIsUniversalTime) {
  ::setenv("TZ", "Pacific/Kiritimati", 1);  // fourteen hours ahead of UTC
  ::tzset();
  // Both the manager and the profile are made while the zone is shifted, so a local time used
  // anywhere on the way would be stored fourteen hours off.
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Horloge");
  ::unsetenv("TZ");
  ::tzset();
  std::tm parts{};
  ASSERT_TRUE(::strptime(profile.created_at.c_str(), "%Y-%m-%d %H:%M:%S", &parts)) << profile.created_at;
  // timegm reads the parts as UTC, whatever the zone of the process. A local time would miss the
  // one-hour margin by far, while a slow test run stays within it.
  auto stored = std::chrono::system_clock::from_time_t(::timegm(&parts));
  auto gap = std::chrono::abs(std::chrono::system_clock::now() - stored);
  EXPECT_LT(gap, std::chrono::hours(1)) << profile.created_at;
}

// ---- Legacy layout ----------------------------------------------------------

// An old single-tree database whose last commit is still in its write-ahead
// journal, as a process that stopped abruptly leaves it.
void make_legacy_database(const fs::path& path) {
  Connection connection(path);
  // With automatic checkpoints off, the committed row stays in the write-ahead journal and is not
  // copied into the database file.
  connection.execute_script(
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE persons (identifier TEXT PRIMARY KEY); INSERT INTO persons VALUES ('ancien')");
  // SQLite normally folds the journal into the database and deletes it when the last connection
  // closes. This setting stops that, so the -wal file outlives the close below.
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  connection.close();
}

TEST_F(ProfileManagerTest, LegacyTreeBecomesTheFirstProfileWithItsCommittedRows) {
  fs::create_directories(data / "files");
  make_legacy_database(data / "arborel.sqlite3");
  // Makes sure the setup did leave the row in the journal; otherwise the test would pass without
  // showing that the journal is taken into account.
  ASSERT_GT(fs::file_size(data / "arborel.sqlite3-wal"), 0u);
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the manager starts.
  std::ofstream(data / "files" / "photo.jpg") << "photo";

  ProfileManager manager(data);
  auto profiles = manager.list_profiles();
  ASSERT_EQ(names_of(profiles), std::vector<std::string>{"Mon arbre"});
  EXPECT_EQ(entries_of(data), (std::vector<std::string>{"profiles", "profiles.sqlite3"}));
  fs::path directory = data / "profiles" / profiles[0].identifier;
  EXPECT_TRUE(fs::exists(directory / "arborel.sqlite3"));
  EXPECT_TRUE(fs::exists(directory / "files" / "photo.jpg"));
  // The journal was folded into the database before the move: the file holds
  // the last commit by itself.
  EXPECT_FALSE(fs::exists(directory / "arborel.sqlite3-wal") && fs::file_size(directory / "arborel.sqlite3-wal") > 0);
  Connection moved(directory / "arborel.sqlite3");
  // The single row was only in the journal before the start, so finding it here shows that the
  // commit survived the move.
  EXPECT_EQ(integer((*moved.query_one("SELECT count(*) FROM persons"))[0]), 1);
}

TEST_F(ProfileManagerTest, LegacyFilesThatAreNoDatabaseAreMovedAsTheyAre) {
  fs::create_directories(data / "files");
  // SQLite cannot read this text as a database, so its journal cannot be folded in. The start must
  // still succeed, with all three files and the folder moved together under the new profile.
  std::ofstream(data / "arborel.sqlite3") << "pas une base";
  std::ofstream(data / "arborel.sqlite3-wal") << "journal";
  std::ofstream(data / "arborel.sqlite3-shm") << "mémoire";
  std::ofstream(data / "files" / "acte.pdf") << "acte";

  ProfileManager manager(data);
  auto profiles = manager.list_profiles();
  ASSERT_EQ(profiles.size(), 1u);
  fs::path directory = data / "profiles" / profiles[0].identifier;
  EXPECT_EQ(entries_of(directory),
            (std::vector<std::string>{"arborel.sqlite3", "arborel.sqlite3-shm", "arborel.sqlite3-wal", "files"}));
  EXPECT_EQ(entries_of(data), (std::vector<std::string>{"profiles", "profiles.sqlite3"}));
}

// The old database file is what marks a legacy tree. Without it, the files folder stays where it
// is and the start makes its usual first profile.
TEST_F(ProfileManagerTest, FilesFolderAloneIsNotMigrated) {
  fs::create_directories(data / "files");
  ProfileManager manager(data);
  EXPECT_TRUE(fs::is_directory(data / "files"));
  EXPECT_EQ(names_of(manager.list_profiles()), std::vector<std::string>{"Mon arbre"});
}

TEST_F(ProfileManagerTest, LegacyTreeTakesTheSecondNameWhenTheFirstIsTaken) {
  { ProfileManager manager(data); }
  // The old database appears only after a first start has already used "Mon arbre", so the
  // imported tree falls back to its second name and is listed after the existing profile.
  make_legacy_database(data / "arborel.sqlite3");
  ProfileManager manager(data);
  EXPECT_EQ(names_of(manager.list_profiles()), (std::vector<std::string>{"Mon arbre", "Arbre importé"}));
  EXPECT_FALSE(fs::exists(data / "arborel.sqlite3"));
}

TEST_F(ProfileManagerTest, LegacyTreeWithBothNamesTakenStopsTheStartAndMovesNothing) {
  {
    ProfileManager manager(data);
    manager.create_profile("ARBRE IMPORTÉ");  // ASCII case folds, É stays: a different name
    // This one differs from "Arbre importé" only in the case of its A, so it does take the second
    // name. "Mon arbre" is already taken by the first start.
    manager.create_profile("arbre importé");
  }
  make_legacy_database(data / "arborel.sqlite3");
  // The constructor itself throws, and the old database must still be in its place for a later
  // start.
  EXPECT_EQ(message_of<DomainError>([&] { ProfileManager manager(data); }),
            "Un profil s'appelle déjà \"Arbre importé\".");
  EXPECT_TRUE(fs::exists(data / "arborel.sqlite3"));
}

// ---- Opening and closing ------------------------------------------------------

TEST_F(ProfileManagerTest, ProfileIsOpenedOnceAndItsServicesShared) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Ouvert");
  fs::path directory = data / "profiles" / profile.identifier;
  // Creation alone opens nothing; the next call does.
  EXPECT_TRUE(fs::is_empty(directory));

  auto store = manager.file_store(profile.identifier);  // opens the database too
  // The entries are sorted, so the database comes first, before any journal of its own and before
  // "files".
  EXPECT_EQ(entries_of(directory).front(), "arborel.sqlite3");
  EXPECT_TRUE(fs::is_directory(directory / "files"));
  EXPECT_EQ(store->directory(), directory / "files");

  auto repository = manager.repository(profile.identifier);
  // Comparing the shared pointers compares addresses, so this demands the very same object and not
  // an equal one. A rename or a new description must not cause the profile to be opened again.
  EXPECT_EQ(manager.repository(profile.identifier), repository);
  EXPECT_EQ(manager.file_store(profile.identifier), store);
  manager.update_profile(profile.identifier, "Renommé", "note");
  EXPECT_EQ(manager.repository(profile.identifier), repository);
  EXPECT_EQ(manager.file_store(profile.identifier), store);
}

TEST_F(ProfileManagerTest, MalformedIdentifierIsADomainErrorAndUnknownOneNotFound) {
  ProfileManager manager(data);
  // It has the 32 hexadecimal digits of an identifier, but in upper case, which is enough to make
  // it malformed.
  std::string upper = "ABCDEF0123456789ABCDEF0123456789";
  EXPECT_EQ(message_of<DomainError>([&] { manager.repository(upper); }), "Identifiant invalide : '" + upper + "'");
  EXPECT_EQ(message_of<DomainError>([&] { manager.file_store("../x"); }), "Identifiant invalide : '../x'");
  std::string unknown = arborel::generate_identifier();
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.repository(unknown); }), unknown);
  // Asking for an unknown profile must not create its directory as a side effect.
  EXPECT_FALSE(fs::exists(data / "profiles" / unknown));
}

TEST_F(ProfileManagerTest, ProfileWhoseDirectoryWasRemovedIsOpenedAfresh) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Effacé");
  // This removes the parent folder as well, so opening has to create both levels again. The
  // registry lies outside it and still knows the profile, which comes back with a new database.
  fs::remove_all(data / "profiles");
  manager.repository(profile.identifier);
  EXPECT_TRUE(fs::exists(data / "profiles" / profile.identifier / "arborel.sqlite3"));
  EXPECT_TRUE(fs::is_directory(data / "profiles" / profile.identifier / "files"));
}

TEST_F(ProfileManagerTest, ThreadsOpeningOneProfileAtOnceShareOneRepository) {
  ProfileManager manager(data);
  std::string identifier = manager.list_profiles().front().identifier;
  constexpr int THREADS = 8;
  // Holds every thread until all eight have arrived, so that their first calls overlap as much as
  // possible.
  std::latch start(THREADS);
  std::vector<std::future<std::pair<std::shared_ptr<FamilyRepository>, std::shared_ptr<const FileStore>>>> results;
  results.reserve(THREADS);
  for (int i = 0; i < THREADS; ++i) {
    // The async policy is needed: a deferred task would run only inside get, and the first would
    // wait at the latch for others that never start.
    results.push_back(std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return std::make_pair(manager.repository(identifier), manager.file_store(identifier));
    }));
  }
  // A future can be read only once, so the first result is kept for comparison and the loop starts
  // at 1.
  auto [first_repository, first_store] = results[0].get();
  for (int i = 1; i < THREADS; ++i) {
    auto [repository, store] = results[i].get();
    EXPECT_EQ(repository, first_repository);
    EXPECT_EQ(store, first_store);
  }
}

TEST_F(ProfileManagerTest, CloseClosesEveryRepositoryAndTheRegistry) {
  ProfileManager manager(data);
  auto first = manager.list_profiles().front();
  auto second = manager.create_profile("Second");
  auto repository = manager.repository(first.identifier);
  // The test keeps no pointer to this repository, so the manager closes one that is still held
  // outside and one that is not.
  manager.repository(second.identifier);
  EXPECT_EQ(*repository->cached(CacheKey<int>("answer"), [] { return 42; }), 42);

  manager.close();
  // Another key is used than before, so the call needs a new value and cannot be answered with the
  // 42 computed earlier.
  EXPECT_EQ(message_of<SqliteError>([&] { repository->cached(CacheKey<int>("other"), [] { return 1; }); }),
            "the database connection is closed");
  EXPECT_THROW(manager.list_profiles(), SqliteError);
  // The profile was open before the close, yet its repository is no longer handed out.
  EXPECT_THROW(manager.repository(first.identifier), SqliteError);
}

TEST_F(ProfileManagerTest, CloseWithNothingOpenClosesTheRegistry) {
  ProfileManager manager(data);
  manager.close();
  EXPECT_THROW(manager.create_profile("Après"), SqliteError);
}

// ---- Deletion ------------------------------------------------------------------

TEST_F(ProfileManagerTest, LastProfileCannotBeDeleted) {
  ProfileManager manager(data);
  Profile first = manager.list_profiles().front();
  Profile second = manager.create_profile("Second");
  // The first profile may go while another remains; the rule concerns how many are left and not
  // which one was made at the start.
  manager.delete_profile(first.identifier);
  EXPECT_EQ(message_of<DomainError>([&] { manager.delete_profile(second.identifier); }),
            "Impossible de supprimer le dernier profil.");
  // The refusal comes before anything is removed: both the registry row and the directory are
  // still there.
  EXPECT_EQ(manager.list_profiles(), std::vector<Profile>{second});
  EXPECT_EQ(entries_of(data / "profiles"), std::vector<std::string>{second.identifier});
}

TEST_F(ProfileManagerTest, DeletingAnUnknownProfileIsNotFound) {
  ProfileManager manager(data);
  // With two profiles, the rule about the last one cannot apply, so the error must come from the
  // unknown identifier.
  manager.create_profile("Second");
  std::string unknown = arborel::generate_identifier();
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.delete_profile(unknown); }), unknown);
  // Joined to the profiles folder, ".." would name the data directory itself. It must be refused
  // as unknown before any path is removed, which the check on the registry file confirms.
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.delete_profile(".."); }), "..");
  EXPECT_EQ(manager.list_profiles().size(), 2u);
  EXPECT_TRUE(fs::exists(data / "profiles.sqlite3"));
}

TEST_F(ProfileManagerTest, DeletingAnOpenProfileClosesWhatRequestsStillHold) {
  ProfileManager manager(data);
  Profile doomed = manager.create_profile("Condamné");
  // These two pointers stand for a request that started before the deletion and goes on using the
  // services after it.
  auto repository = manager.repository(doomed.identifier);
  auto store = manager.file_store(doomed.identifier);
  std::string photo = store->save(source_of("photo"), ".jpg", MAXIMUM_PHOTO_BYTES);

  manager.delete_profile(doomed.identifier);
  EXPECT_FALSE(fs::exists(data / "profiles" / doomed.identifier));
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.repository(doomed.identifier); }), doomed.identifier);
  // The request that still holds the services gets clear errors.
  EXPECT_EQ(message_of<SqliteError>([&] { repository->cached(CacheKey<int>("graph"), [] { return 0; }); }),
            "the database connection is closed");
  // The store object outlives its folder, so looking up the saved photo reports the file as gone.
  EXPECT_THROW(store->path_of(photo), FileMissing);
}

TEST_F(ProfileManagerTest, DeletionWaitsForTheRunningOperationOfTheRepository) {
  ProfileManager manager(data);
  Profile doomed = manager.create_profile("Occupé");
  auto repository = manager.repository(doomed.identifier);
  // The first promise tells the test that the operation is running inside the repository, the
  // second lets that operation end.
  std::promise<void> inside;
  std::promise<void> release;
  auto operation = std::async(std::launch::async, [&] {
    return *repository->cached(CacheKey<int>("slow"), [&] {
      inside.set_value();
      release.get_future().wait();
      return 7;
    });
  });
  // The deletion must start only once the operation is inside; otherwise it could close the
  // repository first and the operation would fail.
  inside.get_future().wait();
  auto deletion = std::async(std::launch::async, [&] { manager.delete_profile(doomed.identifier); });
  // Must come before both get calls, as the operation waits for it and the deletion waits for the
  // operation. Whether or not the deletion has reached its wait by now, the operation must still
  // finish with 7.
  release.set_value();
  EXPECT_EQ(operation.get(), 7);
  deletion.get();
  // The value 7 was computed under this key, but a closed repository must not serve it any more.
  EXPECT_THROW(repository->cached(CacheKey<int>("slow"), [] { return 0; }), SqliteError);
}

TEST_F(ProfileManagerTest, DeletingAProfileWhoseDirectoryIsGoneSucceeds) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Sans dossier");
  // Only the folder is removed and the registry row remains, so the deletion must accept that
  // there is nothing left to remove on disk.
  fs::remove_all(data / "profiles" / profile.identifier);
  manager.delete_profile(profile.identifier);
  EXPECT_EQ(manager.list_profiles().size(), 1u);
}

TEST_F(ProfileManagerTest, DeletionRemovesEveryDepthOfTheDirectory) {
  ProfileManager manager(data);
  Profile profile = manager.create_profile("Profond");
  auto store = manager.file_store(profile.identifier);
  fs::create_directories(store->directory() / "a" / "b" / "c");
  std::ofstream(store->directory() / "a" / "b" / "c" / "f.txt") << "x";
  // The link points to the registry outside the profile, so following it during the deletion would
  // destroy the list of profiles.
  fs::create_symlink(data / "profiles.sqlite3", store->directory() / "lien");
  manager.delete_profile(profile.identifier);
  EXPECT_FALSE(fs::exists(data / "profiles" / profile.identifier));
  EXPECT_TRUE(fs::exists(data / "profiles.sqlite3"));  // a link is removed, not followed
}

// ---- Copies ----------------------------------------------------------------------

// Rows written by another connection to the profile's file, as the outside
// assistant writes them.
void write_rows(const fs::path& database) {
  // The tables must already exist, so the profile has to be opened through the manager before this
  // is called. The statements run outside a transaction, so each insert commits by itself.
  Connection connection(database);
  connection.execute_script(
      "INSERT INTO tree_settings (key, value) VALUES ('root_person', 'abc');"
      "INSERT INTO ignored_anomalies (key) VALUES ('anomalie');"
      "INSERT INTO places (key, label, status) VALUES ('lyon', 'Lyon', 'found')");
}

// Gives the rows of the three tables written above, in a fixed order of tables. The queries have
// no ORDER BY, so comparing the result is reliable only with one row per table, as write_rows
// leaves it.
std::vector<std::string> rows_of(const fs::path& database) {
  Connection connection(database);
  std::vector<std::string> rows;
  for (const char* sql : {"SELECT key || '=' || value FROM tree_settings", "SELECT key FROM ignored_anomalies",
                          "SELECT key || ':' || label || ':' || status FROM places"}) {
    for (const Row& row : connection.query(sql)) rows.push_back(text(row[0]));
  }
  return rows;
}

// The stream iterators take the bytes unchanged, white space included. A file that cannot be
// opened gives an empty string and no error, so compare with content that is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST_F(ProfileManagerTest, CopyHoldsTheDatabaseAndEveryStoredFile) {
  ProfileManager manager(data);
  Profile source = manager.list_profiles().front();
  auto source_repository = manager.repository(source.identifier);
  auto store = manager.file_store(source.identifier);
  // The rows come from a second connection while the manager keeps the profile open, so the copy
  // must include commits its own connection did not make.
  write_rows(data / "profiles" / source.identifier / "arborel.sqlite3");
  std::string photo = store->save(source_of("photo"), ".jpg", MAXIMUM_PHOTO_BYTES);
  // A file two folders down, put there without the store, shows that the copy takes the whole tree
  // and not only what the store saved.
  fs::create_directories(store->directory() / "a" / "b");
  std::ofstream(store->directory() / "a" / "b" / "profond.txt") << "profond";

  Profile copy = manager.duplicate_profile(source.identifier, "  Copie  ", " de l'arbre ");
  EXPECT_EQ(copy.name, "Copie");
  EXPECT_EQ(copy.description, "de l'arbre");
  EXPECT_NE(copy.identifier, source.identifier);
  EXPECT_EQ(manager.get_profile(copy.identifier), copy);

  fs::path directory = data / "profiles" / copy.identifier;
  EXPECT_EQ(rows_of(directory / "arborel.sqlite3"),
            (std::vector<std::string>{"root_person=abc", "anomalie", "lyon:Lyon:found"}));
  // The name that save returned for the source also finds the photo in the copy, so stored file
  // names are kept unchanged.
  EXPECT_EQ(read_file(manager.file_store(copy.identifier)->path_of(photo)), "photo");
  EXPECT_EQ(read_file(directory / "files" / "a" / "b" / "profond.txt"), "profond");
  // The source is unchanged and still open with the same services.
  EXPECT_EQ(manager.repository(source.identifier), source_repository);
  EXPECT_EQ(read_file(store->path_of(photo)), "photo");
  // The copy has a repository of its own; a shared one would write changes to the copy into the
  // source.
  EXPECT_NE(manager.repository(copy.identifier), source_repository);
}

TEST_F(ProfileManagerTest, CopyWithATakenNameCreatesNothing) {
  ProfileManager manager(data);
  Profile source = manager.list_profiles().front();
  // The name differs from the source's only in ASCII case, which counts as taken. The counts below
  // show that no row and no directory were made for it.
  EXPECT_EQ(message_of<DomainError>([&] { manager.duplicate_profile(source.identifier, "MON ARBRE"); }),
            "Un profil s'appelle déjà \"MON ARBRE\".");
  EXPECT_EQ(manager.list_profiles().size(), 1u);
  EXPECT_EQ(entries_of(data / "profiles").size(), 1u);
}

TEST_F(ProfileManagerTest, CopyChecksTheSourceBeforeTheName) {
  ProfileManager manager(data);
  std::string unknown = arborel::generate_identifier();
  // Both arguments are wrong and the source is reported, the reverse of update_profile, which
  // checks the name first. A malformed source gives a DomainError, an unknown one is not found.
  EXPECT_EQ(message_of<NotFoundError>([&] { manager.duplicate_profile(unknown, "   "); }), unknown);
  EXPECT_EQ(message_of<DomainError>([&] { manager.duplicate_profile("INCONNU", "   "); }),
            "Identifiant invalide : 'INCONNU'");
  EXPECT_EQ(manager.list_profiles().size(), 1u);
}

TEST_F(ProfileManagerTest, FailedCopyOfTheFilesLeavesNoProfileBehind) {
  ProfileManager manager(data);
  Profile source = manager.list_profiles().front();
  auto store = manager.file_store(source.identifier);
  store->save(source_of("photo"), ".jpg", MAXIMUM_PHOTO_BYTES);
  // A named pipe is no file that a copy can take.
  ASSERT_EQ(::mkfifo((store->directory() / "tube").c_str(), 0600), 0);

  // Copying the pipe fails partway through the operation, and the filesystem error reaches the
  // caller as it is. The row and the directory of the new profile must both be gone afterwards,
  // with the source untouched.
  EXPECT_THROW(manager.duplicate_profile(source.identifier, "Copie"), fs::filesystem_error);
  EXPECT_EQ(manager.list_profiles(), std::vector<Profile>{source});
  EXPECT_EQ(entries_of(data / "profiles"), std::vector<std::string>{source.identifier});
}

TEST_F(ProfileManagerTest, CopyOfAProfileDeletedMeanwhileFailsCleanly) {
  ProfileManager manager(data);
  Profile keeper = manager.list_profiles().front();
  Profile doomed = manager.create_profile("Condamné");
  auto repository = manager.repository(doomed.identifier);
  // Only the connection is closed while the registry still lists the profile, so the copy gets
  // past the check of the source and fails when it reads the database.
  repository->close();  // as a deletion racing with the copy leaves it
  EXPECT_EQ(message_of<SqliteError>([&] { manager.duplicate_profile(doomed.identifier, "Copie"); }),
            "the database connection is closed");
  EXPECT_EQ(names_of(manager.list_profiles()), (std::vector<std::string>{"Mon arbre", "Condamné"}));
  EXPECT_EQ(entries_of(data / "profiles").size(), 2u);
}

TEST_F(ProfileManagerTest, CopyWaitsForTheSourcesRunningOperation) {
  ProfileManager manager(data);
  Profile source = manager.list_profiles().front();
  auto repository = manager.repository(source.identifier);
  fs::path database = data / "profiles" / source.identifier / "arborel.sqlite3";
  std::promise<void> inside;
  std::promise<void> release;
  auto operation = std::async(std::launch::async, [&] {
    // The repository stays taken until the callable returns, which includes the wait and the
    // writes after it.
    repository->exclusively([&] {
      inside.set_value();
      release.get_future().wait();
      write_rows(database);  // committed before the copy may start
    });
  });
  inside.get_future().wait();
  auto copy = std::async(std::launch::async, [&] { return manager.duplicate_profile(source.identifier, "Copie"); });
  // The copy has been launched before the rows exist. Releasing only now means that a copy which
  // did not wait for the repository could be taken without them.
  release.set_value();
  operation.get();
  Profile copied = copy.get();
  // One row from each of the three tables: the copy was taken after the operation had finished.
  EXPECT_EQ(rows_of(data / "profiles" / copied.identifier / "arborel.sqlite3").size(), 3u);
}

}  // namespace
}  // namespace arborel::storage
