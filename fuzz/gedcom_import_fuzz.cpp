// Fuzz target: a whole import, of a GEDCOM file or of a zip archive (told
// apart by content, as for an upload), into a profile made afresh for each
// input and thrown away after it. Any bytes give a report or a DomainError.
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

using namespace arborel;

namespace {

// The run's folder under the temporary folder (scripts/fuzz.sh gives one in
// memory and removes it afterwards): it holds an empty database made once
// (making the schema costs far more than importing a small input) and the
// profile of the current input, copied afresh from it.
const std::filesystem::path& run_folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("arborel-fuzz-import-" + std::to_string(::getpid()));
    std::filesystem::remove_all(made);
    std::filesystem::create_directories(made);
    storage::open_database(made / "empty.sqlite3");
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = run_folder() / "profile";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(run_folder() / "empty.sqlite3", folder / "arborel.sqlite3");
  {
    storage::FamilyRepository repository(storage::open_database(folder / "arborel.sqlite3"));
    storage::FileStore files(folder / "files");
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
      importers::gedcom::import_gedcom_file(stream, repository, files, "arbre");
    } catch (const DomainError&) {
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
