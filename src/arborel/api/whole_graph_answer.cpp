#include "arborel/api/whole_graph_answer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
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

// One state of the tree: taken under the repository's lock, its rows and
// years completed outside it.
struct Inputs {
  storage::FamilyRepository::Version version;
  storage::ChronologyValues values;
  LogPosition log;
  // The persons whose records changed since the last build, or nothing
  // when the log cannot tell (every person is then taken as changed).
  std::optional<TextSet> changed;

  bool unchanged(std::string_view identifier) const { return changed && !changed->contains(identifier); }
};

// What a person's node is made of besides the person, which is not kept
// (that would double the person list): whether it changed is told by the
// change log. `person` points into the state of the build in progress.
struct NodeContent {
  int row = 0;
  std::optional<int> year;
  bool estimated = false;
  const domain::Person* person = nullptr;
};

// The links to a person's parents, or the unions listed at a person, in the
// answer's order.
using LinkContent = std::vector<domain::ParentLink>;
using UnionContent = std::vector<domain::Union>;

// A run of entries compressed together: the stamps of its entries then, and
// whether it opens its list (no comma before it).
struct Run {
  std::vector<std::uint64_t> stamps;
  bool opening = false;
  web::GzipPiece piece;
};

// Writes and compresses one run that no answer holds yet.
using RunJob = std::function<void()>;

// The texts around the three lists: `{"persons":[`, `],"parent_links":[`,
// `],"unions":[` and `]}`, cut from the text of an empty answer, so that they
// are the writer's own.
std::vector<std::string> glue_texts() {
  const std::string empty = web::write_json(web::to_json(schemas::GraphResponse{}));
  std::vector<std::string> texts;
  std::size_t from = 0;
  for (std::size_t at = empty.find("[]"); at != std::string::npos; at = empty.find("[]", from)) {
    texts.push_back(empty.substr(from, at + 1 - from));
    from = at + 1;
  }
  texts.push_back(empty.substr(from));
  if (texts.size() != 4 || texts[0] != R"({"persons":[)" || texts[1].find("parent_links") == std::string::npos ||
      texts[2].find("unions") == std::string::npos) {
    throw std::logic_error("whole graph answer of another shape");
  }
  return texts;
}

// The identifiers of `persons` in ascending byte order, each once: the
// order of edges_within. Compared first by their first eight bytes held as
// one number, where a large tree's identifiers mostly differ.
std::vector<std::string_view> sorted_identifiers(domain::PersonRange persons) {
  std::vector<std::pair<std::uint64_t, std::string_view>> keyed;
  keyed.reserve(persons.size());
  for (const auto& person : persons) {
    std::string_view identifier = person.identifier();
    std::uint64_t leading = 0;
    for (std::size_t at = 0; at < 8; ++at) {
      leading = (leading << 8U) | (at < identifier.size() ? static_cast<unsigned char>(identifier[at]) : 0U);
    }
    keyed.emplace_back(leading, identifier);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string_view> sorted;
  sorted.reserve(keyed.size());
  for (const auto& [leading, identifier] : keyed) {
    if (sorted.empty() || sorted.back() != identifier) sorted.push_back(identifier);
  }
  return sorted;
}

// One list of the answer kept from build to build: its entries by person,
// each with what its text is made of and the stamp given when that last
// changed, and its runs.
template <typename Content>
class KeptList {
 public:
  // Appends `text of content` for one entry to `out`, items separated by
  // commas.
  using Write = std::function<void(const Content&, std::string&)>;

  KeptList(std::uint64_t run_length, Write write) : run_length_(run_length), write_(std::move(write)) {}

  // Starts the list of build number `build`.
  void start(std::uint64_t build) {
    build_ = build;
    order_.clear();
  }

  // Appends the entry of `key`: the one kept when `same` says it holds what
  // the entry is made of now, else `make()` under a new stamp. Returns what
  // it holds.
  template <typename Same, typename Make>
  Content& add(std::string_view key, Same&& same, Make&& make, std::uint64_t& stamps) {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
      found = entries_.emplace(std::string(key), Entry{make(), ++stamps, 0}).first;
    } else if (!same(found->second.content)) {
      found->second.content = make();
      found->second.stamp = ++stamps;
    }
    found->second.seen = build_;
    order_.push_back({&found->second, quick_text_hash(key) % run_length_ == 0});
    return found->second.content;
  }

  // Cuts this build's entries into runs: those unchanged are the last
  // build's, the others are added to `jobs`, to be made before the answer.
  void cut_runs(std::vector<RunJob>& jobs) {
    std::unordered_map<std::uint64_t, std::shared_ptr<const Run>> kept;  // by first stamp
    for (const auto& run : runs_) kept.emplace(run->stamps.front(), run);
    std::vector<std::shared_ptr<const Run>> runs;
    Run next;
    next.opening = true;
    std::vector<const Content*> members;
    auto close = [&] {
      if (next.stamps.empty()) return;
      auto same = kept.find(next.stamps.front());
      if (same != kept.end() && same->second->stamps == next.stamps && same->second->opening == next.opening) {
        runs.push_back(same->second);
      } else {
        auto made = std::make_shared<Run>(std::move(next));
        runs.push_back(made);
        jobs.emplace_back([this, made, held = std::move(members)] {
          std::string text;
          for (const auto* content : held) {
            if (!text.empty() || !made->opening) text += ',';
            write_(*content, text);
          }
          made->piece = web::gzip_piece(text);
        });
        ++made_;
      }
      next = Run{};
      members.clear();
    };
    made_ = 0;
    for (const auto& [entry, cut] : order_) {
      next.stamps.push_back(entry->stamp);
      members.push_back(&entry->content);
      if (cut) close();
    }
    close();
    runs_ = std::move(runs);
  }

  // After the jobs ran: the runs' pieces, in order.
  void add_pieces(std::vector<const web::GzipPiece*>& pieces) const {
    for (const auto& run : runs_) pieces.push_back(&run->piece);
  }

  // Forgets the entries this build did not meet.
  void forget_unseen() {
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.seen != build_; });
  }

  std::size_t runs() const { return runs_.size(); }
  std::size_t made() const { return made_; }

 private:
  struct Entry {
    Content content;
    std::uint64_t stamp = 0;
    std::uint64_t seen = 0;  // the build that last met it
  };
  struct Placed {
    const Entry* entry;
    bool cut;  // a run ends after it
  };

  const std::uint64_t run_length_;
  const Write write_;
  std::uint64_t build_ = 0;
  TextMap<Entry> entries_;
  std::vector<Placed> order_;
  std::vector<std::shared_ptr<const Run>> runs_;
  std::size_t made_ = 0;
};

// Runs `jobs` on up to four threads.
void run_jobs(const std::vector<RunJob>& jobs) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t at = next++; at < jobs.size(); at = next++) jobs[at]();
  };
  constexpr std::size_t MOST_THREADS = 4;
  std::vector<std::future<void>> helpers;
  for (std::size_t helper = 1; helper < std::min(MOST_THREADS, jobs.size()); ++helper) {
    helpers.push_back(std::async(std::launch::async, work));
  }
  work();
  for (auto& helper : helpers) helper.get();
}

template <typename Item, typename Schema>
void write_items(const std::vector<Item>& items, std::string& out) {
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (at != 0) out += ',';
    out += web::write_json(web::to_json(Schema::from_domain(items[at])));
  }
}

}  // namespace

class WholeGraphAnswers::Kept {
 public:
  Kept(std::string base_url, std::uint64_t run_length)
      : base_url_(std::move(base_url)),
        nodes_(run_length, [this](const NodeContent& node, std::string& out) { write_node(node, out); }),
        links_(run_length, write_items<domain::ParentLink, schemas::ParentLinkSchema>),
        unions_(run_length, write_items<domain::Union, schemas::UnionSchema>) {
    for (const auto& text : glue_texts()) glue_.push_back(web::gzip_piece(text));
  }

  std::mutex mutex;  // guards the four fields below
  std::condition_variable built;
  bool building = false;
  std::uint64_t started = 0;  // builds started
  // The answer of the last build that ended well, and its number.
  std::uint64_t finished = 0;
  std::shared_ptr<const web::SharedAnswer> latest;

  // The answer for the state of `repository` taken now. Called by one
  // thread at a time.
  std::shared_ptr<const web::SharedAnswer> build(storage::FamilyRepository& repository) {
    auto inputs = take(repository);
    if (answer_ && version_ == inputs.version) return answer_;
    if (!inputs.values.rows || !inputs.values.years) {
      storage::complete_chronology(inputs.values);
      repository.keep_chronology(inputs.values);
    }
    ++builds_;
    list_nodes(inputs);
    list_edges(*inputs.values.persons, *inputs.values.graph);
    std::vector<RunJob> jobs;
    nodes_.cut_runs(jobs);
    links_.cut_runs(jobs);
    unions_.cut_runs(jobs);
    // The nodes' texts are written from the persons of `inputs`.
    run_jobs(jobs);
    answer_ = assemble();
    version_ = inputs.version;
    log_ = inputs.log;
    nodes_.forget_unseen();
    links_.forget_unseen();
    unions_.forget_unseen();
    // Making most of it anew used and freed several times its size.
    const std::size_t runs = nodes_.runs() + links_.runs() + unions_.runs();
    if (jobs.size() * 2 > runs) release_freed_memory();
    return answer_;
  }

 private:
  Inputs take(storage::FamilyRepository& repository) const {
    return repository.in_one_state([&] {
      refuse_too_large_tree(repository, "du graphe entier");
      Inputs taken;
      {
        MutexLock guard(repository.database().mutex());
        taken.version = repository.database().version();
        take_changes(repository.database().connection(), taken);
      }
      taken.values = repository.chronology();
      return taken;
    });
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

  void write_node(const NodeContent& node, std::string& out) const {
    schemas::GraphNode shown;
    shown.birth_year = node.year;
    shown.birth_year_estimated = node.estimated;
    shown.person = schemas::PersonSummary::from_domain(*node.person, base_url_);
    shown.generation = node.row;
    out += web::write_json(web::to_json(shown));
  }

  // Every person with a row, in list order.
  void list_nodes(const Inputs& inputs) {
    const auto& rows = *inputs.values.rows;
    const auto& years = *inputs.values.years;
    nodes_.start(builds_);
    for (const auto& person : *inputs.values.persons) {
      auto row = rows.find(person.identifier());
      if (row == rows.end()) continue;
      auto found = years.find(person.identifier());
      const std::optional<int> year = found == years.end() ? std::nullopt : std::optional<int>(found->second.year);
      const bool estimated = found != years.end() && found->second.estimated;
      nodes_
          .add(
              person.identifier(),
              [&](const NodeContent& held) {
                return held.row == row->second && held.year == year && held.estimated == estimated &&
                       inputs.unchanged(person.identifier());
              },
              [&] {
                return NodeContent{row->second, year, estimated};
              },
              stamps_)
          .person = &person;
    }
  }

  // The links and unions among the persons, as edges_within lists them.
  void list_edges(const storage::PersonList& persons, const domain::FamilyGraph& graph) {
    const auto members = sorted_identifiers(persons);
    std::vector<domain::PersonIndex> numbers(members.size(), domain::NO_PERSON);
    std::vector<char> present(graph.person_count(), 0);
    for (std::size_t at = 0; at < members.size(); ++at) {
      numbers[at] = graph.index_of(members[at]);
      if (numbers[at] != domain::NO_PERSON) present[numbers[at]] = 1;
    }
    links_.start(builds_);
    unions_.start(builds_);
    for (std::size_t at = 0; at < members.size(); ++at) {
      if (numbers[at] == domain::NO_PERSON) continue;
      list_links(members[at], numbers[at], graph, present);
      list_unions(members[at], numbers[at], graph, present);
    }
  }

  void list_links(std::string_view member, domain::PersonIndex number, const domain::FamilyGraph& graph,
                  const std::vector<char>& present) {
    // Each of the person's links whose parent is a member.
    list_entries(links_, member, [&](auto&& visit) {
      graph.for_each_parent_link_record(number, [&](domain::PersonIndex parent, const domain::ParentLink& link) {
        if (present[parent] != 0) visit(link);
      });
    });
  }

  void list_unions(std::string_view member, domain::PersonIndex number, const domain::FamilyGraph& graph,
                   const std::vector<char>& present) {
    // A union is listed at its partner that sorts first (edges_within).
    list_entries(unions_, member, [&](auto&& visit) {
      graph.for_each_partner(number, [&](domain::PersonIndex partner, const domain::Union& union_) {
        if (present[partner] != 0 && !(graph.identifier_at(partner) < member)) visit(union_);
      });
    });
  }

  // Files under `member` the entries `walk` hands out, unless it hands out
  // none; the kept entry keeps its stamp when they equal what it holds.
  template <typename Content, typename Walk>
  void list_entries(KeptList<Content>& list, std::string_view member, const Walk& walk) {
    using Item = typename Content::value_type;
    std::size_t count = 0;
    walk([&](const Item&) { ++count; });
    if (count == 0) return;
    list.add(
        member,
        [&](const Content& held) {
          std::size_t at = 0;
          bool same = held.size() == count;
          walk([&](const Item& item) { same = same && held[at++] == item; });
          return same;
        },
        [&] {
          Content now;
          now.reserve(count);
          walk([&](const Item& item) { now.push_back(item); });
          return now;
        },
        stamps_);
  }

  std::shared_ptr<const web::SharedAnswer> assemble() const {
    std::vector<const web::GzipPiece*> pieces{&glue_[0]};
    nodes_.add_pieces(pieces);
    pieces.push_back(&glue_[1]);
    links_.add_pieces(pieces);
    pieces.push_back(&glue_[2]);
    unions_.add_pieces(pieces);
    pieces.push_back(&glue_[3]);
    std::size_t size = 0;
    for (const auto* piece : pieces) size += piece->size;
    return std::make_shared<const web::SharedAnswer>(
        web::SharedAnswer{std::make_shared<const std::string>(web::gzip_of_pieces(pieces)), size});
  }

  const std::string base_url_;
  std::vector<web::GzipPiece> glue_;
  std::uint64_t builds_ = 0;
  std::uint64_t stamps_ = 0;
  KeptList<NodeContent> nodes_;
  KeptList<LinkContent> links_;
  KeptList<UnionContent> unions_;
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
  std::unique_lock lock(kept->mutex);
  // The build running now may have taken its state before a write this
  // request must see: the first one to start after now serves it.
  const std::uint64_t needed = kept->started + 1;
  while (kept->finished < needed) {
    if (!kept->building) break;
    kept->built.wait(lock);
  }
  if (kept->finished >= needed) return kept->latest;
  kept->building = true;
  const std::uint64_t number = ++kept->started;
  lock.unlock();
  std::shared_ptr<const web::SharedAnswer> answer;
  try {
    answer = kept->build(repository);
  } catch (...) {
    lock.lock();
    kept->building = false;
    kept->built.notify_all();
    throw;
  }
  lock.lock();
  kept->building = false;
  kept->finished = number;
  kept->latest = answer;
  kept->built.notify_all();
  return answer;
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
