#include "arborel/storage/staged_graphs.hpp"

#include "arborel/base/identifiers.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "arborel/base/errors.hpp"
#include "arborel/storage/database.hpp"

namespace arborel::storage {

namespace {

// A new directory that no one else can enter: mkdtemp makes it atomically
// (never an existing path, never through a planted link) with mode 0700.
std::filesystem::path make_private_directory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(STAGED_DIRECTORY_PREFIX) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

void remove_quietly(const std::filesystem::path& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Counts a staging as running for its whole length.
class RunningStaging {
 public:
  RunningStaging(std::mutex& lock, std::size_t& running) : lock_(lock), running_(running) {
    std::lock_guard guard(lock_);
    if (running_ >= MAXIMUM_RUNNING_STAGINGS) throw DomainError(std::string(BUSY_STAGING_MESSAGE));
    ++running_;
  }
  ~RunningStaging() {
    std::lock_guard guard(lock_);
    --running_;
  }
  RunningStaging(const RunningStaging&) = delete;
  RunningStaging& operator=(const RunningStaging&) = delete;

 private:
  std::mutex& lock_;
  std::size_t& running_;
};

}  // namespace

std::string generate_token() { return generate_random_token(); }

StagedGraph::StagedGraph(std::string token, std::string name, std::filesystem::path directory)
    : token_(std::move(token)),
      name_(std::move(name)),
      directory_(std::move(directory)),
      folder_lock_(directory_),
      repository_(open_database(directory_ / "family.db")),
      file_store_(directory_ / "files") {}

StagedGraph::~StagedGraph() { discard(); }

void StagedGraph::discard() {
  std::call_once(discarded_, [this] {
    closed_ = true;
    try {
      // Closed first, so that the database's journal files go with the folder.
      repository_.close();
    } catch (...) {
    }
    remove_quietly(directory_);
  });
}

StagedGraphs::~StagedGraphs() { close(); }

std::shared_ptr<StagedGraph> StagedGraphs::stage(std::istream& stream, const std::string& name,
                                                 const GraphImporter& importer) {
  RunningStaging running(lock_, running_);
  auto directory = make_private_directory();
  std::shared_ptr<StagedGraph> graph;
  try {
    graph = std::make_shared<StagedGraph>(generate_token(), name, directory);
    importer(stream, graph->repository(), graph->file_store(), name);
  } catch (...) {
    if (graph) graph->discard();
    remove_quietly(directory);
    throw;
  }
  std::vector<std::shared_ptr<StagedGraph>> evicted;
  {
    std::lock_guard guard(lock_);
    if (closed_) {
      graph->discard();
      throw NotFoundError(graph->token());
    }
    staged_.push_back(graph);
    while (staged_.size() > MAXIMUM_STAGED) {
      evicted.push_back(std::move(staged_.front()));
      staged_.erase(staged_.begin());
    }
  }
  // The store's share goes; a request still reading an evicted graph keeps
  // it open until it ends, and the last holder removes it.
  evicted.clear();
  return graph;
}

std::shared_ptr<StagedGraph> StagedGraphs::get(std::string_view token) {
  {
    std::lock_guard guard(lock_);
    for (const auto& graph : staged_) {
      if (graph->token() == token) return graph;
    }
  }
  throw NotFoundError(std::string(token));
}

void StagedGraphs::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  for (const auto& graph : staged_) graph->discard();
  staged_.clear();
}

}  // namespace arborel::storage
