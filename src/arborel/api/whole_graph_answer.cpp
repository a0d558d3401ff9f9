#include "arborel/api/whole_graph_answer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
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
  // Whether the person's record is the one its last text was made from.
  bool person_kept = false;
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
  // Where the text of each entry ends in the run's text, its comma included.
  std::vector<std::uint32_t> ends;
};

// Writes and compresses one run that no answer holds yet.
using RunJob = std::function<void()>;

// The compression level of the runs. A write that moves the rows of a large
// family remakes most runs, about 1 KB of text per person: level 1 takes
// about a third of the time of the default level for about a fifth more
// bytes, which the loopback carries in no time.
constexpr int RUN_LEVEL = 1;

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

// The text of entry `place` of `run`, without the comma before it, cut from
// `text`, the run's text; empty when `text` is not the run's.
std::string_view text_in_run(const Run& run, std::string_view text, std::uint32_t place) {
  if (place >= run.ends.size() || run.ends.back() != text.size()) return {};
  const std::size_t begin = place == 0 ? 0 : run.ends[place - 1];
  std::string_view entry = text.substr(begin, run.ends[place] - begin);
  if ((place != 0 || !run.opening) && !entry.empty()) entry.remove_prefix(1);
  return entry;
}

// One list of the answer kept from build to build: its entries by person,
// each with what its text is made of, the stamp given when that last
// changed and where its text was last written, and its runs.
//
// A run made again writes anew only what changed: the text of an entry that
// did not change is cut from its former run, inflated once per run; the
// writer may reuse an entry's former text when the list's `reuses` says
// that what changed leaves part of it as it was.
template <typename Content>
class KeptList {
 public:
  // Appends the text of `content` for one entry to `out`; `former` is its
  // last text when `reuses` held for the content, else empty.
  using Write = std::function<void(const Content&, std::string_view former, std::string& out)>;
  using Reuses = std::function<bool(const Content&)>;

  KeptList(std::uint64_t run_length, Write write, Reuses reuses = {})
      : run_length_(run_length), write_(std::move(write)), reuses_(std::move(reuses)) {}

  // Starts the list of build number `build`.
  void start(std::uint64_t build) {
    build_ = build;
    order_.clear();
  }

  struct Entry {
    Content content;
    std::uint64_t stamp = 0;
    std::uint64_t seen = 0;  // the build that last met it
    // The run its text was last written in (alive while the entry is in
    // it, or until the runs made after it are), and its place there.
    const Run* written = nullptr;
    std::uint32_t place = 0;
  };
  // What a look-up found for one entry of this build: the entry kept under
  // its key (null when none) and whether that holds what the entry is made
  // of now.
  struct Found {
    Entry* entry = nullptr;
    bool same = false;
  };

  // The entry kept under `key`, or null. Reads only: several threads may
  // look entries up at once, while none is added.
  Entry* find(std::string_view key) {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }

  // Whether a run ends after the entry of `key`.
  bool cuts_after(std::string_view key) const { return quick_text_hash(key) % run_length_ == 0; }

  // Appends the entry of `key`, given what find(key) found (entries keep
  // their place in memory while others are added): the kept one when it is
  // the same, else `make()` under a new stamp. Returns what it holds.
  template <typename Make>
  Content& add(std::string_view key, Found found, bool cut, Make&& make, std::uint64_t& stamps) {
    Entry* entry = found.entry;
    if (entry == nullptr) entry = &entries_.try_emplace(std::string(key)).first->second;
    Former former = found.same ? Former::WHOLE : Former::NONE;
    if (!found.same) {
      entry->content = make();
      entry->stamp = ++stamps;
      if (reuses_ && reuses_(entry->content)) former = Former::PART;
    }
    entry->seen = build_;
    order_.push_back({entry, cut, entry->written == nullptr ? Former::NONE : former});
    return entry->content;
  }

  // Cuts this build's entries into runs: those unchanged are the last
  // build's, the others are added to `jobs`, to be made before the answer.
  void cut_runs(std::vector<RunJob>& jobs) {
    std::unordered_map<std::uint64_t, std::shared_ptr<const Run>> kept;  // by first stamp
    for (const auto& run : runs_) kept.emplace(run->stamps.front(), run);
    std::vector<std::shared_ptr<const Run>> runs;
    Run next;
    next.opening = true;
    std::vector<Member> members;
    auto close = [&] {
      if (next.stamps.empty()) return;
      auto same = kept.find(next.stamps.front());
      if (same != kept.end() && same->second->stamps == next.stamps && same->second->opening == next.opening) {
        runs.push_back(same->second);
      } else {
        auto made = std::make_shared<Run>(std::move(next));
        runs.push_back(made);
        for (std::uint32_t place = 0; place < members.size(); ++place) {
          members[place].entry->written = made.get();
          members[place].entry->place = place;
        }
        for (const auto& member : members) {
          if (member.former == Former::NONE) ++written_;
        }
        jobs.emplace_back([this, made, held = std::move(members)] { write_run(*made, held); });
      }
      next = Run{};
      members.clear();
    };
    written_ = 0;
    for (const auto& placed : order_) {
      next.stamps.push_back(placed.entry->stamp);
      members.push_back(Member{placed.entry, &placed.entry->content,
                               placed.former == Former::NONE ? nullptr : placed.entry->written, placed.entry->place,
                               placed.former});
      if (placed.cut) close();
    }
    close();
    // The runs left keep the former texts of the runs made now, until the
    // entries that may still point to them are forgotten.
    retired_.insert(retired_.end(), runs_.begin(), runs_.end());
    runs_ = std::move(runs);
  }

  // After the jobs ran: the runs' pieces, in order.
  void add_pieces(std::vector<const web::GzipPiece*>& pieces) const {
    for (const auto& run : runs_) pieces.push_back(&run->piece);
  }

  // Forgets the entries this build did not meet, and the runs left.
  void forget_unseen() {
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.seen != build_; });
    retired_.clear();
  }

  // Forgets everything: a build that failed midway leaves runs without text.
  void clear() {
    entries_.clear();
    order_.clear();
    runs_.clear();
    retired_.clear();
  }

  // How many entries this build holds, and how many of them the runs made
  // write anew from what they are made of, no former text kept.
  std::size_t entries() const { return order_.size(); }
  std::size_t written() const { return written_; }

 private:
  // What of an entry's former text its new one keeps: nothing, all of it
  // (it did not change), or a part the writer knows.
  enum class Former { NONE, WHOLE, PART };
  struct Placed {
    Entry* entry;
    bool cut;  // a run ends after it
    Former former;
  };
  // An entry of a run being made, with where its former text lies.
  struct Member {
    Entry* entry;
    const Content* content;
    const Run* run;  // null when its former text is of no use
    std::uint32_t place;
    Former former;
  };

  // Writes and compresses `run` (no answer holds it yet).
  void write_run(Run& run, const std::vector<Member>& members) const {
    std::string text;
    // The texts of the former runs, each inflated once.
    std::vector<std::pair<const Run*, std::string>> inflated;
    auto former_text = [&](const Member& member) -> std::string_view {
      if (member.run == nullptr) return {};
      auto found =
          std::find_if(inflated.begin(), inflated.end(), [&](const auto& entry) { return entry.first == member.run; });
      if (found == inflated.end()) {
        inflated.emplace_back(member.run, web::inflated_piece(member.run->piece));
        found = std::prev(inflated.end());
      }
      return text_in_run(*member.run, found->second, member.place);
    };
    run.ends.reserve(members.size());
    for (const auto& member : members) {
      if (!text.empty() || !run.opening) text += ',';
      const std::string_view former = former_text(member);
      if (member.former == Former::WHOLE && !former.empty()) {
        text += former;
      } else {
        write_(*member.content, member.former == Former::PART ? former : std::string_view(), text);
      }
      run.ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
    run.piece = web::gzip_piece(text, RUN_LEVEL);
  }

  const std::uint64_t run_length_;
  const Write write_;
  const Reuses reuses_;
  std::uint64_t build_ = 0;
  TextMap<Entry> entries_;
  std::vector<Placed> order_;
  std::vector<std::shared_ptr<const Run>> runs_;
  std::vector<std::shared_ptr<const Run>> retired_;  // the last build's, while runs are made
  std::size_t written_ = 0;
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

// Calls `work(from, to)` over [0, count) cut in slices, on up to four
// threads.
void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  constexpr std::size_t SLICE = 4096;
  std::vector<RunJob> jobs;
  for (std::size_t from = 0; from < count; from += SLICE) {
    jobs.emplace_back([&work, from, count] { work(from, std::min(count, from + SLICE)); });
  }
  run_jobs(jobs);
}

template <typename Item, typename Schema>
void write_items(const std::vector<Item>& items, std::string_view /*former*/, std::string& out) {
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
        nodes_(
            run_length,
            [this](const NodeContent& node, std::string_view former, std::string& out) {
              write_node(node, former, out);
            },
            [](const NodeContent& node) { return node.person_kept; }),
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
    ++builds_;
    try {
      list_and_write(repository, inputs);
    } catch (...) {
      // Entries were changed, and runs may be left without their text.
      forget_all();
      throw;
    }
    answer_ = assemble();
    version_ = inputs.version;
    log_ = inputs.log;
    nodes_.forget_unseen();
    links_.forget_unseen();
    unions_.forget_unseen();
    // Writing most entries anew used and freed several times their size.
    const std::size_t written = nodes_.written() + links_.written() + unions_.written();
    if (written * 2 > nodes_.entries() + links_.entries() + unions_.entries()) release_freed_memory();
    return answer_;
  }

 private:
  // Lists the entries of the state of `inputs` and makes the runs they
  // changed.
  void list_and_write(storage::FamilyRepository& repository, Inputs& inputs) {
    {
      // The links and unions read neither rows nor years: they are listed
      // meanwhile (the future waits for them on every way out).
      auto edges = std::async(std::launch::async, [&] { list_edges(*inputs.values.persons, *inputs.values.graph); });
      if (!inputs.values.complete()) {
        storage::complete_chronology(inputs.values);
        repository.keep_chronology(inputs.values);
      }
      edges.get();
    }
    list_nodes(inputs);
    std::vector<RunJob> jobs;
    nodes_.cut_runs(jobs);
    links_.cut_runs(jobs);
    unions_.cut_runs(jobs);
    // The nodes' texts are written from the persons of `inputs`.
    run_jobs(jobs);
  }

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

  // Appends the node's text. `former`, when given, is the node's last text,
  // made from the same person: its person part is kept, cut out whole
  // (keys are never written inside a value, whose quotes are escaped).
  void write_node(const NodeContent& node, std::string_view former, std::string& out) const {
    if (!former.empty()) {
      const std::string& frame = node_frame(node);
      const auto kept = person_part(former);
      const auto empty = person_part(frame);
      if (kept && empty) {
        out.append(frame, 0, empty->first);
        out.append(former.substr(kept->first, kept->second - kept->first));
        out.append(frame, empty->second);
        return;
      }
    }
    schemas::GraphNode shown;
    shown.birth_year = node.year;
    shown.birth_year_estimated = node.estimated;
    shown.person = schemas::PersonSummary::from_domain(*node.person, base_url_);
    shown.generation = node.row;
    out += web::write_json(web::to_json(shown));
  }

  // Where the person's value lies in the text of a node: after the first
  // "person" key, up to the last "generation" key.
  static std::optional<std::pair<std::size_t, std::size_t>> person_part(std::string_view node) {
    constexpr std::string_view PERSON = R"("person":)";
    constexpr std::string_view GENERATION = R"(,"generation":)";
    const auto begin = node.find(PERSON);
    const auto end = node.rfind(GENERATION);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + PERSON.size()) {
      return std::nullopt;
    }
    return std::make_pair(begin + PERSON.size(), end);
  }

  // The text of a node of the same row and year whose person is empty, made
  // once per thread for each row and year met (a few hundred at most).
  static const std::string& node_frame(const NodeContent& node) {
    thread_local std::map<std::tuple<int, std::optional<int>, bool>, std::string> frames;
    constexpr std::size_t MOST_FRAMES = 4096;
    if (frames.size() > MOST_FRAMES) frames.clear();
    auto& frame = frames[{node.row, node.year, node.estimated}];
    if (frame.empty()) {
      schemas::GraphNode shown;
      shown.birth_year = node.year;
      shown.birth_year_estimated = node.estimated;
      shown.generation = node.row;
      frame = web::write_json(web::to_json(shown));
    }
    return frame;
  }

  // Every person with a row, in list order.
  void list_nodes(const Inputs& inputs) {
    const auto& persons = *inputs.values.persons;
    struct Look {
      bool listed = false;
      bool cut = false;
      NodeContent now;
      KeptList<NodeContent>::Found found;
    };
    std::vector<Look> looks(persons.size());
    // The look-ups read shared values only: they run on several threads.
    in_parallel(persons.size(), [&](std::size_t from, std::size_t to) {
      for (std::size_t at = from; at < to; ++at) {
        const std::string& identifier = persons[at].identifier();
        Look& look = looks[at];
        look.listed = place(inputs.values, identifier, look.now);
        if (!look.listed) continue;
        look.found.entry = nodes_.find(identifier);
        const NodeContent* held = look.found.entry ? &look.found.entry->content : nullptr;
        look.now.person_kept = inputs.unchanged(identifier);
        look.found.same = held != nullptr && held->row == look.now.row && held->year == look.now.year &&
                          held->estimated == look.now.estimated && look.now.person_kept;
        look.cut = nodes_.cuts_after(identifier);
      }
    });
    nodes_.start(builds_);
    for (std::size_t at = 0; at < persons.size(); ++at) {
      const Look& look = looks[at];
      if (!look.listed) continue;
      nodes_
          .add(
              persons[at].identifier(), look.found, look.cut, [&] { return look.now; }, stamps_)
          .person = &persons[at];
    }
  }

  // The row and year of the person into `node`; false when it has no row.
  static bool place(const storage::ChronologyValues& values, std::string_view identifier, NodeContent& node) {
    std::optional<domain::chronology::BirthYear> year;
    if (values.placed) {
      const auto number = values.graph->index_of(identifier);
      if (number == domain::NO_PERSON || number >= values.placed->rows.size()) return false;
      node.row = values.placed->rows[number];
      year = values.placed->years[number];
    } else {
      auto row = values.rows->find(identifier);
      if (row == values.rows->end()) return false;
      node.row = row->second;
      if (auto found = values.years->find(identifier); found != values.years->end()) year = found->second;
    }
    if (year) {
      node.year = year->year;
      node.estimated = year->estimated;
    }
    return true;
  }

  // The links and unions among the persons, as edges_within lists them.
  void list_edges(const storage::PersonList& persons, const domain::FamilyGraph& graph) {
    const auto members = sorted_identifiers(persons);
    std::vector<domain::PersonIndex> numbers(members.size(), domain::NO_PERSON);
    in_parallel(members.size(), [&](std::size_t from, std::size_t to) {
      for (std::size_t at = from; at < to; ++at) numbers[at] = graph.index_of(members[at]);
    });
    std::vector<char> present(graph.person_count(), 0);
    for (const auto number : numbers) {
      if (number != domain::NO_PERSON) present[number] = 1;
    }
    // Each of a member's links whose parent is a member.
    auto links_of = [&](std::size_t at, auto&& visit) {
      graph.for_each_parent_link_record(numbers[at], [&](domain::PersonIndex parent, const domain::ParentLink& link) {
        if (present[parent] != 0) visit(link);
      });
    };
    // A union is listed at its partner that sorts first (edges_within).
    auto unions_of = [&](std::size_t at, auto&& visit) {
      graph.for_each_partner(numbers[at], [&](domain::PersonIndex partner, const domain::Union& union_) {
        if (present[partner] != 0 && !(graph.identifier_at(partner) < members[at])) visit(union_);
      });
    };
    struct Look {
      bool cut = false;
      EdgeLook<LinkContent> links;
      EdgeLook<UnionContent> unions;
    };
    std::vector<Look> looks(members.size());
    in_parallel(members.size(), [&](std::size_t from, std::size_t to) {
      for (std::size_t at = from; at < to; ++at) {
        if (numbers[at] == domain::NO_PERSON) continue;
        auto walk_links = [&](auto&& visit) { links_of(at, visit); };
        auto walk_unions = [&](auto&& visit) { unions_of(at, visit); };
        looks[at].links = look_up(links_, members[at], walk_links);
        looks[at].unions = look_up(unions_, members[at], walk_unions);
        looks[at].cut = links_.cuts_after(members[at]);
      }
    });
    links_.start(builds_);
    unions_.start(builds_);
    for (std::size_t at = 0; at < members.size(); ++at) {
      const Look& look = looks[at];
      auto walk_links = [&](auto&& visit) { links_of(at, visit); };
      auto walk_unions = [&](auto&& visit) { unions_of(at, visit); };
      file_entries(links_, members[at], look.links, look.cut, walk_links);
      file_entries(unions_, members[at], look.unions, look.cut, walk_unions);
    }
  }

  // What a member's entry of one list holds now, as far as a look-up tells:
  // how many items `walk` hands out and what is kept under its key.
  template <typename Content>
  struct EdgeLook {
    std::size_t count = 0;
    typename KeptList<Content>::Found found;
  };

  // The look-up of `member`'s entry in `list`: reads only.
  template <typename Content, typename Walk>
  static EdgeLook<Content> look_up(KeptList<Content>& list, std::string_view member, const Walk& walk) {
    using Item = typename Content::value_type;
    EdgeLook<Content> look;
    walk([&](const Item&) { ++look.count; });
    if (look.count == 0) return look;
    look.found.entry = list.find(member);
    if (look.found.entry == nullptr) return look;
    const Content& held = look.found.entry->content;
    std::size_t at = 0;
    bool same = held.size() == look.count;
    walk([&](const Item& item) { same = same && held[at++] == item; });
    look.found.same = same;
    return look;
  }

  // Files under `member` the entries `walk` hands out, unless it hands out
  // none; the kept entry keeps its stamp when they equal what it holds.
  template <typename Content, typename Walk>
  void file_entries(KeptList<Content>& list, std::string_view member, const EdgeLook<Content>& look, bool cut,
                    const Walk& walk) {
    using Item = typename Content::value_type;
    if (look.count == 0) return;
    list.add(
        member, look.found, cut,
        [&] {
          Content now;
          now.reserve(look.count);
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

  void forget_all() {
    nodes_.clear();
    links_.clear();
    unions_.clear();
    answer_.reset();
    version_.reset();
    log_ = LogPosition{};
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
