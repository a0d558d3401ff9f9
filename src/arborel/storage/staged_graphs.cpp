#include "arborel/storage/staged_graphs.hpp"

namespace arborel::storage {

void StagedGraphs::close() {
  // Taken so that a close never overlaps an editor's request, once there are
  // graphs to release.
  std::lock_guard guard(lock_);
}

}  // namespace arborel::storage
