// A bounded mixed load on a served application, shared by the load test and
// the load program (bench/load.sh): a generated tree is written into the
// first profile of a fresh data directory, then `clients` threads, each with
// its own keep-alive connection, send person pages, searches, typing
// suggestions, the whole graph, person creations and edits, parent links,
// unions and events for `duration`, while an assistant thread commits persons
// and events straight into the profile's database through its own SQLite
// connection (without the application's SQL functions), as the outside
// assistant does. Every acknowledged write, the assistant's included, is read
// back through the API at the end.
//
// The mix is made so that every request is valid: a client edits only the
// persons of its own share (so the last edit it saw acknowledged is the
// stored one), and attaches parents only to persons it created, at most two
// and never twice the same (so no link can close a cycle, be repeated or be
// a third biological parent). Any answer other than the expected 200 or 201
// is a fault.
//
//   auto profile = test::seed_load_profile(target, options);
//   auto report = test::run_load(target, profile, options);
//   test::print_load_report(std::cout, report);
//   return report.clean() ? 0 : 1;
//
// Not thread-safe: one run at a time per target.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace arborel::test {

// A server already listening on 127.0.0.1, and its data directory.
struct LoadTarget {
  unsigned short port = 0;
  std::filesystem::path data_directory;
  std::optional<std::string> access_token;  // sent as the access cookie when set
};

struct LoadOptions {
  std::size_t persons = 10000;  // size of the generated tree
  std::size_t clients = 100;
  std::chrono::milliseconds duration{std::chrono::seconds(60)};
  std::uint64_t seed = 1;
  // Rest of the assistant between two of its commits.
  std::chrono::milliseconds assistant_pause{std::chrono::milliseconds(50)};
  // False: the assistant keeps to transactions of one person, never holding
  // the database's write lock for a second while it enters a family.
  bool assistant_batches = true;
  // False: reads only, and no assistant; a measure of the tree at rest.
  bool writes = true;
};

// Latency figures of one kind of request, in milliseconds.
struct LatencyFigures {
  std::string kind;
  std::size_t count = 0;
  double p50 = 0;
  double p90 = 0;
  double p99 = 0;
  double max = 0;
};

struct LoadReport {
  LoadOptions options;
  double opening_seconds = 0;  // the profile's first page and a person's page, before the mixed phase
  double seconds = 0;          // measured length of the mixed phase
  std::vector<LatencyFigures> kinds;
  LatencyFigures overall;
  std::map<int, std::size_t> statuses;  // answers of the mixed phase by status
  std::size_t server_errors = 0;        // 5xx answers
  std::size_t unexpected_answers = 0;   // any answer but the expected 200/201, 5xx included
  std::size_t transport_errors = 0;     // a request without an answer
  std::size_t acknowledged_writes = 0;  // by the clients
  std::size_t assistant_commits = 0;
  std::size_t assistant_failures = 0;  // commits refused (SQLITE_BUSY after its wait, ...)
  std::size_t persons_read_back = 0;
  std::size_t lost_writes = 0;       // acknowledged writes missing or different at the end
  double highest_load_average = 0;   // one-minute load average, sampled each second
  std::uintmax_t journal_bytes = 0;  // the database's write-ahead journal after the run
  std::vector<std::string> faults;   // the first few faults, described

  bool clean() const {
    return server_errors == 0 && unexpected_answers == 0 && transport_errors == 0 && assistant_failures == 0 &&
           lost_writes == 0;
  }
};

// Writes a generated tree of `options.persons` persons into the target's
// first profile, which must not be opened by the server yet; returns the
// profile's identifier. Throws std::runtime_error when the profile list
// cannot be read.
std::string seed_load_profile(const LoadTarget& target, const LoadOptions& options);

// Runs the mixed load on `profile` (seeded by seed_load_profile with the same
// options), then reads every acknowledged write back.
LoadReport run_load(const LoadTarget& target, const std::string& profile, const LoadOptions& options);

// The report as a table: one line per kind of request, then the totals.
void print_load_report(std::ostream& out, const LoadReport& report);

}  // namespace arborel::test
