/*
 * Builds the anomaly report that the three anomaly routes answer with, out of the search kept by
 * the repository. A read takes the ignored keys and the search, sorts the anomalies into active
 * and ignored by key, counts them, cuts both lists, and only then looks up names, so that one
 * repository call names just the persons shown. The two POST routes store the mark first and then
 * build the same report, so their answer already shows the change. The lists hold pointers into
 * the shared search, which has to stay held until the conversion is done.
 */
#include "arborel/api/anomaly_routes.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "arborel/api/dependencies.hpp"
#include "arborel/base/local_day.hpp"
#include "arborel/domain/anomalies/anomaly_search.hpp"

namespace arborel::api {
namespace {

using domain::anomalies::Anomaly;
using domain::anomalies::Severity;

// The display names of the persons of `lists`, by identifier: a report
// names at most a few thousand persons of a tree that may hold a million.
std::unordered_map<std::string_view, std::string> names_of(
    std::initializer_list<const std::vector<const Anomaly*>*> lists, storage::FamilyRepository& repository) {
  // The map keys and `identifiers` are views of the strings inside the anomalies: the result is
  // usable only while the search that owns those anomalies is held.
  std::unordered_map<std::string_view, std::string> names;
  std::vector<std::string_view> identifiers;
  for (const auto* list : lists) {
    for (const Anomaly* anomaly : *list) {
      for (const auto& identifier : anomaly->persons) {
        // An identifier is queued only when first met: anomalies on persons a, b and then b, c ask
        // for a, b, c, each once.
        if (names.try_emplace(identifier).second) identifiers.push_back(identifier);
      }
    }
  }
  if (identifiers.empty()) return names;
  // Names are matched to identifiers by position, so the answer must hold one entry per
  // identifier, in the order asked.
  auto found = repository.anomaly_names(identifiers);
  for (std::size_t at = 0; at < identifiers.size(); ++at) names[identifiers[at]] = std::move(found[at]);
  return names;
}

// The conversion of anomalies; a person missing from `names` (no longer in
// the tree) shows as "?".
std::vector<schemas::AnomalySchema> schemas_of(const std::vector<const Anomaly*>& anomalies,
                                               const std::unordered_map<std::string_view, std::string>& names) {
  std::vector<schemas::AnomalySchema> converted;
  converted.reserve(anomalies.size());
  for (const Anomaly* anomaly : anomalies) {
    schemas::AnomalySchema schema{anomaly->key(), anomaly->code, anomaly->severity, anomaly->message, {}};
    for (const auto& identifier : anomaly->persons) {
      // `at` throws for an identifier absent from the map, so `names` must come from names_of on
      // lists that include these anomalies. A person without a record has an entry there too, with
      // an empty name.
      const std::string& name = names.at(identifier);
      schema.persons.push_back({identifier, name.empty() ? std::string("?") : name});
    }
    converted.push_back(std::move(schema));
  }
  return converted;
}

// Whether the user marked `anomaly` as correct; `key` is room for its key,
// kept from one call to the next so that a long list allocates none.
bool is_ignored(const Anomaly& anomaly, const std::unordered_set<std::string>& ignored, std::string& key) {
  // With nothing ignored, no key is built at all, which spares the work for every anomaly of the
  // list.
  if (ignored.empty()) return false;
  anomaly.write_key(key);
  return ignored.contains(key);
}

// Serves both POST routes: `ignored` is true to mark the key of the body and false to take the
// mark away. The report is read after the write, from the same repository.
web::Response change_and_report(web::Call& call, bool ignored) {
  auto repository = call.get(REPOSITORY_DEPENDENCY);
  repository->set_anomaly_ignored(call.body<schemas::AnomalyKey>().key, ignored);
  return call.respond(read_anomalies(*repository));
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"anomalies"});
  router.get("/anomalies",
             {.name = "read_anomalies",
              .description = "Search the tree for impossible or unlikely dates and links, and for probable duplicates.",
              .dependencies = {REPOSITORY_DEPENDENCY},
              .response = web::returns<schemas::AnomalyReport>()},
             [](web::Call& call) { return call.respond(read_anomalies(*call.get(REPOSITORY_DEPENDENCY))); });
  router.post(
      "/anomalies/ignore",
      {.name = "ignore_anomaly",
       .description = "Mark an anomaly as correct: it is no longer reported while the persons involved stay the same.",
       .dependencies = {REPOSITORY_DEPENDENCY},
       .body = web::json_body<schemas::AnomalyKey>("data"),
       .response = web::returns<schemas::AnomalyReport>()},
      [](web::Call& call) { return change_and_report(call, true); });
  router.post("/anomalies/restore",
              {.name = "restore_anomaly",
               .description = "Report again an anomaly marked as correct.",
               .dependencies = {REPOSITORY_DEPENDENCY},
               .body = web::json_body<schemas::AnomalyKey>("data"),
               .response = web::returns<schemas::AnomalyReport>()},
              [](web::Call& call) { return change_and_report(call, false); });
  return router;
}

}  // namespace

std::shared_ptr<const domain::anomalies::AnomalyList> all_anomalies(storage::FamilyRepository& repository,
                                                                    std::optional<std::chrono::year_month_day> today) {
  return repository.anomalies(today);
}

// Copies the anomalies it keeps, so the result stays valid after the shared search is released,
// unlike the pointer lists of read_anomalies.
std::vector<Anomaly> tree_anomalies(storage::FamilyRepository& repository) {
  auto ignored = repository.ignored_anomalies();
  auto search = all_anomalies(repository);
  std::vector<Anomaly> active;
  std::string key;
  for (const auto& anomaly : *search) {
    if (!is_ignored(anomaly, ignored, key)) active.push_back(anomaly);
  }
  return active;
}

schemas::AnomalyReport read_anomalies(storage::FamilyRepository& repository) {
  auto ignored_keys = repository.ignored_anomalies();
  // Held to the end of the function: `active`, `ignored` and the keys of `names` all refer to
  // anomalies owned by this list.
  auto search = all_anomalies(repository);
  std::vector<const Anomaly*> active;
  std::vector<const Anomaly*> ignored;
  schemas::AnomalyReport report;
  std::string key;
  for (const auto& anomaly : *search) {
    if (is_ignored(anomaly, ignored_keys, key)) {
      ignored.push_back(&anomaly);
      continue;
    }
    active.push_back(&anomaly);
    // Only active anomalies reach this count; an ignored one has already left through `continue`
    // and shows in `report.ignored` alone.
    switch (anomaly.severity.value()) {
      case Severity::ERROR:
        ++report.errors;
        break;
      case Severity::WARNING:
        ++report.warnings;
        break;
      case Severity::DUPLICATE:
        ++report.duplicates;
        break;
    }
  }
  report.ignored = static_cast<std::int64_t>(ignored.size());
  // The cut comes after the counts and before the names: with 620 active anomalies the severities
  // are counted over all 620, while `items` holds the first 500 in search order.
  if (active.size() > MAXIMUM_ANOMALIES) active.resize(MAXIMUM_ANOMALIES);
  if (ignored.size() > MAXIMUM_ANOMALIES) ignored.resize(MAXIMUM_ANOMALIES);
  auto names = names_of({&active, &ignored}, repository);
  report.items = schemas_of(active, names);
  report.ignored_items = schemas_of(ignored, names);
  return report;
}

const web::RouteGroup& anomalies_router() {
  // Built once, on the first call; C++ makes other threads wait for the initialisation of a local
  // static.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
