// The local security rules, applied to every HTTP request before any route
// sees it: the host rule against DNS rebinding, the fetch-site rule and the
// origin rule against other sites in the user's browser, then the access
// token when one is required; and the four headers that every answer carries.
//
// Everything here is a pure function of the request and the immutable
// settings: safe to call from many threads at once.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "arborel/security/security_request.hpp"
#include "arborel/security/security_settings.hpp"

namespace arborel::security {

// Methods and header values are compared exactly, letter case included.
inline constexpr std::array<std::string_view, 4> UNSAFE_METHODS{"POST", "PUT", "PATCH", "DELETE"};
inline constexpr std::array<std::string_view, 2> FOREIGN_FETCH_SITES{"same-site", "cross-site"};
inline constexpr std::array<std::string_view, 2> NAVIGATION_DESTINATIONS{"", "document"};

// Added, in this order, to every answer that lacks them (names compared
// without regard to letter case).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SECURITY_HEADERS{{
    {"x-content-type-options", "nosniff"},
    {"x-frame-options", "DENY"},
    {"cross-origin-resource-policy", "same-origin"},
    {"cross-origin-opener-policy", "same-origin"},
}};

inline constexpr std::string_view UNKNOWN_HOST_MESSAGE = "Adresse non autorisée pour ce serveur Arborel.";
inline constexpr std::string_view FOREIGN_REQUEST_MESSAGE = "Requête refusée : elle vient d'un autre site que Arborel.";

// Whether the request is the browser opening a page (a link, the address
// bar): GET or HEAD, Sec-Fetch-Mode "navigate", and Sec-Fetch-Dest absent,
// empty or "document". A frame is no navigation.
bool is_navigation(const web::Request& request);

// Whether the Origin header names the server of the Host header: the origin's
// network location equals the trimmed Host header, both in lower case, port
// as written. An origin without scheme ("null") or that is no valid URL
// (unbalanced brackets, a bracketed host that is no IPv6 address) is false.
bool is_same_origin(std::string_view origin, std::string_view host_header);

// The first of the host, fetch-site and origin rules that refuses the
// request (400 UNKNOWN_HOST_MESSAGE, 403 FOREIGN_REQUEST_MESSAGE), or absent.
std::optional<Refusal> find_refusal(const web::Request& request, const SecuritySettings& settings);

// The answer to send in place of the application's (a refusal, or the access
// token's 303 or 401), or absent when the request goes on to the application.
std::optional<web::Response> screen_request(const web::Request& request, const SecuritySettings& settings);

// Appends to `headers` each security header that it lacks, after its own.
void add_security_headers(web::Headers& headers);

}  // namespace arborel::security
