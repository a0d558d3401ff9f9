// The completeness route under PROFILE_PREFIX (tag "complétude"): what is
// missing or imprecise on every person of a tree, or on its root person and
// the root's ancestors. Computed afresh at each request from the
// repository's cached person list and graph; nothing is cached.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "arborel/api/schemas/completeness_models.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The most entries in a report's `persons`; the counts cover every person.
inline constexpr std::size_t MAXIMUM_PERSONS = 5000;

// The report of `scope` ("all" or "ancestors"), judged on `today` (the local
// day when absent). "ancestors" examines the root and every ancestor through
// biological and adoptive links, and nobody when the tree has no root; union
// labels still name partners from the whole tree.
schemas::CompletenessReport read_completeness(storage::FamilyRepository& repository, std::string_view scope,
                                              std::optional<std::chrono::year_month_day> today = std::nullopt);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& completeness_router();

}  // namespace arborel::api
