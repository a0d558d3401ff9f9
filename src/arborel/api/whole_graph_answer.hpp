// The whole-graph answer (every person's summary with its generation row and
// birth year, every parent link and union: the JSON of GraphResponse, in
// gzip form) kept from one state of a profile to the next, so that a write
// costs only what it changed.
//
// Each person's node is judged by what it is made of (the person, its row,
// its birth year); the nodes, in list order, are compressed in runs cut
// after the persons whose identifier's hash says so, so that an edit
// compresses again only the run or two it touches; the links and unions are
// compressed again only when the graph changed. The gzip stream is the runs
// one after the other: once inflated, byte for byte the JSON text of
// build_graph_response for the same state.
//
// Thread safety: one build at a time per object and base URL (a request that
// arrives meanwhile waits for it, then is served by it when the state has
// not moved); the repository's lock is held only while the state's values
// are taken, never while the answer is built. Answers handed out are shared
// and read only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "arborel/storage/repository.hpp"
#include "arborel/web/shared_answer.hpp"

namespace arborel::api {

class WholeGraphAnswers {
 public:
  // About `run_length` persons per compressed run: an edit compresses one
  // or two runs again, and each run's own flush costs little beside it.
  explicit WholeGraphAnswers(std::uint64_t run_length = 256);
  ~WholeGraphAnswers();
  WholeGraphAnswers(const WholeGraphAnswers&) = delete;
  WholeGraphAnswers& operator=(const WholeGraphAnswers&) = delete;

  // The answer for the state of `repository` when its values are taken,
  // built from that one state (or the one kept, when the state is the same).
  // Throws DomainError past MAXIMUM_WHOLE_TREE_PERSONS persons (as
  // refuse_too_large_tree) and what reading the tree throws; nothing is
  // kept then.
  std::shared_ptr<const web::SharedAnswer> answer(storage::FamilyRepository& repository, const std::string& base_url);

 private:
  class Kept;
  const std::uint64_t run_length_;
  std::mutex mutex_;  // guards kept_
  std::map<std::string, std::shared_ptr<Kept>> kept_;
};

// The answers kept for `repository`: one object per repository, forgotten
// once the repository is gone.
WholeGraphAnswers& whole_graph_answers(const std::shared_ptr<storage::FamilyRepository>& repository);

}  // namespace arborel::api
