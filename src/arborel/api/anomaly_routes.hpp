// The anomaly routes under PROFILE_PREFIX (tag "anomalies"): list a tree's
// anomalies, mark one as correct (ignore), report it again (restore); and the
// anomalies of a tree for other routes (the person page).
//
// The whole search is kept by the profile's repository, brought up to date
// from what each write changed, for the local day it was made on; the
// ignored keys are read and applied at each call, after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "arborel/api/schemas/anomaly_models.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/anomalies/anomaly_list.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The most entries in each list of a report; the counts are not capped.
inline constexpr std::size_t MAXIMUM_ANOMALIES = 500;

// Every anomaly of the tree, ignored or not, in search order, judged on
// `today` (the local day when absent), as FamilyRepository::anomalies keeps
// it, under the repository's lock; shared, read only.
// Errors of the search pass on and nothing is kept.
std::shared_ptr<const domain::anomalies::AnomalyList> all_anomalies(
    storage::FamilyRepository& repository, std::optional<std::chrono::year_month_day> today = std::nullopt);

// The anomalies of the tree that the user did not mark as correct, in search
// order, not capped.
std::vector<domain::anomalies::Anomaly> tree_anomalies(storage::FamilyRepository& repository);

// The report of the tree: active anomalies counted by severity, ignored ones
// counted, and the first MAXIMUM_ANOMALIES of each list with their persons
// named ("?" for a person no longer in the tree).
schemas::AnomalyReport read_anomalies(storage::FamilyRepository& repository);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& anomalies_router();

}  // namespace arborel::api
