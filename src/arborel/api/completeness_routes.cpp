/*
 * Answers what is missing in a tree, or only in its root and the root's ancestors. The route hands
 * its repository and `scope` to read_completeness, which picks the persons to examine, has the
 * gaps found, counts them by category and converts the first entries for display. Counting runs
 * over the full result before the list is cut, so the totals do not depend on the cap.
 */
#include "arborel/api/completeness_routes.hpp"

#include <string>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/anomalies/completeness.hpp"

namespace arborel::api {
namespace {

using domain::anomalies::CATEGORIES;

inline const web::Param<std::string> SCOPE =
    web::query_param<std::string>("scope").one_of({"all", "ancestors"}).default_value("all");

// An event without a date gives no year, so the field stays empty in the report.
std::optional<int> year_of(const domain::LifeEvent& event) {
  if (!event.date()) return std::nullopt;
  return event.date()->year();
}

schemas::IncompletePerson incomplete_person(const domain::anomalies::PersonGaps& entry) {
  const domain::Person& person = *entry.person;
  schemas::IncompletePerson model;
  model.identifier = person.identifier();
  model.display_name = domain::anomalies::name_of(person);
  if (model.display_name.empty()) model.display_name.push_back('?');
  model.birth_year = year_of(person.birth());
  model.death_year = year_of(person.death());
  for (const auto& gap : entry.gaps) model.gaps.push_back({gap.category, gap.code, gap.label});
  return model;
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"complétude"});
  router.get("/completeness",
             {.name = "read_completeness",
              .description = "List what is missing or imprecise, from what matters most (names, dates) to details "
                             "(sources).\n\n``scope=ancestors`` examines the root of the tree and its direct "
                             "ancestors only.",
              .params = {SCOPE},
              .dependencies = {REPOSITORY_DEPENDENCY},
              .response = web::returns<schemas::CompletenessReport>()},
             [](web::Call& call) {
               return call.respond(read_completeness(*call.get(REPOSITORY_DEPENDENCY), call.get(SCOPE)));
             });
  return router;
}

}  // namespace

schemas::CompletenessReport read_completeness(storage::FamilyRepository& repository, std::string_view scope,
                                              std::optional<std::chrono::year_month_day> today) {
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  auto root = repository.root_identifier();
  // Any text other than "ancestors" examines the whole tree; the route admits only the two values
  // of SCOPE.
  const bool ancestors = scope == "ancestors";

  // Must outlive `incomplete`: the entries found point to their persons instead of holding them.
  std::vector<domain::Person> selected;
  // Without a root, `selected` stays empty in the "ancestors" scope: the report then has
  // `root_missing` set and nobody examined, and does not fall back to the whole tree.
  if (ancestors && root) {
    auto lineage = graph->ancestors_of(*root);
    for (const auto& person : *persons) {
      // Nothing else adds the root, so the lineage itself has to contain it. Walking the person
      // list keeps that list's order.
      if (lineage.contains(person.identifier())) selected.push_back(person);
    }
  }
  const domain::PersonRange examined = ancestors ? domain::PersonRange(selected) : persons->persons();
  // The ancestors' unions name partners from the whole tree.
  auto incomplete = domain::anomalies::find_gaps(examined, *graph, repository.events_by_person(), today,
                                                 ancestors ? std::optional(persons->persons()) : std::nullopt);

  schemas::CompletenessReport report;
  report.scope = std::string(scope);
  report.root_missing = ancestors && !root;
  report.examined = static_cast<std::int64_t>(examined.size());
  // Relies on the search returning one entry per person with gaps, and none for a complete person:
  // 40 examined with 12 entries gives 28 complete.
  report.complete = report.examined - static_cast<std::int64_t>(incomplete.size());
  for (std::string_view category : CATEGORIES) {
    schemas::CategoryCount count{std::string(category), 0, 0};
    for (const auto& entry : incomplete) {
      std::int64_t found = 0;
      for (const auto& gap : entry.gaps) found += gap.category == category ? 1 : 0;
      // Two gaps of this category on one person and one on another add 3 to `gaps` but 2 to
      // `persons`. Someone with gaps in two categories counts as a person in both, so the
      // `persons` counts can add up to more than the incomplete persons.
      count.gaps += found;
      count.persons += found > 0 ? 1 : 0;
    }
    report.gaps += count.gaps;
    report.categories.push_back(std::move(count));
  }
  // With 5200 incomplete persons, the first 5000 are listed, in the order of the search.
  for (std::size_t index = 0; index < incomplete.size() && index < MAXIMUM_PERSONS; ++index) {
    report.persons.push_back(incomplete_person(incomplete[index]));
  }
  return report;
}

const web::RouteGroup& completeness_router() {
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
