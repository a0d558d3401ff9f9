// The copy of a repository's database into another file.
#include "arborel/storage/repository.hpp"

namespace arborel::storage {

void FamilyRepository::backup_to(const std::filesystem::path& path) {
  std::lock_guard guard(lock_);
  // A plain connection: the copy needs no pragma and no SQL function. Its
  // destructor closes it on every path.
  Connection target(path);
  connection_.backup_to(target);
  target.close();
}

}  // namespace arborel::storage
