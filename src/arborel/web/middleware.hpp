// Middleware: a layer around the application that sees every HTTP request
// before the routes and every answer after them.
//
// A layer may answer by itself (without calling `next`), or call `next` and
// then change the answer (add headers, compress the body). Layers run on the
// worker thread that handles the request, as ordinary blocking functions.
// The last layer added to the application is the outermost one.
//
// The body of the request is not read before a route needs it, so a layer
// that refuses a request never makes the server read its body.
#pragma once

#include <functional>

#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"

namespace arborel::web {

using Next = std::function<Response(Request&)>;
using Middleware = std::function<Response(Request& request, const Next& next)>;

}  // namespace arborel::web
