#include "arborel/api/whole_graph_answer.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/api/graph_routes.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/base/allocator.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"
#include "arborel/storage/change_log.hpp"
#include "arborel/web/gzip.hpp"
#include "arborel/web/json_text.hpp"

namespace arborel::api {

namespace {

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Where the change log stood at a state of the file: what a later state
// compares with to learn which persons changed in between.
struct LogPosition {
  std::int64_t sequence = -1;  // -1: the file has no log
  std::int64_t schema = 0;     // PRAGMA schema_version
};

// One state of the tree, taken under the repository's lock.
struct Inputs {
  storage::FamilyRepository::Version version;
  std::shared_ptr<const std::vector<domain::Person>> persons;
  std::shared_ptr<const domain::FamilyGraph> graph;
  std::shared_ptr<const domain::chronology::GenerationRows> rows;
  std::shared_ptr<const domain::chronology::BirthYears> years;
  LogPosition log;
  // The persons whose records changed since the last build, or nothing
  // when the log cannot tell (every person is then taken as changed).
  std::optional<TextSet> changed;

  bool unchanged(std::string_view identifier) const { return changed && !changed->contains(identifier); }
};

// What a person's node is made of, and when it last changed. The person
// itself is not kept (that would double the person list): whether it
// changed is told by the change log.
struct Node {
  int row = 0;
  std::optional<int> year;
  bool estimated = false;
  std::uint64_t stamp = 0;
  std::uint64_t seen = 0;  // the build that last met the person
};

// A run of nodes compressed together: the persons it holds with the stamps
// of their nodes then, and whether it opens the list (no comma before it).
struct Run {
  std::vector<std::pair<std::string, std::uint64_t>> members;
  bool opening = false;
  web::GzipPiece piece;
};

// A run to write and compress, and the persons of its nodes.
struct ToMake {
  std::shared_ptr<Run> run;
  std::vector<const domain::Person*> persons;
};

constexpr std::string_view PERSONS_FIELD = R"("persons":[])";

}  // namespace

class WholeGraphAnswers::Kept {
 public:
  Kept(std::string base_url, std::uint64_t run_length) : base_url_(std::move(base_url)), run_length_(run_length) {}

  std::mutex building;  // one build at a time

  // The answer for `inputs`, kept for its version.
  std::shared_ptr<const web::SharedAnswer> build(const Inputs& inputs) {
    if (answer_ && version_ == inputs.version) return answer_;
    ++builds_;
    made_ = 0;
    std::vector<const web::GzipPiece*> pieces;
    pieces.push_back(&head());
    auto runs = node_runs(inputs);
    for (const auto& run : runs) pieces.push_back(&run->piece);
    pieces.push_back(&tail(inputs));
    runs_ = std::move(runs);
    log_ = inputs.log;
    forget_nodes_not_seen();
    // Making most of it anew used and freed several times its size.
    if (made_ * 2 > runs_.size()) release_freed_memory();
    std::size_t size = 0;
    for (const auto* piece : pieces) size += piece->size;
    answer_ = std::make_shared<const web::SharedAnswer>(
        web::SharedAnswer{std::make_shared<const std::string>(web::gzip_of_pieces(pieces)), size});
    version_ = inputs.version;
    return answer_;
  }

  // The persons whose records changed between the last build and the
  // state of `connection` (held in the read transaction the other inputs
  // are taken in), into `inputs`, with where the log stands.
  void take_changes(storage::Connection& connection, Inputs& inputs) const {
    try {
      inputs.log.sequence = storage::last_change(connection);
    } catch (const storage::SqliteError&) {
      return;  // a file opened without the log: nothing can be told
    }
    inputs.log.schema = storage::integer((*connection.query_one("PRAGMA schema_version"))[0]);
    // A schema change may have made the log anew: its sequences then say
    // nothing of the last build.
    if (!answer_ || log_.sequence < 0 || log_.schema != inputs.log.schema || inputs.log.sequence < log_.sequence) {
      return;
    }
    auto changes = storage::changes_since(connection, log_.sequence, storage::MOST_CHANGES_APPLIED);
    if (!changes) return;
    inputs.changed.emplace();
    for (const auto& change : changes->changes) {
      if (change.record == storage::ChangedRecord::PERSON) inputs.changed->insert(change.key);
    }
  }

 private:
  const web::GzipPiece& head() {
    if (!head_) head_ = web::gzip_piece(R"({"persons":[)");
    return *head_;
  }

  // The links and unions after the nodes, made again when the graph
  // changed: the rows are computed anew for every change of the graph, and
  // kept objects are never another's address.
  const web::GzipPiece& tail(const Inputs& inputs) {
    if (tail_ && tail_rows_ == inputs.rows) return *tail_;
    std::vector<std::string_view> identifiers;
    identifiers.reserve(inputs.persons->size());
    for (const auto& person : *inputs.persons) identifiers.push_back(person.identifier());
    auto edges = edges_within(*inputs.graph, std::move(identifiers));
    schemas::GraphResponse rest;
    rest.parent_links = std::move(edges.parent_links);
    rest.unions = std::move(edges.unions);
    const std::string text = web::write_json(web::to_json(rest));
    // The whole answer's text is this one with the nodes inside the empty
    // persons list.
    const auto at = text.find(PERSONS_FIELD);
    if (at == std::string::npos) throw std::logic_error("whole graph answer without a persons list");
    const std::size_t inside = at + PERSONS_FIELD.size() - 1;
    if (text.compare(0, inside, R"({"persons":[)") != 0) throw std::logic_error("persons list not first");
    tail_ = web::gzip_piece(std::string_view(text).substr(inside));
    tail_rows_ = inputs.rows;
    return *tail_;
  }

  // The node of `person` brought up to date; its stamp, or nothing when
  // the person has no row (a person of another state than the rows').
  std::optional<std::uint64_t> node_stamp(const domain::Person& person, const Inputs& inputs) {
    auto row = inputs.rows->find(person.identifier());
    if (row == inputs.rows->end()) return std::nullopt;
    const auto year = year_of(*inputs.years, person.identifier());
    const bool estimated = is_estimated(*inputs.years, person.identifier());
    auto found = nodes_.find(person.identifier());
    if (found == nodes_.end()) {
      found = nodes_.emplace(person.identifier(), Node{row->second, year, estimated, ++stamps_, 0}).first;
    } else if (found->second.row != row->second || found->second.year != year || found->second.estimated != estimated ||
               !inputs.unchanged(person.identifier())) {
      found->second = Node{row->second, year, estimated, ++stamps_, 0};
    }
    found->second.seen = builds_;
    return found->second.stamp;
  }

  // The runs of every node in list order, those unchanged taken from the
  // last build, the others made on a few threads.
  std::vector<std::shared_ptr<const Run>> node_runs(const Inputs& inputs) {
    std::map<std::string, std::shared_ptr<const Run>, std::less<>> kept;  // by first person
    for (const auto& run : runs_) kept.emplace(run->members.front().first, run);
    std::vector<std::shared_ptr<const Run>> runs;
    std::vector<ToMake> to_make;
    Run next;
    next.opening = true;
    std::vector<const domain::Person*> members;
    auto close = [&] {
      if (next.members.empty()) return;
      auto same = kept.find(next.members.front().first);
      if (same != kept.end() && same->second->members == next.members && same->second->opening == next.opening) {
        runs.push_back(same->second);
      } else {
        auto made = std::make_shared<Run>(std::move(next));
        runs.push_back(made);
        to_make.push_back(ToMake{std::move(made), std::move(members)});
      }
      next = Run{};
      members.clear();
    };
    for (const auto& person : *inputs.persons) {
      auto stamp = node_stamp(person, inputs);
      if (!stamp) continue;
      next.members.emplace_back(person.identifier(), *stamp);
      members.push_back(&person);
      if (quick_text_hash(person.identifier()) % run_length_ == 0) close();
    }
    close();
    make_runs(to_make);
    made_ = to_make.size();
    return runs;
  }

  // Writes and compresses the runs of `to_make`, which no answer holds
  // yet, on up to four threads.
  void make_runs(const std::vector<ToMake>& to_make) const {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t at = next++; at < to_make.size(); at = next++) {
        auto& run = *to_make[at].run;
        run.piece = web::gzip_piece(run_text(to_make[at].persons, run.opening));
      }
    };
    constexpr std::size_t MOST_THREADS = 4;
    std::vector<std::future<void>> helpers;
    for (std::size_t helper = 1; helper < std::min(MOST_THREADS, to_make.size()); ++helper) {
      helpers.push_back(std::async(std::launch::async, work));
    }
    work();
    for (auto& helper : helpers) helper.get();
  }

  std::string run_text(const std::vector<const domain::Person*>& members, bool opening) const {
    std::string text;
    for (const auto* person : members) {
      if (!text.empty() || !opening) text += ',';
      const auto& node = nodes_.find(person->identifier())->second;
      schemas::GraphNode shown;
      shown.birth_year = node.year;
      shown.birth_year_estimated = node.estimated;
      shown.person = schemas::PersonSummary::from_domain(*person, base_url_);
      shown.generation = node.row;
      text += web::write_json(web::to_json(shown));
    }
    return text;
  }

  void forget_nodes_not_seen() {
    std::erase_if(nodes_, [&](const auto& entry) { return entry.second.seen != builds_; });
  }

  const std::string base_url_;
  const std::uint64_t run_length_;
  std::uint64_t builds_ = 0;
  std::uint64_t stamps_ = 0;
  std::size_t made_ = 0;  // runs made by the last build
  TextMap<Node> nodes_;
  std::vector<std::shared_ptr<const Run>> runs_;
  std::optional<web::GzipPiece> head_;
  std::optional<web::GzipPiece> tail_;
  std::shared_ptr<const domain::chronology::GenerationRows> tail_rows_;
  std::optional<storage::FamilyRepository::Version> version_;
  LogPosition log_;  // where the log stood at the last build
  std::shared_ptr<const web::SharedAnswer> answer_;
};

WholeGraphAnswers::WholeGraphAnswers(std::uint64_t run_length) : run_length_(run_length) {}
WholeGraphAnswers::~WholeGraphAnswers() = default;

std::shared_ptr<const web::SharedAnswer> WholeGraphAnswers::answer(storage::FamilyRepository& repository,
                                                                   const std::string& base_url) {
  std::shared_ptr<Kept> kept;
  {
    std::lock_guard guard(mutex_);
    auto& slot = kept_[base_url];
    if (!slot) slot = std::make_shared<Kept>(base_url, run_length_);
    kept = slot;
  }
  // Taken after the build in flight: a request that waited is served by
  // it when nothing was written meanwhile.
  std::lock_guard building(kept->building);
  auto inputs = repository.in_one_state([&] {
    refuse_too_large_tree(repository, "du graphe entier");
    Inputs taken;
    {
      MutexLock guard(repository.database().mutex());
      taken.version = repository.database().version();
      kept->take_changes(repository.database().connection(), taken);
    }
    taken.persons = repository.shared_persons();
    taken.graph = repository.shared_graph();
    taken.rows = whole_graph_generations(repository);
    taken.years = whole_graph_years(repository);
    return taken;
  });
  return kept->build(inputs);
}

WholeGraphAnswers& whole_graph_answers(const std::shared_ptr<storage::FamilyRepository>& repository) {
  static std::mutex mutex;
  static std::map<std::weak_ptr<storage::FamilyRepository>, std::unique_ptr<WholeGraphAnswers>, std::owner_less<>>
      answers;
  std::lock_guard guard(mutex);
  std::erase_if(answers, [](const auto& entry) { return entry.first.expired(); });
  auto& slot = answers[repository];
  if (!slot) slot = std::make_unique<WholeGraphAnswers>();
  return *slot;
}

}  // namespace arborel::api
