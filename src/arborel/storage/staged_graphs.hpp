// The graphs that the graph editor loads from a file beside a tree: each
// imported into its own database in a private temporary directory
// ("arborel-edition-..."), named by a random token, the six most recent
// held until shutdown.
//
// Ownership: the store and the requests that use a graph share it; evicting
// drops the store's share and the last holder closes the database and
// removes the directory. `close` (shutdown) closes and removes every graph
// at once, whoever still holds it: a later use fails, and `closed()` tells
// the route why.
//
// Thread safety: one store serves every worker thread; its table is guarded
// by a plain lock, never held during an import.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/storage/scratch_folder.hpp"

namespace arborel::storage {

inline constexpr std::size_t MAXIMUM_STAGED = 6;
// Each staging may hold a large file and its media while it imports.
inline constexpr std::size_t MAXIMUM_RUNNING_STAGINGS = 2;
inline constexpr std::string_view STAGED_DIRECTORY_PREFIX = "arborel-edition-";
inline constexpr std::string_view BUSY_STAGING_MESSAGE =
    "Trop de fichiers en cours de chargement : réessayez dans un instant.";

// Imports the file of the stream into an empty repository and file store;
// `name` is the fallback source name. The store lies below the importers,
// so the caller hands the import in.
using GraphImporter = std::function<void(std::istream& stream, FamilyRepository& repository, const FileStore& files,
                                         const std::string& name)>;

// A graph loaded from a file. Not copyable; discarded once.
class StagedGraph {
 public:
  StagedGraph(std::string token, std::string name, std::filesystem::path directory);
  ~StagedGraph();
  StagedGraph(const StagedGraph&) = delete;
  StagedGraph& operator=(const StagedGraph&) = delete;

  const std::string& token() const { return token_; }
  const std::string& name() const { return name_; }
  FamilyRepository& repository() { return repository_; }
  const FileStore& file_store() const { return file_store_; }
  const std::filesystem::path& directory() const { return directory_; }
  bool closed() const { return closed_.load(); }

  // Closes the database (after the call in progress on another thread),
  // then removes the directory, ignoring every error. Once only.
  void discard();

 private:
  std::string token_;
  std::string name_;
  std::filesystem::path directory_;
  // Held for the graph's life: a start of the application meanwhile leaves
  // the folder alone, and removes it once its process is gone.
  FolderLock folder_lock_;
  FamilyRepository repository_;
  FileStore file_store_;
  std::once_flag discarded_;
  std::atomic<bool> closed_{false};
};

class StagedGraphs {
 public:
  StagedGraphs() = default;
  StagedGraphs(const StagedGraphs&) = delete;
  StagedGraphs& operator=(const StagedGraphs&) = delete;
  ~StagedGraphs();

  // Imports `stream` with `importer` into a new private directory and holds
  // the graph under a new token, evicting the oldest past MAXIMUM_STAGED.
  // Any failure removes the directory and passes on unchanged; DomainError
  // BUSY_STAGING_MESSAGE when MAXIMUM_RUNNING_STAGINGS already run.
  std::shared_ptr<StagedGraph> stage(std::istream& stream, const std::string& name, const GraphImporter& importer);

  // The graph held under `token`; NotFoundError carrying it otherwise.
  std::shared_ptr<StagedGraph> get(std::string_view token);

  // Closes and removes every graph; later stagings are refused. Shutdown.
  void close();

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<StagedGraph>> staged_;  // oldest first
  std::size_t running_ = 0;
  bool closed_ = false;
};

// 16 bytes of the system's secure random source as 32 hexadecimal digits.
std::string generate_token();

}  // namespace arborel::storage
