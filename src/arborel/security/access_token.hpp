// The access token that every client presents when the security settings hold
// one: given once in the address (?access=...), then carried by an HttpOnly
// cookie named after the port the request is addressed to.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/security/security_request.hpp"

namespace arborel::security {

inline constexpr std::string_view ACCESS_QUERY_PARAMETER = "access";
inline constexpr std::string_view ACCESS_COOKIE_PREFIX = "arborel-access-";
inline constexpr long ACCESS_COOKIE_MAX_AGE_SECONDS = 2592000;  // 30 days
// The front end's files load without a token.
inline constexpr std::array<std::string_view, 2> PUBLIC_PATH_PREFIXES{"/static/", "/assets/"};
inline constexpr std::string_view MISSING_TOKEN_MESSAGE =
    "Accès refusé : ouvrez Arborel avec l'adresse qui contient son jeton d'accès (?access=...).";

// The name of the access cookie of the server a request is addressed to:
// ACCESS_COOKIE_PREFIX followed by the port of `host_header`, or by "default"
// when it has none. Absent when the port is anything but 1 to 5 ASCII digits:
// such a name could not be stored as a cookie, and no cookie is looked for.
std::optional<std::string> get_access_cookie_name(std::string_view host_header);

// Whether `given` equals `expected`, compared in constant time so that the
// timing tells nothing of where they differ. An absent `given` is false.
bool is_same_token(const std::optional<std::string>& given, std::string_view expected);

// The access-token check of one request, run only when a token is required:
// absent to let the request through (a public path, or the right cookie), a
// 303 that stores the cookie when a GET or HEAD carries the right token in its
// address, else the 401 refusal with MISSING_TOKEN_MESSAGE. The answer never
// tells whether or how a token was wrong, and never holds the token but in
// its Set-Cookie header. The query is read as the web layer decodes it
// (web::Request::query), the cookie by web::Request::cookie.
std::optional<web::Response> check_access_token(const web::Request& request, std::string_view access_token);

}  // namespace arborel::security
