/*
 * Answers one request with the figures of a whole tree. The route handler asks read_overview,
 * which looks in the repository's cache and runs build_overview only on a miss. build_overview
 * splits the work between two asynchronous tasks and the calling thread, then joins both and
 * copies their results into a single answer. The tasks use locals of build_overview by reference,
 * so the order in which those are declared and the futures waited for matters.
 */
#include "arborel/api/overview_routes.hpp"

#include <future>
#include <unordered_map>
#include <unordered_set>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/domain/dashboard/tree_overview.hpp"

namespace arborel::api {

namespace {

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {std::string(OVERVIEW_TAG)});
  router.get("/overview",
             {.name = "read_overview",
              .description = "Return the figures of the tree (cached until the next write).",
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .response = web::returns<schemas::OverviewResponse>()},
             [](web::Call& call) {
               return call.respond(*read_overview(*call.get(REPOSITORY_DEPENDENCY), call.get(BASE_URL_DEPENDENCY)));
             });
  return router;
}

std::vector<schemas::NameCountSchema> to_schemas(const std::vector<domain::dashboard::NameCount>& entries) {
  std::vector<schemas::NameCountSchema> result;
  result.reserve(entries.size());
  for (const auto& entry : entries) result.push_back(schemas::NameCountSchema::from_domain(entry));
  return result;
}

}  // namespace

schemas::OverviewResponse build_overview(storage::FamilyRepository& repository, std::string_view base_url) {
  // These shared pointers keep the data alive while the tasks read it by reference. What a task
  // uses is declared before its future, and a future from std::async waits in its destructor, so
  // an exception on this thread still lets the tasks finish before their data goes.
  auto persons = repository.shared_persons();
  auto graph = repository.shared_graph();
  // The generations are laid out, and the figures of the persons counted,
  // each on a thread of its own while this one reads the rest under the
  // repository's lock (held by this thread: the two must not ask for it):
  // each takes seconds on a large tree. Both read values shared and read
  // only.
  auto generation_values = repository.generation_count_values();
  // The task works on generation_values by reference: nothing here may touch it again before
  // generations.get() returns.
  auto generations =
      std::async(std::launch::async, [&generation_values] { storage::complete_generation_count(generation_values); });
  const auto events = repository.events_by_person();
  auto counted = std::async(std::launch::async, [&persons, &graph, &events] {
    return domain::dashboard::compute_overview(*persons, *graph, events);
  });
  schemas::OverviewResponse answer;
  std::unordered_set<std::string> located;
  // This covers all places of the repository, including those the overview does not name; the two
  // sets are matched near the end.
  for (const auto& [key, place] : repository.all_places()) {
    if (place.status != domain::places::PlaceStatus::NOT_FOUND && place.is_located()) located.insert(key);
  }
  answer.union_count = repository.count_rows("unions");
  answer.event_count = repository.count_rows("events");
  answer.document_count = repository.count_rows("documents");
  auto recent = repository.recently_updated(RECENT_LIMIT);
  // The keys are views of the identifiers held in `recent`, which must stay unchanged while the
  // map is used. One pass over the persons then fills in the pointers, instead of one search per
  // recent entry; null means not found.
  std::unordered_map<std::string_view, const domain::Person*> by_identifier;
  for (const auto& [identifier, updated_at] : recent) by_identifier.emplace(identifier, nullptr);
  for (const auto& person : *persons) {
    if (auto found = by_identifier.find(person.identifier()); found != by_identifier.end()) found->second = &person;
  }
  // Walking `recent` again keeps its order. Only updated_at is moved out, so the views used as
  // keys stay valid.
  for (auto& [identifier, updated_at] : recent) {
    const auto* person = by_identifier.at(identifier);
    if (person == nullptr) continue;
    answer.recent.push_back(
        schemas::RecentPerson{schemas::PersonSummary::from_domain(*person, base_url), std::move(updated_at)});
  }
  // Rethrows whatever the task threw, so an incomplete generation count is never handed to the
  // repository.
  generations.get();
  repository.keep_generation_count(generation_values);
  answer.generation_count = static_cast<std::int64_t>(*generation_values.count);
  const auto overview = counted.get();

  answer.person_count = overview.person_count;
  answer.living_count = overview.living_count;
  answer.family_count = overview.family_count;
  answer.first_year = overview.first_year;
  answer.last_year = overview.last_year;
  answer.with_birth_date = overview.with_birth_date;
  answer.with_birth_place = overview.with_birth_place;
  answer.with_parents = overview.with_parents;
  answer.place_count = overview.place_count;
  // Counts the overview's places that are also located: with place keys A, B, C and located keys
  // B, D, only B adds 1.
  for (const auto& key : overview.place_keys)
    answer.located_place_count += static_cast<std::int64_t>(located.count(key));
  answer.family_names = to_schemas(overview.family_names);
  answer.places = to_schemas(overview.places);
  return answer;
}

std::shared_ptr<const schemas::OverviewResponse> read_overview(storage::FamilyRepository& repository,
                                                               const std::string& base_url) {
  // The photo links inside the answer depend on base_url, so each base URL needs an entry of its
  // own.
  return repository.cached(storage::CacheKey<schemas::OverviewResponse>("overview:" + base_url),
                           [&repository, &base_url] { return build_overview(repository, base_url); });
}

const web::RouteGroup& overview_router() {
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
