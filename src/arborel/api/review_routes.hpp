// The review of what an outside assistant entered, under
// "/api/profiles/{profile_identifier}/review" (tag "vérification"): the
// persons with pieces still marked "ai", and the confirmation of pieces a
// person looked at. A confirmation never changes a piece a person entered;
// each change is committed by itself.
#pragma once

#include "arborel/web/route.hpp"

namespace arborel::api {

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& review_router();

}  // namespace arborel::api
