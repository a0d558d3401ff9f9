// The family graph of the whole tree and the anomalies found in it.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/anomalies/anomaly_list.hpp"
#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/storage/chronology_values.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class GraphStore {
 public:
  GraphStore(ProfileDatabase& database, LiveSync& live) : database_(database), live_(live) {}

  // A new graph of the whole tree (genders, parent links, unions), owned by
  // the caller, with the link (parent, child) of `excluded_link` left out
  // when given. Throws DomainError or InvalidValue for stored rows that break
  // a rule.
  domain::FamilyGraph load_graph(
      const std::optional<std::pair<std::string, std::string>>& excluded_link = std::nullopt);

  // load_graph, cached under "graph" until the next change of the file;
  // shared and read only. Code that adds to a graph loads its own.
  std::shared_ptr<const domain::FamilyGraph> shared_graph();

  // The generation row of every person (domain::chronology::
  // compute_generations over the shared graph and every person), kept while
  // the graph does not change; shared and read only. Throws what reading a
  // stored row throws.
  std::shared_ptr<const domain::chronology::GenerationRows> shared_generations();

  // How many distinct rows shared_generations() holds, kept as long; counted
  // without building those rows by identifier when they are not kept.
  std::size_t generation_count();
  // The same in two steps around a count made outside the lock
  // (complete_generation_count): the graph of the current state with the
  // count kept for it, cheap under the lock; and keeping a count for the
  // readers that follow, when its graph is still the live one. Throws what
  // reading a stored row throws.
  GenerationCountValues generation_count_values();
  void keep_generation_count(const GenerationCountValues& computed);

  // The birth year of every person, recorded or estimated
  // (domain::chronology::compute_birth_years over the shared persons, graph
  // and generation rows, bounded by the current local year), kept while the
  // graph and the persons' births and deaths do not change; shared and read
  // only. Throws what reading a stored row throws.
  std::shared_ptr<const domain::chronology::BirthYears> shared_birth_years();

  // The shared person list and graph of the current state, with the rows
  // and years kept for it (null when not kept): cheap under the lock. The
  // caller completes them (complete_chronology) outside any lock, then hands
  // them back to `keep_chronology`, so that a whole-tree view never holds
  // the lock while it computes. Throws what reading a stored row throws.
  ChronologyValues chronology();
  // Keeps the rows and years of `computed` for the readers that follow, when
  // the state they were computed for is still the live one.
  void keep_chronology(const ChronologyValues& computed);

  // The anomalies of the whole tree that name the person (ignored ones
  // included), in the order of the whole search over the shared person
  // list, graph and events, judged on `today` (the local day when absent);
  // empty for an unknown person. Reads no more of the tree than the
  // person's relatives and the persons it is compared with.
  std::vector<domain::anomalies::Anomaly> anomalies_naming(
      std::string_view identifier, std::optional<std::chrono::year_month_day> today = std::nullopt);

  // Every anomaly of the tree (ignored ones included) in the order of
  // domain::anomalies::find_anomalies over the shared person list, graph and
  // every event, judged on `today` (the local day when absent). Kept from
  // one call to the next and brought up to date from what changed; shared
  // and read only. Errors of reading the tree pass on.
  std::shared_ptr<const domain::anomalies::AnomalyList> anomalies(
      std::optional<std::chrono::year_month_day> today = std::nullopt);

  // How anomaly messages name (domain::anomalies::name_of) each person of
  // `identifiers`, in that order, from the shared person list; empty for a
  // person not in the tree. Costs a lookup per identifier, whatever the
  // size of the tree.
  std::vector<std::string> anomaly_names(const std::vector<std::string_view>& identifiers);

  // --- For the other stores -------------------------------------------------

  // The graph of the tree that a check inside checked_write must see: the
  // cached shared graph when the state under the write lock is the one it
  // was built for, else a freshly loaded one. The caller holds the lock.
  std::shared_ptr<const domain::FamilyGraph> graph_for_check();

 private:
  ProfileDatabase& database_;
  LiveSync& live_;
};

}  // namespace arborel::storage
