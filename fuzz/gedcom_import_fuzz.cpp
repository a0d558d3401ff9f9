// Fuzz target: a whole import, of a GEDCOM file or of a zip archive (told
// apart by content, as for an upload), into an empty profile made afresh for
// each input. Any bytes give a report or a DomainError.
//
// Each input's profile is a database in memory, a copy of an empty profile
// made once: opening a new profile (its schema, then each column added since)
// or a database file costs far more than importing a small input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "arborel/base/errors.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/sqlite.hpp"
#include "arborel/storage/text_folding.hpp"

using namespace arborel;

namespace {

// The empty profile, made by the system's own opening.
storage::Connection& empty_profile() {
  static storage::Connection empty = storage::open_database(":memory:");
  return empty;
}

// A copy of the empty profile, with the settings of open_database that a
// copy does not carry and an import depends on: the foreign keys and the
// SQL function `fold`.
storage::Connection fresh_profile() {
  storage::Connection connection(":memory:");
  empty_profile().backup_to(connection);
  connection.create_text_function("fold", true, [](std::string_view value) { return storage::fold_text(value); });
  connection.execute_script("PRAGMA foreign_keys = ON");
  return connection;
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
  {
    storage::FamilyRepository repository(fresh_profile());
    storage::FileStore files(files_folder());
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
      importers::gedcom::import_gedcom_file(stream, repository, files, "arbre");
    } catch (const DomainError&) {
    }
  }
  // Only archives with media leave files; most inputs leave the folder empty.
  if (!std::filesystem::is_empty(files_folder())) {
    std::filesystem::remove_all(files_folder());
    std::filesystem::create_directories(files_folder());
  }
  return 0;
}
