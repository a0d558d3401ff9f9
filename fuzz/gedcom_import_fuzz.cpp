// Fuzz target: a whole import, of a GEDCOM file or of a zip archive (told
// apart by content, as for an upload), into an empty profile. Any bytes give
// a report or a DomainError.
//
// One profile, a database in memory made by the system's own opening, serves
// the whole run: each input is imported inside one transaction that is
// rolled back afterwards, so every input meets the empty profile while the
// schema is read once and no database is made or copied per input (making
// one costs far more than importing a small input).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "arborel/base/errors.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/sqlite.hpp"

using namespace arborel;

namespace {

// Thrown at the end of each input's import to roll its transaction back.
struct UndoImport {};

// The empty profile. An import turns the foreign-key checks off for its own
// write and checks the rows it names itself; inside the transaction opened
// here SQLite would ignore that change, so they are off from the start, as
// the import's write has them.
storage::FamilyRepository& profile() {
  static storage::FamilyRepository repository = [] {
    storage::Connection connection = storage::open_database(":memory:");
    connection.execute_script("PRAGMA foreign_keys = OFF");
    return storage::FamilyRepository(std::move(connection));
  }();
  return repository;
}

// The folder of the media files that archives bring, under the temporary
// folder (scripts/fuzz.sh gives one in memory and removes it afterwards).
const std::filesystem::path& files_folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("arborel-fuzz-import-" + std::to_string(::getpid()));
    std::filesystem::remove_all(made);
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  storage::FamilyRepository& repository = profile();
  storage::FileStore files(files_folder());
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    // A transaction left by throwing is rolled back whole, the import's
    // own write (a savepoint inside it) with it.
    repository.in_one_state([&] {
      importers::gedcom::import_gedcom_file(stream, repository, files, "arbre");
      throw UndoImport{};
    });
  } catch (const DomainError&) {
  } catch (const UndoImport&) {
  }
  // Only archives with media leave files; most inputs leave the folder empty.
  if (!std::filesystem::is_empty(files_folder())) {
    std::filesystem::remove_all(files_folder());
    std::filesystem::create_directories(files_folder());
  }
  return 0;
}
