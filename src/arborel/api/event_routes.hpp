// The routes on the optional life events of persons, under
// "/api/profiles/{profile_identifier}" (tag "events"): add an event to a
// person, replace the data of an event, delete an event. The rules of an
// event are the domain record's; the repository keeps an event with its
// person and its provenance and kept GEDCOM text as stored.
#pragma once

#include "arborel/web/route.hpp"

namespace arborel::api {

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& events_router();

}  // namespace arborel::api
