// The local security layer of the web application: a gate, which screens
// every HTTP request with the host, fetch-site and origin rules and the access
// token (security_rules.hpp) on the server's event-loop thread, before any
// middleware or route sees it and before any byte of its body is read, and a
// finisher, which puts the four security headers on every answer, those that
// the server makes by itself included.
#pragma once

#include "arborel/security/security_settings.hpp"

namespace arborel::web {
class Application;
}

namespace arborel::security {

// Adds the layer over `settings` to `application`. Its own answers
// (refusals, the access token's 303 and 401) go out without passing the
// middleware: never compressed, never seen by the error handlers. An error
// that escapes every layer is answered with the framework's bare 500, which
// carries the security headers too. Thread-safe: it keeps only the immutable settings.
void add_security_middleware(web::Application& application, SecuritySettings settings);

}  // namespace arborel::security
