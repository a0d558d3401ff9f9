// Loading the family graph of a whole tree.
#include "arborel/storage/graph_store.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/local_day.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

domain::FamilyGraph GraphStore::load_graph(const std::optional<std::pair<std::string, std::string>>& excluded_link) {
  // One pass per table over prepared statements; texts are read in place and
  // copied only into the records that keep them.
  domain::FamilyGraph graph;
  std::vector<domain::Union> unions;
  {
    MutexLock guard(database_.mutex());
    HeldConnectionMutex held(database_.connection());
    auto persons = database_.connection().prepare("SELECT identifier, gender FROM persons");
    while (persons.step()) {
      graph.genders.insert_or_assign(persons.text_view(0), domain::Gender::from_text(persons.text_view(1)));
    }
    auto links = database_.connection().prepare(
        "SELECT parent_identifier, child_identifier, kind, provenance FROM parent_links");
    while (links.step()) {
      auto parent = links.text_view(0);
      auto child = links.text_view(1);
      if (excluded_link && excluded_link->first == parent && excluded_link->second == child) continue;
      graph.add_link(domain::ParentLink(std::string(parent), std::string(child),
                                        domain::ParentLinkKind::from_text(links.text_view(2)),
                                        domain::Provenance::from_text(links.text_view(3))));
    }
    auto statement = database_.connection().prepare("SELECT * FROM unions");
    UnionRows rows(statement);
    while (rows.step()) unions.push_back(rows.union_());
  }
  for (const auto& union_ : unions) graph.add_union(union_);
  return graph;
}

std::shared_ptr<const domain::FamilyGraph> GraphStore::shared_graph() {
  try {
    return live_.with_live([](LiveState& state) { return state.graph(); });
  } catch (const DomainError&) {
  } catch (const InvalidValue&) {
  }
  // A person row that breaks a rule of its own fails the whole live state,
  // not the graph, which reads only genders.
  return database_.cached(CacheKey<domain::FamilyGraph>("graph"), [this] { return load_graph(); });
}

std::shared_ptr<const domain::chronology::GenerationRows> GraphStore::shared_generations() {
  return live_.with_live([](LiveState& state) { return state.generations(); });
}

std::size_t GraphStore::generation_count() {
  return live_.with_live([](LiveState& state) { return state.generation_count(); });
}

GenerationCountValues GraphStore::generation_count_values() {
  return live_.with_live([](LiveState& state) { return state.generation_count_values(); });
}

void GraphStore::keep_generation_count(const GenerationCountValues& computed) {
  live_.with_live([&](LiveState& state) {
    state.keep_generation_count(computed);
    return true;
  });
}

std::shared_ptr<const domain::chronology::BirthYears> GraphStore::shared_birth_years() {
  return live_.with_live([](LiveState& state) { return state.birth_years(); });
}

ChronologyValues GraphStore::chronology() {
  return live_.with_live([](LiveState& state) { return state.chronology(); });
}

void GraphStore::keep_chronology(const ChronologyValues& computed) {
  live_.with_live([&](LiveState& state) {
    state.keep_chronology(computed);
    return true;
  });
}

std::shared_ptr<const domain::FamilyGraph> GraphStore::graph_for_check() {
  // Under checked_write's own IMMEDIATE transaction, before any write, the
  // file holds exactly the committed state: the cached graph serves when its
  // state (write count, data version) is that one, and a graph loaded for a
  // new state is cached for the readers that follow. Inside a caller's
  // scope, rows written but not committed may be part of the tree: load
  // afresh.
  MutexLock guard(database_.mutex());
  if (database_.checking_committed_state()) return shared_graph();
  return std::make_shared<const domain::FamilyGraph>(load_graph());
}

}  // namespace arborel::storage

namespace arborel::storage {

std::vector<domain::anomalies::Anomaly> GraphStore::anomalies_naming(std::string_view identifier,
                                                                     std::optional<std::chrono::year_month_day> today) {
  return live_.with_live([&](LiveState& state) { return state.anomalies_naming(identifier, today); });
}

std::shared_ptr<const domain::anomalies::AnomalyList> GraphStore::anomalies(
    std::optional<std::chrono::year_month_day> today) {
  const auto day = today ? *today : local_today();
  return live_.with_live([&](LiveState& state) { return state.anomalies(day); });
}

std::vector<std::string> GraphStore::anomaly_names(const std::vector<std::string_view>& identifiers) {
  return live_.with_live([&](LiveState& state) {
    const auto persons = state.persons();
    std::vector<std::string> names;
    names.reserve(identifiers.size());
    for (const auto identifier : identifiers) {
      auto position = state.position_of(identifier);
      names.push_back(position ? domain::anomalies::name_of((*persons)[*position]) : std::string());
    }
    return names;
  });
}

}  // namespace arborel::storage
