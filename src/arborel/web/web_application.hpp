// The web application: routes, mounts, middleware, error handlers, state and
// lifespan, assembled into one handler of requests that the server calls.
//
// Layers of a request, from the outside in:
//   gates (on the server's event-loop thread, before the body is read)
//   -> last added middleware ... first added middleware
//   -> exception handling (handlers registered by error type)
//   -> routes, then mounts (static folders), then the API pages.
// An exception that no handler takes gives a bare 500 {"detail": ...} that
// never shows the exception's text. The framework's own answers: no route
// 404; a path served for other methods 405 with an Allow header; invalid
// parameters or body 422 {"detail": [...]}. Their details are those of
// http_error.hpp's own answers: French under "/api/", English elsewhere.
//
// Build the application on one thread (routes, middleware, handlers, state,
// mounts), then hand it to the server: from then on it is only read, and
// `handle` may be called from many worker threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "arborel/web/http_error.hpp"
#include "arborel/web/middleware.hpp"
#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"
#include "arborel/web/route.hpp"
#include "arborel/web/state.hpp"

namespace arborel::web {

// Start and shutdown hooks, run by the server: `startup` before it accepts
// connections, `shutdown` after the last request is done.
struct Lifespan {
  std::function<void()> startup;
  std::function<void()> shutdown;
};

// Looks at a request's method, target and headers before anything of its body
// is read, on the server's event-loop thread (so it must never block), and
// returns the answer to send in place of the application's, or nothing to let
// the request through. A request answered here never has its body read.
using Gate = std::function<std::optional<Response>(const Request& request)>;

// Changes every answer on its way out: the application's, the gates', and
// those that the server makes by itself (400, 408, 413, 431). Runs on the
// thread that made the answer; must be thread-safe.
using Finisher = std::function<void(Response& response)>;

// Serves the requests under a mount's prefix; `sub_path` is the decoded
// path after the prefix, starting with "/".
using MountHandler = std::function<Response(Request& request, const std::string& sub_path)>;

struct Mount {
  std::string prefix;
  std::string name;
  MountHandler handler;
};

// Where the interactive API pages find their scripts: a folder laid out like
// node_modules with the npm packages "swagger-ui-dist" and "redoc". The build
// copies the three files the pages load to "api-pages" beside the executable
// (<build>/api-pages); pass that folder, located from the executable's place.
// Without the files the pages still answer, but their scripts get 404.
struct ApiPagesOptions {
  std::string openapi_url = "/openapi.json";
  std::string docs_url = "/docs";
  std::string redoc_url = "/redoc";
  std::filesystem::path scripts_directory;
};

class Application {
 public:
  Application(std::string title, std::string version);

  const std::string& title() const { return title_; }
  const std::string& version() const { return version_; }
  void set_description(std::string description) { description_ = std::move(description); }
  const std::string& description() const { return description_; }

  // Services shared by the whole run; set them before serving.
  State& state() { return state_; }
  const State& state() const { return state_; }

  void set_lifespan(Lifespan lifespan) { lifespan_ = std::move(lifespan); }
  // Run by the server (or a test) at start and at shutdown. Exceptions pass.
  void startup();
  void shutdown();

  // Adds a layer around everything added before (the last added is outermost).
  void add_middleware(Middleware middleware);

  // Adds a gate after those added before (the first gate that answers wins).
  void add_gate(Gate gate);
  // Adds a finisher, run after those added before.
  void add_finisher(Finisher finisher);

  // Registers `handler` for errors of type E (and of types derived from it).
  // For an error, the handler of its nearest registered base type is used;
  // registering a type again replaces its handler. HttpError and
  // RequestValidationError come with handlers of their own, which may be
  // replaced the same way.
  template <typename E>
  void add_exception_handler(std::function<Response(Request&, const E&)> handler) {
    ExceptionHandler entry;
    entry.handle = [handler = std::move(handler)](std::exception_ptr error, Request& request,
                                                  std::optional<Response>& answer) {
      try {
        std::rethrow_exception(error);
      } catch (const E& caught) {
        answer = handler(request, caught);
        return true;
      } catch (...) {
        return false;
      }
    };
    entry.throw_pointer = [] { throw static_cast<const E*>(nullptr); };
    entry.catches_pointer = [](const std::function<void()>& thrower) {
      try {
        thrower();
      } catch (const E*) {
        return true;
      } catch (...) {
        return false;
      }
      return false;
    };
    insert_handler(std::move(entry));
  }

  // Adds the routes of `group`, in order, after those already added.
  void include(const RouteGroup& group);
  // Adds one route (full path).
  void add_route(std::string method, std::string path, RouteOptions options, Handler handler);
  // Serves every request under `prefix` (e.g. "/static") with `handler`.
  void mount(std::string prefix, std::string name, MountHandler handler);
  // Serves the API description and its pages.
  void enable_api_pages(ApiPagesOptions options);

  const std::vector<Route>& routes() const { return routes_; }
  const std::vector<Mount>& mounts() const { return mounts_; }

  // The OpenAPI 3.1 description of the routes (see openapi.hpp).
  boost::json::value openapi() const;

  // Answers one request through every layer, gates included. Never throws.
  Response handle(Request& request);
  // The gates' answer to a request, finished, or nothing when it may go on.
  // Never throws (a failing gate gives the bare 500).
  std::optional<Response> screen(const Request& request);
  // Answers a request that passed the gates (middleware, routes), finished.
  // Never throws.
  Response respond(Request& request);
  // An answer that the server makes by itself, finished: {"detail": French
  // detail} as JSON for a target under "/api/", the English reason as plain
  // text elsewhere.
  Response server_answer(const OwnAnswer& answer, std::string_view target);
  // How much more than its body limit a request's body may hold (the declared
  // limits of its files); nothing when no route would read its body, which
  // the server then leaves unread.
  std::optional<std::uintmax_t> body_allowance(const Request& request) const;

 private:
  struct ExceptionHandler {
    std::function<bool(std::exception_ptr, Request&, std::optional<Response>&)> handle;
    std::function<void()> throw_pointer;
    std::function<bool(const std::function<void()>&)> catches_pointer;
  };
  struct CompiledRoute {
    std::vector<std::string> segments;  // "{name}" for a parameter
  };

  void insert_handler(ExceptionHandler entry);
  Response handle_errors(Request& request);
  Response dispatch(Request& request);
  Response run_route(Request& request, const Route& route);
  bool match(const CompiledRoute& route, const std::vector<std::string>& segments,
             std::map<std::string, std::string, std::less<>>& params) const;
  const Next& stack();

  std::string title_;
  std::string version_;
  std::string description_;
  State state_;
  Lifespan lifespan_;
  void finish(Response& response) const;

  std::vector<Gate> gates_;
  std::vector<Finisher> finishers_;
  std::vector<Middleware> middleware_;
  std::vector<ExceptionHandler> handlers_;
  std::vector<Route> routes_;
  std::vector<CompiledRoute> compiled_;
  std::vector<Mount> mounts_;
  std::optional<ApiPagesOptions> api_pages_;
  std::once_flag stack_once_;
  Next stack_;
  std::once_flag openapi_once_;
  std::string openapi_text_;
};

}  // namespace arborel::web
