/*
 * Puts a running server under load from many HTTP clients and one direct SQLite writer, then reads
 * the acknowledged writes back and counts what is missing. The tree is first written to the
 * profile's database; the run generates it again from the same options to know its identifiers.
 * Each client and the assistant works on its own thread with its own random source, counts and
 * expectations, so the timed part needs no lock between them. These are merged after the threads
 * are joined. Names are edited by one writer per person, which is what makes the last acknowledged
 * value the one to expect.
 */
#include "support/load_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "arborel/storage/database.hpp"
#include "arborel/storage/sqlite.hpp"
#include "support/http_client.hpp"
#include "support/synthetic_tree.hpp"

namespace arborel::test {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
using bench::synthetic_detail::FEMALE_NAMES;
using bench::synthetic_detail::LAST_NAMES;
using bench::synthetic_detail::MALE_NAMES;
using bench::synthetic_detail::PLACES;
using bench::synthetic_detail::Random;

// The values serve as indexes into Tally::latencies, and run_load takes the names from MIX by the
// same index, so the order here and in MIX must agree. A new kind needs a row there and a branch
// in LoadClient::step.
enum class Kind {
  PERSON_PAGE,
  SEARCH,
  SUGGESTIONS,
  WHOLE_GRAPH,
  PERSON_CREATION,
  PERSON_EDIT,
  PARENT_LINK,
  UNION,
  EVENT
};

struct KindShare {
  Kind kind;
  std::string_view name;
  int weight;  // out of the sum of the weights
  bool writes;
};

// Reads dominate, as when a user browses; the whole graph is the heaviest
// answer and comes rarely, as when a view is opened.
constexpr std::array<KindShare, 9> MIX{{
    {Kind::PERSON_PAGE, "person page", 32, false},
    {Kind::SEARCH, "search", 16, false},
    {Kind::SUGGESTIONS, "suggestions", 6, false},
    {Kind::WHOLE_GRAPH, "whole graph", 2, false},
    {Kind::PERSON_CREATION, "person creation", 8, true},
    {Kind::PERSON_EDIT, "person edit", 10, true},
    {Kind::PARENT_LINK, "parent link", 8, true},
    {Kind::UNION, "union", 8, true},
    {Kind::EVENT, "event", 10, true},
}};
constexpr std::size_t KIND_COUNT = MIX.size();
// Limits the texts that are kept, not the counts: a run with a thousand failures still reports a
// thousand, with the first few described.
constexpr std::size_t FAULTS_KEPT = 20;
// A server that answers nothing within this time counts as stuck; a queue
// of a hundred clients behind whole-tree rebuilds may wait a minute.
constexpr auto ANSWER_LIMIT = std::chrono::seconds(300);
// run_load counts the assistant's persons by searching for this name, so no other person of the
// profile may match it.
constexpr std::string_view ASSISTANT_LAST_NAME = "Assistant";
// Now and then the assistant enters a family at once, keeping the database's
// write lock for a while: well within the server's wait for a lock.
constexpr int BATCH_EVERY = 40;  // transactions of the assistant, the first one early
// print_load_report spells out 25 persons, 1 s and 40 in its text, so that text has to follow a
// change to these three constants.
constexpr int BATCH_PERSONS = 25;
constexpr std::chrono::milliseconds BATCH_HOLD{1000};

std::size_t index_of(Kind kind) { return static_cast<std::size_t>(kind); }

// What the end of the run must read back for one person.
struct Expected {
  std::optional<std::array<std::string, 3>> names_and_source;  // the last acknowledged creation or edit
  std::map<std::string, std::string> events;                   // identifier -> title
  std::set<std::string> parents;
  std::set<std::string> unions;
  bool by_assistant = false;
  bool deleted = false;  // by the assistant: the person must be gone
};
using Expectations = std::map<std::string, Expected>;

// Joins what several writers expect of the same person. That happens often, since clients may add
// events to any person of the tree: their identifiers are united, while names come from the one
// writer who edits them.
void merge_into(Expectations& target, Expectations&& source) {
  for (auto& [identifier, expected] : source) {
    auto& merged = target[identifier];
    // Only one writer edits a given person, so at most one side has names.
    if (expected.names_and_source) merged.names_and_source = std::move(expected.names_and_source);
    // Moves the entries over instead of copying them; on an equal identifier the target's entry
    // stays.
    merged.events.merge(expected.events);
    merged.parents.merge(expected.parents);
    merged.unions.merge(expected.unions);
    merged.by_assistant = merged.by_assistant || expected.by_assistant;
    merged.deleted = merged.deleted || expected.deleted;
  }
}

// What one thread saw; merged after the run.
struct Tally {
  // 32 bits hold about 71 minutes in microseconds, far more than the 300 seconds of ANSWER_LIMIT.
  std::array<std::vector<std::uint32_t>, KIND_COUNT> latencies;  // microseconds
  std::map<int, std::size_t> statuses;
  std::size_t server_errors = 0;
  std::size_t unexpected_answers = 0;
  std::size_t transport_errors = 0;
  std::size_t writes = 0;
  std::vector<std::string> faults;
  Expectations expected;

  void fault(std::string text) {
    if (faults.size() < FAULTS_KEPT) faults.push_back(std::move(text));
  }
};

// Filled before the threads start and only read afterwards, so they use it without a lock. Clients
// and assistant keep references to it, so it must outlive them.
struct Shared {
  LoadTarget target;
  LoadOptions options;
  std::string prefix;                     // "/api/profiles/<identifier>"
  std::vector<std::string> tree_persons;  // identifiers of the generated tree
};

Headers request_headers(const LoadTarget& target, bool with_body) {
  // What a browser sends: it takes compressed answers.
  Headers headers{{"accept-encoding", "gzip"}};
  // The port is part of the cookie's name: on port 8080 it begins with "arborel-access-8080=".
  if (target.access_token) {
    headers.emplace_back("cookie", "arborel-access-" + std::to_string(target.port) + "=" + *target.access_token);
  }
  if (with_body) headers.emplace_back("content-type", "application/json");
  return headers;
}

// Percent-encodes everything outside the unreserved characters, so a space becomes "%20" and an
// "&" in a name cannot start a new parameter.
std::string query_text(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

// A value that is not a string, such as null, reads as "", so in the read-back it shows up as a
// difference instead of an exception.
std::string text_of(const json::value& value) {
  return value.is_string() ? std::string(value.as_string()) : std::string();
}

// The first bytes of `text`, up to `bytes`, cut between two characters.
std::string first_letters(const std::string& text, std::size_t bytes) {
  // In UTF-8 the later bytes of a character have the form 10xxxxxx, so the loop steps back until
  // the cut stands before a first byte. For "Orléans" and 4 bytes the cut falls inside "é", moves
  // from 4 to 3 and gives "Orl".
  std::size_t cut = std::min(bytes, text.size());
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

json::object year_date(int year) { return json::object{{"year", year}}; }

// One simulated user, who sends a request, waits for the answer and goes on without a pause. It
// edits the names only of persons in its share and of those it created; events and unions may
// touch others, because they add records and overwrite none.
class LoadClient {
 public:
  // Each client gets a seed of its own: with seed 1, client 3 starts from 1000006. The HTTP
  // connection is opened here too, before the run is timed.
  LoadClient(const Shared& shared, std::size_t number)
      : shared_(shared), number_(number), random_(shared.options.seed * 1000003 + number), http_(shared.target.port) {
    http_.set_read_timeout(ANSWER_LIMIT);
    // Deals the tree out like cards: of 3 clients, number 1 takes persons 1, 4, 7 and so on. No
    // person falls into two shares; with more clients than persons some shares stay empty.
    for (std::size_t index = number; index < shared.tree_persons.size(); index += shared.options.clients) {
      share_.push_back(shared.tree_persons[index]);
    }
  }

  void run(Clock::time_point end) {
    std::array<int, KIND_COUNT> weights{};
    int total_weight = 0;
    for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
      // The weights of MIX add up to 100, so each reads as a percentage. Without writes the four
      // reads that remain add up to 56, and the whole graph rises from 2 to about 3.6 percent of
      // the requests.
      weights[kind] = MIX[kind].writes && !shared_.options.writes ? 0 : MIX[kind].weight;
      total_weight += weights[kind];
    }
    // The time is checked between requests only, so the last one may finish after the end.
    while (Clock::now() < end) {
      // Walks along the weights until the draw falls inside one: 50 less 32 is 18, less 16 is 2,
      // which is below 6 and picks the suggestions. A weight of 0 is passed over, and since the
      // draw is below the total the walk stays inside the table.
      int draw = random_.below(total_weight);
      std::size_t chosen = 0;
      while (draw >= weights[chosen]) draw -= weights[chosen++];
      step(MIX[chosen].kind);
    }
  }

  // Written by this client's thread alone; run_load reads it once that thread is joined.
  Tally tally;

 private:
  // The parents are remembered so that add_parent keeps to two per child and does not link the
  // same one twice.
  struct Owned {
    std::string identifier;
    std::set<std::string> parents;
  };

  void step(Kind kind) {
    switch (kind) {
      case Kind::PERSON_PAGE:
        send(kind, "GET", "/persons/" + any_person(), {}, 200);
        break;
      case Kind::SEARCH: {
        std::string words = random_.pick(LAST_NAMES);
        if (random_.chance(50)) words = random_.pick(MALE_NAMES) + " " + words;
        send(kind, "GET", "/persons?limit=50&query=" + query_text(words), {}, 200);
        break;
      }
      case Kind::SUGGESTIONS: {
        static constexpr std::array<std::string_view, 3> FIELDS{"places", "first-names", "last-names"};
        // Three bytes at most, like the first letters typed into a field; the same place text is
        // used for all three kinds of suggestion.
        std::string typed = first_letters(random_.pick(PLACES), 3);
        send(kind, "GET", "/suggestions/" + random_.pick(FIELDS) + "?query=" + query_text(typed), {}, 200);
        break;
      }
      case Kind::WHOLE_GRAPH:
        send(kind, "GET", "/graph", {}, 200);
        break;
      case Kind::PERSON_CREATION:
        create_person();
        break;
      case Kind::PERSON_EDIT:
        edit_person();
        break;
      case Kind::PARENT_LINK:
        add_parent();
        break;
      case Kind::UNION:
        add_union();
        break;
      case Kind::EVENT:
        add_event();
        break;
    }
  }

  // A person of the tree or one of this client's own.
  const std::string& any_person() {
    // One time in five picks a person of its own. The reference may point into owned_, which
    // grows, so it must not be kept beyond the next creation.
    if (!owned_.empty() && random_.chance(20)) return owned_[random_.below(static_cast<int>(owned_.size()))].identifier;
    return shared_.tree_persons[random_.below(static_cast<int>(shared_.tree_persons.size()))];
  }

  const std::string& tree_person() {
    return shared_.tree_persons[random_.below(static_cast<int>(shared_.tree_persons.size()))];
  }

  // Makes a text that no other write of the run repeats: the seventh label of client 4 may be
  // "charge 4-7". An edit that was lost therefore cannot go unnoticed behind an equal older value.
  std::string label(std::string_view what) {
    return std::string(what) + " " + std::to_string(number_) + "-" + std::to_string(++writes_);
  }

  // Hands back through its parameter the three values it put in the body, so that the caller can
  // record just those once the server has accepted them.
  json::object person_body(std::array<std::string, 3>& names_and_source) {
    names_and_source = {random_.pick(FEMALE_NAMES), random_.pick(LAST_NAMES), label("charge")};
    return json::object{
        {"first_name", names_and_source[0]},
        {"last_name", names_and_source[1]},
        {"gender", "female"},
        {"birth", json::object{{"date", year_date(1900 + random_.below(100))}, {"place", random_.pick(PLACES)}}},
        {"professions", json::array{"Couturière"}},
        {"source", names_and_source[2]}};
  }

  void create_person() {
    std::array<std::string, 3> names;
    auto body = person_body(names);
    auto answer = send(Kind::PERSON_CREATION, "POST", "/persons", json::serialize(body), 201);
    // Without a 201 nothing is recorded: the read-back asks only for what the server acknowledged.
    if (!answer) return;
    auto identifier = text_of(answer->json().at("person").at("identifier"));
    owned_.push_back({identifier, {}});
    tally.expected[identifier].names_and_source = std::move(names);
  }

  void edit_person() {
    // A client with an empty share and no person yet has nothing it may edit, so it creates
    // someone first.
    if (share_.empty() && owned_.empty()) return create_person();
    bool own = !owned_.empty() && (share_.empty() || random_.chance(30));
    const std::string identifier = own ? owned_[random_.below(static_cast<int>(owned_.size()))].identifier
                                       : share_[random_.below(static_cast<int>(share_.size()))];
    std::array<std::string, 3> names;
    auto body = person_body(names);
    if (send(Kind::PERSON_EDIT, "PUT", "/persons/" + identifier, json::serialize(body), 200)) {
      // Replaces the earlier expectation. As this client sends one request at a time, the last
      // acknowledged edit is also the last one stored.
      tally.expected[identifier].names_and_source = std::move(names);
    }
  }

  void add_parent() {
    // These pointers into owned_ hold because nothing is added to it before the last use; the path
    // that creates a person returns at once.
    std::vector<Owned*> open;
    for (auto& owned : owned_) {
      if (owned.parents.size() < 2) open.push_back(&owned);
    }
    if (open.empty()) return create_person();
    Owned& child = *open[random_.below(static_cast<int>(open.size()))];
    // Parents come from the tree and children from this client's own persons, who never serve as
    // parents here, so the links cannot form a cycle.
    std::string parent = tree_person();
    // A parent already linked ends the step without a request, so such a step appears in no
    // figure.
    if (child.parents.contains(parent)) return;
    json::object body{{"parent_identifier", parent}, {"kind", "biological"}};
    if (send(Kind::PARENT_LINK, "POST", "/persons/" + child.identifier + "/parents", json::serialize(body), 201)) {
      child.parents.insert(parent);
      tally.expected[child.identifier].parents.insert(parent);
    }
  }

  void add_union() {
    if (owned_.empty()) return create_person();
    const std::string& partner = owned_[random_.below(static_cast<int>(owned_.size()))].identifier;
    json::object body{{"first_partner_identifier", partner},
                      {"second_partner_identifier", tree_person()},
                      {"kind", "marriage"},
                      {"start", json::object{{"date", year_date(1920 + random_.below(80))}}}};
    auto answer = send(Kind::UNION, "POST", "/unions", json::serialize(body), 201);
    // The union is recorded for the client's own partner only; the page of the partner from the
    // tree is not checked for it.
    if (answer) tally.expected[partner].unions.insert(text_of(answer->json().at("identifier")));
  }

  void add_event() {
    // May be a person whom another client edits: an added event leaves the names alone, and
    // merge_into unites the events expected by both.
    const std::string person = any_person();
    std::string title = label("Séjour");
    json::object body{{"kind", "residence"},
                      {"title", title},
                      {"date", year_date(1900 + random_.below(120))},
                      {"place", random_.pick(PLACES)}};
    auto answer = send(Kind::EVENT, "POST", "/persons/" + person + "/events", json::serialize(body), 201);
    if (answer) tally.expected[person].events.emplace(text_of(answer->json().at("identifier")), std::move(title));
  }

  // One timed request; the answer when it has the expected status.
  std::optional<HttpAnswer> send(Kind kind, std::string_view method, const std::string& path, const std::string& body,
                                 int expected) {
    // The time runs until the whole answer has been read; unpacking and parsing the JSON come
    // later and are not counted.
    auto started = Clock::now();
    HttpAnswer answer;
    try {
      answer = http_.request(method, shared_.prefix + path, request_headers(shared_.target, !body.empty()), body);
    } catch (const std::exception& error) {
      ++tally.transport_errors;
      tally.fault(std::string(method) + " " + path + ": no answer (" + error.what() + ")");
      // The answer may still arrive on the old connection, where it would be taken for the answer
      // to the next request, hence the new connection. If that fails as well, the next request
      // fails in turn and is counted then.
      try {
        http_.reconnect();
      } catch (const std::exception&) {
      }
      return std::nullopt;
    }
    auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    // Answers with an unexpected status are timed too; only requests without an answer leave no
    // latency.
    tally.latencies[index_of(kind)].push_back(static_cast<std::uint32_t>(spent));
    ++tally.statuses[answer.status];
    if (answer.status != expected) {
      // An answer of 500 or above raises this count as well as server_errors, so the two must not
      // be added up.
      ++tally.unexpected_answers;
      if (answer.status >= 500) ++tally.server_errors;
      tally.fault(std::string(method) + " " + path + ": " + std::to_string(answer.status) + " " +
                  answer.text().substr(0, 300));
      return std::nullopt;
    }
    if (method != "GET") ++tally.writes;
    return answer;
  }

  const Shared& shared_;
  std::size_t number_;
  Random random_;
  HttpClient http_;
  std::vector<std::string> share_;  // the tree persons that this client alone edits
  std::vector<Owned> owned_;        // persons this client created
  // Counts the labels handed out, whether or not their writes succeeded; the acknowledged ones are
  // in tally.writes.
  std::size_t writes_ = 0;
};

// The outside assistant: small transactions of its own connection. Most add
// a person with an event and, one time in two, a parent from the tree; some
// change or delete one of its own persons, the only ones it may touch.
class Assistant {
 public:
  // Opens the database file directly, beside the server, with a seed apart from those of the
  // clients.
  Assistant(const Shared& shared, const std::filesystem::path& database)
      : shared_(shared), random_(shared.options.seed * 7919 + 17), connection_(database) {
    // A statement that meets the server's lock waits up to 5 seconds before it fails.
    connection_.set_busy_timeout(5000);
    // SQLite leaves foreign keys unenforced on a new connection by default; without this, remove
    // would leave the events and links of a deleted person behind.
    connection_.execute_script("PRAGMA foreign_keys = ON");
  }

  void run(Clock::time_point end) {
    while (Clock::now() < end) {
      // Of 100 values, 15 change a person, 10 delete one and 75 add one. While none of its persons
      // is stored, each draw adds.
      int draw = random_.below(100);
      // With 40 and 40 / 4 the family comes at actions 10, 50, 90 and so on, so even a short run
      // is likely to meet one.
      if (++actions_ % BATCH_EVERY == BATCH_EVERY / 4 && shared_.options.assistant_batches) {
        // The server's writes meanwhile wait for the lock (within their
        // busy timeout) instead of failing.
        add(BATCH_PERSONS, BATCH_HOLD);
      } else if (draw < 15 && !alive_.empty()) {
        change();
      } else if (draw < 25 && !alive_.empty()) {
        remove();
      } else {
        add();
      }
      std::this_thread::sleep_for(shared_.options.assistant_pause);
    }
  }

  // Persons of the assistant still stored.
  std::size_t alive() const { return alive_.size(); }

  // Counts transactions, not persons: a family of 25 adds one.
  std::size_t committed = 0;
  std::size_t failures = 0;
  std::vector<std::string> faults;
  Expectations expected;

 private:
  // Adds `count` persons in one transaction that keeps the database's write
  // lock for at least `hold`, as an assistant entering a family at once.
  void add(int count = 1, std::chrono::milliseconds hold = {}) {
    // Everything is drawn before the transaction begins, so the lock is not held while the entries
    // are made up, and the same values can be recorded after the commit.
    struct Added {
      std::string person = "";
      std::string event = "";
      std::string first_name = "";
      std::string source = "";
      std::string title = "";
      std::optional<std::string> parent = std::nullopt;
    };
    std::vector<Added> added;
    for (int index = 0; index < count; ++index) {
      // After 12 commits the third person of a family gets "13.2". A refused transaction leaves
      // its number to the next one, which does no harm as nothing of it was stored.
      std::string number = std::to_string(committed + 1) + "." + std::to_string(index);
      Added entry{random_.identifier(), random_.identifier(), random_.pick(FEMALE_NAMES), "assistant " + number,
                  "Recensement " + number};
      if (random_.chance(50)) {
        entry.parent = shared_.tree_persons[random_.below(static_cast<int>(shared_.tree_persons.size()))];
      }
      added.push_back(std::move(entry));
    }
    bool done = commit([&] {
      for (const auto& entry : added) {
        connection_.execute(
            "INSERT INTO persons (identifier, first_name, last_name, gender, vital_status, birth_year, birth_place, "
            "source, provenance) VALUES (?, ?, ?, 'female', 'unknown', ?, ?, ?, 'ai')",
            {entry.person, entry.first_name, std::string(ASSISTANT_LAST_NAME),
             storage::sql_value(1850 + random_.below(150)), random_.pick(PLACES), entry.source});
        connection_.execute(
            "INSERT INTO events (identifier, person_identifier, kind, title, date_year, provenance) "
            "VALUES (?, ?, 'census', ?, ?, 'ai')",
            {entry.event, entry.person, entry.title, storage::sql_value(1900 + random_.below(100))});
        if (entry.parent) {
          connection_.execute(
              "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) "
              "VALUES (?, ?, 'biological', 'ai')",
              {*entry.parent, entry.person});
        }
      }
      // Sleeps after the inserts but before the commit, while the write lock is held. For a single
      // person the time is zero and this returns at once.
      std::this_thread::sleep_for(hold);
    });
    if (!done) return;
    // The expectations and alive_ are filled only after the commit, so a refused transaction
    // leaves no trace in either.
    for (auto& entry : added) {
      auto& expectation = expected[entry.person];
      expectation.by_assistant = true;
      expectation.names_and_source =
          std::array<std::string, 3>{entry.first_name, std::string(ASSISTANT_LAST_NAME), entry.source};
      expectation.events.emplace(entry.event, entry.title);
      if (entry.parent) expectation.parents.insert(*entry.parent);
      alive_.push_back(entry.person);
    }
  }

  void change() {
    const std::string person = alive_[random_.below(static_cast<int>(alive_.size()))];
    std::string first_name = random_.pick(FEMALE_NAMES);
    std::string source = "assistant, revu " + std::to_string(committed + 1);
    bool done = commit([&] {
      connection_.execute(
          "UPDATE persons SET first_name = ?, source = ?, updated_at = CURRENT_TIMESTAMP "
          "WHERE identifier = ? AND provenance = 'ai'",
          {first_name, source, person});
    });
    if (!done) return;
    // The names are present for each person in alive_, because add records them together with the
    // identifier.
    auto& names = *expected[person].names_and_source;
    names[0] = first_name;
    names[2] = source;
  }

  void remove() {
    std::size_t index = static_cast<std::size_t>(random_.below(static_cast<int>(alive_.size())));
    const std::string person = alive_[index];
    // Its events and links go with it (foreign keys cascade).
    bool done = commit(
        [&] { connection_.execute("DELETE FROM persons WHERE identifier = ? AND provenance = 'ai'", {person}); });
    if (!done) return;
    // A fresh entry takes the place of the old one, so the names, events and parents of the
    // deleted person are no longer looked for; read_back wants a 404 instead.
    Expected gone;
    gone.by_assistant = true;
    gone.deleted = true;
    expected[person] = std::move(gone);
    alive_.erase(alive_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Runs `write` in one transaction; false when the database refused it.
  bool commit(const std::function<void()>& write) {
    try {
      // A plain BEGIN takes no write lock yet: the first INSERT, UPDATE or DELETE takes it, and it
      // is kept until the commit.
      connection_.execute_script("BEGIN");
      write();
      connection_.commit();
    } catch (const storage::SqliteError& error) {
      // The rollback may fail in its turn, for instance when no transaction was opened; the first
      // error is the one that gets reported.
      try {
        connection_.rollback();
      } catch (const storage::SqliteError&) {
      }
      ++failures;
      if (faults.size() < FAULTS_KEPT) faults.push_back(std::string("assistant commit refused: ") + error.what());
      return false;
    }
    ++committed;
    return true;
  }

  const Shared& shared_;
  Random random_;
  storage::Connection connection_;
  std::vector<std::string> alive_;
  int actions_ = 0;
};

// The acknowledged writes of one person missing from its page: each missing
// or different item counts once.
std::size_t lost_on_page(const json::value& page, const Expected& expected, std::vector<std::string>& faults,
                         const std::string& identifier) {
  // Looks in one direction only. What the page shows beyond the expected items is not counted,
  // since the generated tree and other clients may have put it there.
  std::size_t lost = 0;
  auto note = [&](const std::string& what) {
    ++lost;
    if (faults.size() < FAULTS_KEPT) faults.push_back("lost write on " + identifier + ": " + what);
  };
  const auto& person = page.at("person");
  if (expected.names_and_source) {
    const auto& [first_name, last_name, source] = *expected.names_and_source;
    // The three values were sent in one request, so they count as one lost write however many of
    // them differ.
    if (text_of(person.at("first_name")) != first_name || text_of(person.at("last_name")) != last_name ||
        text_of(person.at("source")) != source) {
      note("names or source differ (expected " + source + ")");
    }
  }
  // The assistant's rows are stored with 'ai', and the server has to show them so, also after a
  // change.
  if (expected.by_assistant && text_of(person.at("provenance")) != "ai") note("provenance is not ai");
  std::map<std::string, std::string> events;
  for (const auto& event : page.at("events").as_array()) {
    events[text_of(event.at("identifier"))] = text_of(event.at("title"));
  }
  for (const auto& [event, title] : expected.events) {
    auto found = events.find(event);
    if (found == events.end() || found->second != title) note("event " + event);
  }
  std::set<std::string> parents;
  for (const auto& entry : page.at("parents").as_array()) parents.insert(text_of(entry.at("person").at("identifier")));
  for (const auto& parent : expected.parents) {
    if (!parents.contains(parent)) note("parent " + parent);
  }
  std::set<std::string> unions;
  for (const auto& entry : page.at("unions").as_array()) unions.insert(text_of(entry.at("union").at("identifier")));
  for (const auto& union_ : expected.unions) {
    if (!unions.contains(union_)) note("union " + union_);
  }
  return lost;
}

// The loss to count when a person cannot be read at all. A person of the assistant with names, one
// event and one parent counts 3; a deleted one counts 1.
std::size_t expected_items(const Expected& expected) {
  return (expected.names_and_source || expected.deleted ? 1 : 0) + expected.events.size() + expected.parents.size() +
         expected.unions.size();
}

// Reads every expected person back on `threads` connections; adds to the
// report's lost writes and faults.
void read_back(const Shared& shared, const Expectations& expectations, LoadReport& report) {
  // Pointers into the map are enough, as nothing changes it while the readers run. The vector
  // gives each entry a number to be handed out by.
  std::vector<const Expectations::value_type*> entries;
  for (const auto& entry : expectations) entries.push_back(&entry);
  const std::size_t threads = std::min<std::size_t>(8, std::max<std::size_t>(1, entries.size()));
  // Hands each index to exactly one reader, so a slow page holds up one thread while the others go
  // on with the rest.
  std::atomic<std::size_t> next{0};
  std::mutex merge;
  std::vector<std::thread> readers;
  for (std::size_t thread = 0; thread < threads; ++thread) {
    readers.emplace_back([&] {
      HttpClient http(shared.target.port);
      http.set_read_timeout(ANSWER_LIMIT);
      std::size_t lost = 0;
      std::size_t read = 0;
      std::vector<std::string> faults;
      for (std::size_t index = next++; index < entries.size(); index = next++) {
        const auto& [identifier, expected] = *entries[index];
        try {
          auto answer =
              http.request("GET", shared.prefix + "/persons/" + identifier, request_headers(shared.target, false));
          // Counts each page that was answered, a 404 included; a request that threw is left out.
          ++read;
          if (expected.deleted) {
            if (answer.status != 404) {
              ++lost;
              if (faults.size() < FAULTS_KEPT) {
                faults.push_back("deleted person " + identifier + " answers " + std::to_string(answer.status));
              }
            }
            continue;
          }
          if (answer.status != 200) {
            lost += expected_items(expected);
            if (faults.size() < FAULTS_KEPT) {
              faults.push_back("lost person " + identifier + ": " + std::to_string(answer.status));
            }
            continue;
          }
          lost += lost_on_page(answer.json(), expected, faults, identifier);
        } catch (const std::exception& error) {
          lost += expected_items(expected);
          faults.push_back("read back of " + identifier + " failed: " + error.what());
          http.reconnect();
        }
      }
      // Each reader gathers its own counts and takes the lock once at the end, not for each
      // person.
      std::lock_guard guard(merge);
      report.lost_writes += lost;
      report.persons_read_back += read;
      for (auto& fault : faults) {
        if (report.faults.size() < FAULTS_KEPT) report.faults.push_back(std::move(fault));
      }
    });
  }
  for (auto& reader : readers) reader.join();
}

// Takes the latencies by value because it sorts them. Without any it returns a count of 0, and
// print_load_report leaves out the line of such a kind.
LatencyFigures figures(std::string kind, std::vector<std::uint32_t> latencies) {
  LatencyFigures result;
  result.kind = std::move(kind);
  result.count = latencies.size();
  if (latencies.empty()) return result;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double fraction) {
    // Takes the value at the nearest rank, without interpolation: of 10 latencies, p50 is the 5th,
    // p90 the 9th and p99 the 10th. The clamp keeps the rank between 1 and the count, and dividing
    // by 1000 turns microseconds into milliseconds.
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(latencies.size())));
    return latencies[std::clamp<std::size_t>(rank, 1, latencies.size()) - 1] / 1000.0;
  };
  result.p50 = at(0.50);
  result.p90 = at(0.90);
  result.p99 = at(0.99);
  result.max = latencies.back() / 1000.0;
  return result;
}

// The first number in the file is the average over one minute. Where the file cannot be opened the
// result stays 0.
double one_minute_load_average() {
  std::ifstream file("/proc/loadavg");
  double value = 0;
  file >> value;
  return value;
}

std::vector<std::string> tree_identifiers(const LoadOptions& options) {
  // Must be given the same number of persons and the same seed as seed_load_profile, or the
  // clients would ask for persons that are not stored.
  auto tree = bench::generate_synthetic_tree({.persons = options.persons, .seed = options.seed});
  std::vector<std::string> identifiers;
  identifiers.reserve(tree.persons.size());
  for (const auto& person : tree.persons) identifiers.push_back(person.identifier());
  return identifiers;
}

std::filesystem::path database_of(const LoadTarget& target, const std::string& profile) {
  return target.data_directory / "profiles" / profile / "arborel.sqlite3";
}

// Opens the profile as a user opens it before working in it: its first
// page and one person's page, outside the figures (a cold opening reads
// every record of the tree once). Returns the seconds it took.
double open_profile(const Shared& shared) {
  // Uses a connection of its own and throws on anything but a 200, so that a wrong profile or
  // token stops the run before the load begins. The tree must hold at least one person.
  const auto opening = Clock::now();
  HttpClient http(shared.target.port);
  for (const std::string& path :
       {shared.prefix + "/persons?limit=50", shared.prefix + "/persons/" + shared.tree_persons.front()}) {
    auto answer = http.request("GET", path, request_headers(shared.target, false));
    if (answer.status != 200) throw std::runtime_error("opening the profile: " + std::to_string(answer.status));
  }
  return std::chrono::duration<double>(Clock::now() - opening).count();
}

}  // namespace

// Writes the tree straight into the database file of the first profile that the server lists,
// without sending the persons through the server. Returns that profile's identifier, which
// run_load needs.
std::string seed_load_profile(const LoadTarget& target, const LoadOptions& options) {
  HttpClient http(target.port);
  auto answer = http.request("GET", "/api/profiles", request_headers(target, false));
  if (answer.status != 200) throw std::runtime_error("profile list: " + std::to_string(answer.status));
  std::string profile = text_of(answer.json().at(0).at("identifier"));
  auto connection = storage::open_database(database_of(target, profile));
  bench::write_synthetic_tree(connection,
                              bench::generate_synthetic_tree({.persons = options.persons, .seed = options.seed}));
  return profile;
}

LoadReport run_load(const LoadTarget& target, const std::string& profile, const LoadOptions& options) {
  // Declared first and so destroyed last, after the clients and the assistant that refer to it.
  Shared shared{target, options, "/api/profiles/" + profile, tree_identifiers(options)};
  LoadReport report;
  report.options = options;

  std::vector<std::unique_ptr<LoadClient>> clients;
  for (std::size_t number = 0; number < options.clients; ++number) {
    // All connections are open before the clock starts, so connecting does not count in the first
    // latencies.
    clients.push_back(std::make_unique<LoadClient>(shared, number));
  }
  Assistant assistant(shared, database_of(target, profile));

  report.opening_seconds = open_profile(shared);

  auto started = Clock::now();
  auto end = started + options.duration;
  std::vector<std::thread> threads;
  threads.reserve(clients.size() + 1);
  // The threads refer to elements of clients, which is complete by now and does not grow again.
  for (auto& client : clients) threads.emplace_back([&client, end] { client->run(end); });
  // Without writes the assistant exists but does not run: its counts stay 0, and the search at the
  // end must find none of its persons.
  if (options.writes) threads.emplace_back([&assistant, end] { assistant.run(end); });
  while (Clock::now() < end) {
    report.highest_load_average = std::max(report.highest_load_average, one_minute_load_average());
    // The shorter of one second and the time left, so that the last sleep does not reach past the
    // end.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(1), end - Clock::now()));
  }
  // From here on no thread writes to a tally or to the assistant, which is why they can be read
  // below without a lock.
  for (auto& thread : threads) thread.join();
  // Measured after the joins, so it includes the last requests that ran past the end, and the
  // requests per second refer to the time really spent.
  report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  report.highest_load_average = std::max(report.highest_load_average, one_minute_load_average());

  Expectations expectations;
  std::vector<std::uint32_t> everything;
  for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
    std::vector<std::uint32_t> latencies;
    for (auto& client : clients) {
      auto& own = client->tally.latencies[kind];
      latencies.insert(latencies.end(), own.begin(), own.end());
    }
    // The overall percentiles need all single values; they cannot be worked out from the
    // percentiles of the kinds.
    everything.insert(everything.end(), latencies.begin(), latencies.end());
    report.kinds.push_back(figures(std::string(MIX[kind].name), std::move(latencies)));
  }
  report.overall = figures("all", std::move(everything));
  for (auto& client : clients) {
    auto& tally = client->tally;
    for (const auto& [status, count] : tally.statuses) report.statuses[status] += count;
    report.server_errors += tally.server_errors;
    report.unexpected_answers += tally.unexpected_answers;
    report.transport_errors += tally.transport_errors;
    report.acknowledged_writes += tally.writes;
    for (auto& fault : tally.faults) {
      if (report.faults.size() < FAULTS_KEPT) report.faults.push_back(std::move(fault));
    }
    merge_into(expectations, std::move(tally.expected));
  }
  report.assistant_commits = assistant.committed;
  report.assistant_failures = assistant.failures;
  for (auto& fault : assistant.faults) {
    if (report.faults.size() < FAULTS_KEPT) report.faults.push_back(std::move(fault));
  }
  merge_into(expectations, std::move(assistant.expected));

  std::error_code absent;
  auto journal = database_of(target, profile);
  journal += "-wal";
  // Taken before the read-back, so it shows the journal as the load left it. For an absent file
  // file_size returns the largest value of its type, hence the reset to 0.
  report.journal_bytes = std::filesystem::file_size(journal, absent);
  if (absent) report.journal_bytes = 0;
  read_back(shared, expectations, report);
  // The assistant's persons must also be found by name: the search is
  // served from memory, which another connection's commits must refresh.
  HttpClient http(target.port);
  auto found = http.request("GET", shared.prefix + "/persons?limit=1&query=" + std::string(ASSISTANT_LAST_NAME),
                            request_headers(target, false));
  // Only the total is needed, not the list. An answer other than 200 counts as 0 found, so each
  // person of the assistant still stored then counts as lost.
  std::size_t total =
      found.status == 200 ? static_cast<std::size_t>(found.json().at("total").to_number<std::int64_t>()) : 0;
  if (total != assistant.alive()) {
    // A difference in either direction counts: 37 found for 40 stored adds 3, and so do 43. Too
    // many can mean that deleted persons are still found.
    report.lost_writes += total > assistant.alive() ? total - assistant.alive() : assistant.alive() - total;
    report.faults.push_back("search finds " + std::to_string(total) + " persons of the assistant, not " +
                            std::to_string(assistant.alive()));
  }
  return report;
}

// The fixed notation set in the first line stays on the stream, so the later figures only set
// their precision; it is still set when the function returns.
void print_load_report(std::ostream& out, const LoadReport& report) {
  const auto& options = report.options;
  out << "Load: " << options.clients << (options.writes ? " clients and the assistant" : " clients, reads only")
      << " for " << std::fixed << std::setprecision(1) << report.seconds << " s on " << options.persons
      << " persons (seed " << options.seed << "), " << std::thread::hardware_concurrency() << " cores\n";
  out << "profile opened first (its first page and a person's page, outside the figures) in " << std::setprecision(2)
      << report.opening_seconds << " s\n";
  out << std::left << std::setw(17) << "kind" << std::right << std::setw(9) << "count" << std::setw(9) << "req/s"
      << std::setw(10) << "p50 ms" << std::setw(10) << "p90 ms" << std::setw(10) << "p99 ms" << std::setw(10)
      << "max ms"
      << "\n";
  // The rate divides by the length of the whole run, not by the time spent on this kind, so the
  // rates of the kinds add up to the overall one.
  auto line = [&](const LatencyFigures& figures) {
    out << std::left << std::setw(17) << figures.kind << std::right << std::setw(9) << figures.count << std::setw(9)
        << std::setprecision(1) << (report.seconds > 0 ? static_cast<double>(figures.count) / report.seconds : 0)
        << std::setprecision(2) << std::setw(10) << figures.p50 << std::setw(10) << figures.p90 << std::setw(10)
        << figures.p99 << std::setw(10) << figures.max << "\n";
  };
  for (const auto& figures : report.kinds) {
    // Kinds without a request are left out, such as the writes in a run with reads only; the
    // overall line is printed in any case.
    if (figures.count > 0) line(figures);
  }
  line(report.overall);
  out << "answers:";
  for (const auto& [status, count] : report.statuses) out << " " << status << " x " << count << ";";
  out << "\n5xx: " << report.server_errors << ", unexpected answers: " << report.unexpected_answers
      << ", requests without answer: " << report.transport_errors << "\n";
  out << "writes acknowledged: " << report.acknowledged_writes << " by the clients, " << report.assistant_commits
      << " commits of the assistant (" << report.assistant_failures << " refused; " << options.assistant_pause.count()
      << " ms between two"
      << (options.assistant_batches ? "; a family of 25 in one transaction held 1 s, every 40" : "; one person each")
      << ")\n";
  out << "persons read back: " << report.persons_read_back << ", lost writes: " << report.lost_writes << "\n";
  out << "highest one-minute load average: " << std::setprecision(2) << report.highest_load_average
      << "; write-ahead journal at the end: " << std::setprecision(1)
      << static_cast<double>(report.journal_bytes) / 1048576.0 << " MiB\n";
  for (const auto& fault : report.faults) out << "fault: " << fault << "\n";
  out << (report.clean() ? "clean" : "FAULTY") << "\n";
}

}  // namespace arborel::test
