// The local security layer of the web application: the outermost middleware,
// which screens every HTTP request with the host, fetch-site and origin rules
// and the access token (security.hpp) before any other layer or route sees
// it, and puts the four security headers on every answer.
#pragma once

#include "arborel/security/security_settings.hpp"
#include "arborel/web/middleware.hpp"

namespace arborel::web {
class Application;
}

namespace arborel::security {

// The layer over `settings`. Its own answers (refusals, the access token's
// 303 and 401) go out without passing the inner layers: never compressed,
// never seen by the error handlers. An error that escapes the inner layers is
// answered with the framework's bare 500 {"detail": "Internal Server Error"},
// so that it too carries the security headers. Thread-safe: it keeps only the
// immutable settings.
web::Middleware security_middleware(SecuritySettings settings);

// Adds the layer to `application`; add it last so that it is the outermost.
void add_security_middleware(web::Application& application, SecuritySettings settings);

}  // namespace arborel::security
