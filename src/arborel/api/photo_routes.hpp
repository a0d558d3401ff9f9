// The profile photo of a person, on the person route group: set or replace
// it from an upload recognised by its content, serve it, remove it.
//
// A stored photo never changes under its name (every upload makes a new
// one), so a link carrying the current version may be cached for good.
#pragma once

#include <string_view>

#include "arborel/web/route.hpp"

namespace arborel::api {

// The cache rule of a photo asked for with its current version.
inline constexpr std::string_view PERMANENT_CACHE_CONTROL = "private, max-age=31536000, immutable";
// The longest version accepted in a photo link.
inline constexpr std::size_t MAXIMUM_VERSION_LENGTH = 64;
inline constexpr std::string_view UNSUPPORTED_PHOTO_MESSAGE =
    "Format de photo non pris en charge : il faut une image JPEG, PNG, WebP ou GIF lisible.";

// Appends PUT, GET and DELETE "/persons/{identifier}/photo" to `router`.
void add_photo_routes(web::RouteGroup& router);

}  // namespace arborel::api
