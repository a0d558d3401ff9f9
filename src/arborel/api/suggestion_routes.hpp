// The typing suggestions of the forms, under
// "/api/profiles/{profile_identifier}/suggestions/{kind}" (tag
// "suggestions"): places, first names or last names already in the tree that
// match what is typed, most used first. Matching and order are the
// repository's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "arborel/web/route.hpp"

namespace arborel::api {

// The largest accepted `limit`.
inline constexpr std::int64_t MAXIMUM_SUGGESTIONS = 30;

// The kind named in the path, and the repository's field for it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> SUGGESTION_FIELDS{{
    {"places", "place"},
    {"first-names", "first_name"},
    {"last-names", "last_name"},
}};

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& suggestions_router();

}  // namespace arborel::api
