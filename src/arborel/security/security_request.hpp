// How the security checks read a request of the web layer, why they refuse
// one, and the answer they send in place of the application's.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"

namespace arborel::security {

// Compared exactly.
inline constexpr std::array<std::string_view, 2> NAVIGATION_METHODS{"GET", "HEAD"};

bool is_navigation_method(std::string_view method);

// The first value of the header named `name` (compared without regard to
// letter case), its bytes read as Latin-1 and returned in UTF-8; absent when
// the request has no such header.
std::optional<std::string> header_text(const web::Request& request, std::string_view name);

// Why a request is not passed to the application: status 400, 401 or 403 and
// a French message for the user. Immutable.
struct Refusal {
  int status_code;
  std::string message;

  bool operator==(const Refusal&) const = default;
};

// The answer carrying `refusal`: under "/api/" the JSON object {"detail":
// message} (compact, UTF-8 unescaped, "application/json"), elsewhere the
// message as "text/plain; charset=utf-8". The server gives both their
// Content-Length. Never compressed, never seen by the error handlers; the
// security headers are added when it is sent.
web::Response refuse(const web::Request& request, const Refusal& refusal);

}  // namespace arborel::security
