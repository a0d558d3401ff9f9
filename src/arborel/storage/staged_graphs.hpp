// The store of the graphs that the graph editor loads beside a tree for the
// length of an edition. For now it holds no graph: the editor that fills it
// is not part of the system yet, so closing it has nothing to release.
//
// Thread safety: one store serves every worker thread; its table is guarded
// by its own lock.
#pragma once

#include <mutex>

namespace arborel::storage {

class StagedGraphs {
 public:
  // An empty store; creates nothing on disk.
  StagedGraphs() = default;
  StagedGraphs(const StagedGraphs&) = delete;
  StagedGraphs& operator=(const StagedGraphs&) = delete;

  // Releases every staged graph (its database and temporary directory) and
  // forgets them all. Called once, at shutdown, before the profiles close.
  void close();

 private:
  std::mutex lock_;
};

}  // namespace arborel::storage
