// The whole-graph answer (every person's summary with its generation row and
// birth year, every parent link and union: the JSON of GraphResponse, in
// gzip form) kept from one state of a profile to the next, so that a write
// costs only what it changed.
//
// The answer is three lists: the nodes in person-list order, then the
// parent links and the unions, both by person in ascending identifier
// order (as edges_within lists them). Each entry of a list (a person's
// node, the links to a person's parents, the unions listed at a person) is
// judged by what it is made of and stamped anew when that changed; the
// entries are compressed in runs cut after the persons whose identifier's
// hash says so, so that an edit compresses again only the runs it touches.
// A run made again writes anew only the entries that changed: the others
// are cut from the text of their former run, and a node whose row or year
// alone changed keeps the person's part of its former text. The lists are
// looked up on several threads.
// The gzip stream is the runs one after the other: once inflated, byte for
// byte the JSON text of build_graph_response for the same state.
//
// Thread safety: one build at a time per object and base URL. A request
// that arrives during a build waits for the next one, which starts after
// it arrived and serves every request that waited meanwhile: however many
// ask, at most two builds stand between a request and its answer. The
// repository's lock is held only while the state's values are taken, never
// while rows and years are computed nor while the answer is built. Answers
// handed out are shared and read only.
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

  // The answer for a state of `repository` taken after this call began,
  // built from that one state (or the one kept, when the state is the
  // same). Throws DomainError past MAXIMUM_WHOLE_TREE_PERSONS persons (as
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
