/*
 * Takes a request through gates, middleware and error handling to a route, a mount or an API page.
 * `handle` joins `screen` (the gates) and `respond` (all the rest); each finishes its own answer,
 * so finishers run once per answer. `respond` enters the middleware chain, whose core is
 * `handle_errors` around `dispatch`; refusals below that travel as exceptions and become answers
 * there. `routes_` and `compiled_` grow together and are read by the same index. The chain is
 * built at the first request, so middleware must be added before it.
 */
#include "arborel/web/web_application.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <boost/json/stream_parser.hpp>

#include "arborel/web/api_pages.hpp"
#include "arborel/web/http_error.hpp"
#include "arborel/web/multipart.hpp"

namespace arborel::web {

namespace {

// "/a/b/" gives "a", "b" and "": the loop still runs when position equals the size, so a closing
// slash leaves an empty last segment and "/a/" does not match a route "/a". "/" and "" both give
// one empty segment. Routes and requests are split by this same function, which keeps them
// comparable.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t position = 0;
  if (!path.empty() && path.front() == '/') position = 1;
  while (position <= path.size()) {
    std::size_t end = path.find('/', position);
    if (end == std::string_view::npos) end = path.size();
    segments.emplace_back(path.substr(position, end - position));
    position = end + 1;
  }
  return segments;
}

bool is_parameter(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// A JSON body is read when it declares no type or a JSON type
// ("application/json", "application/...+json").
bool is_json_media_type(std::optional<std::string_view> content_type) {
  if (!content_type) return true;
  // "Application/JSON; charset=utf-8" becomes "application/json": what follows the semicolon is
  // dropped, then blanks and letter case. Without a semicolon, find gives npos and substr keeps
  // the whole text.
  std::string media(content_type->substr(0, content_type->find(';')));
  std::erase_if(media, [](char c) { return c == ' ' || c == '\t'; });
  std::transform(media.begin(), media.end(), media.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return media == "application/json" || (media.starts_with("application/") && media.ends_with("+json"));
}

// Built from the path alone, so nothing of the exception can reach the client.
Response internal_error(std::string_view path) { return Response::detail(500, INTERNAL_ERROR.detail_for(path)); }

// The declared JSON body, parsed; absent when the request has none. Throws
// RequestValidationError (one "json_invalid" item) when it is not JSON.
std::optional<boost::json::value> parse_json_body(Request& request, const RouteOptions& options) {
  if (!options.body) return std::nullopt;
  const std::string& text = request.body();
  // An empty body counts as absent, so check_body later reports a required one as "missing"; the
  // body text `null` is a value and goes on to `read`.
  if (text.empty()) return std::nullopt;
  if (!is_json_media_type(request.header("content-type"))) {
    // A body of another type (say a form that another site posted) is not
    // read as JSON: it stays the text it is, which no object model accepts.
    return boost::json::string(text);
  }
  boost::system::error_code error;
  boost::json::parse_options parse_options;
  boost::json::stream_parser parser(boost::json::storage_ptr(), parse_options);
  std::size_t consumed = parser.write_some(text.data(), text.size(), error);
  // write_some accepts a text that stops midway, such as an object never closed; finish turns that
  // into an error.
  if (!error) parser.finish(error);
  if (error) {
    boost::json::object item;
    item["type"] = "json_invalid";
    item["loc"] = boost::json::array{"body", static_cast<std::int64_t>(consumed)};
    item["msg"] = "JSON decode error";
    item["input"] = boost::json::object();
    item["ctx"] = boost::json::object{{"error", error.message()}};
    throw RequestValidationError(boost::json::array{std::move(item)});
  }
  return parser.release();
}

void add_dependency_params(const DependencyRef& dependency, std::vector<ParamRef>& params,
                           std::set<const DependencyInfo*>& seen) {
  // Marked before its needs are visited: a dependency shared by two others is walked once, and a
  // cycle ends here.
  if (!seen.insert(dependency.get()).second) return;
  for (const auto& need : dependency->needs) add_dependency_params(need, params, seen);
  params.insert(params.end(), dependency->params.begin(), dependency->params.end());
}

// The path and query parameters of a route, each once: those of its
// dependencies first (a needed dependency's before its user's), in declared
// order, then its own.
std::vector<ParamRef> text_params(const RouteOptions& options) {
  std::vector<ParamRef> params;
  std::set<const DependencyInfo*> seen;
  for (const auto& dependency : options.dependencies) add_dependency_params(dependency, params, seen);
  for (const auto& param : options.params) {
    if (param->source == ParamSource::PATH || param->source == ParamSource::QUERY) params.push_back(param);
  }
  // The insert fails for a pointer already seen, so the first occurrence keeps its place. Identity
  // is the ParamInfo object, not its name: two distinct objects with equal names both stay.
  std::set<const ParamInfo*> unique;
  std::erase_if(params, [&](const ParamRef& param) { return !unique.insert(param.get()).second; });
  return params;
}

// Stores the converted value, or the default when the text is absent, under the param's address;
// otherwise nothing is stored and the error makes run_route throw before the handler could look
// for the value. The default is stored as declared, without passing through `read`.
void check_text_param(Call& call, const ParamRef& param, ValidationErrors& errors) {
  const Request& request = call.request();
  std::optional<std::string_view> text;
  boost::json::array loc;
  if (param->source == ParamSource::PATH) {
    loc = {"path", param->name};
    auto found = request.path_params().find(param->name);
    if (found != request.path_params().end()) text = found->second;
  } else {
    loc = {"query", param->name};
    text = request.query_value(param->name);
  }
  if (!text) {
    if (param->required) {
      errors.add("missing", loc, "Field required", nullptr);
    } else {
      call.set_value(param.get(), param->default_value);
    }
  } else if (auto value =
                 param->read(boost::json::value(boost::json::string_view(text->data(), text->size())), loc, errors)) {
    call.set_value(param.get(), std::move(*value));
  }
}

// The form fields and files of a route that declares any.
void read_form_params(Request& request, const RouteOptions& options, Call& call, ValidationErrors& errors) {
  bool has_form = std::any_of(options.params.begin(), options.params.end(), [](const ParamRef& param) {
    return param->source == ParamSource::FORM || param->source == ParamSource::FILE;
  });
  if (!has_form) return;
  // The callback gives read_form the size limit of a file field by its name, and nothing for a
  // name that no file parameter declares.
  FormData form = read_form(request, [&](std::string_view name) -> std::optional<std::uintmax_t> {
    for (const auto& param : options.params) {
      if (param->source == ParamSource::FILE && param->name == name) return param->max_bytes;
    }
    return std::nullopt;
  });
  for (const auto& param : options.params) {
    boost::json::array loc{"body", param->name};
    if (param->source == ParamSource::FILE) {
      auto found = form.files.find(param->name);
      // An optional file that was not sent is left unset, with neither default nor error, so the
      // handler has to allow for its absence.
      if (found != form.files.end()) {
        call.set_file(param.get(), std::move(found->second));
      } else if (param->required) {
        errors.add("missing", loc, "Field required", nullptr);
      }
    } else if (param->source == ParamSource::FORM) {
      auto text = form.field(param->name);
      if (!text) {
        if (param->required) {
          errors.add("missing", loc, "Field required", nullptr);
        } else {
          call.set_value(param.get(), param->default_value);
        }
      } else if (auto value = param->read(boost::json::value(boost::json::string_view(text->data(), text->size())), loc,
                                          errors)) {
        call.set_value(param.get(), std::move(*value));
      }
    }
  }
}

void check_body(const RouteOptions& options, const std::optional<boost::json::value>& body_json, Call& call,
                ValidationErrors& errors) {
  if (!options.body) return;
  if (!body_json) {
    if (options.body->required) errors.add("missing", boost::json::array{"body"}, "Field required", nullptr);
  } else if (auto value = options.body->read(*body_json, errors)) {
    call.set_body(std::move(*value));
  }
}

}  // namespace

// Both handlers are registered first, so a later one for the same type replaces them and one for a
// derived type goes before them.
Application::Application(std::string title, std::string version)
    : title_(std::move(title)), version_(std::move(version)) {
  add_exception_handler<HttpError>([](Request& request, const HttpError& error) {
    Response response = Response::detail(error.status(), error.detail_for(request.path()));
    for (const auto& [name, value] : error.headers().entries()) response.headers.set(name, value);
    return response;
  });
  add_exception_handler<RequestValidationError>([](Request&, const RequestValidationError& error) {
    boost::json::object body;
    body["detail"] = error.errors();
    return Response::json(body, 422);
  });
}

void Application::startup() {
  if (lifespan_.startup) lifespan_.startup();
}

void Application::shutdown() {
  if (lifespan_.shutdown) lifespan_.shutdown();
}

void Application::add_middleware(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

// Keeps every type ahead of its bases, so that handle_errors can take the first handler that
// accepts. Types are compared by throwing a null pointer: an existing entry that catches it
// handles the new type itself or a base of it. With HttpError present, a type derived from it is
// inserted before it; a type with no base in the list goes last. Catching in both directions means
// the same type, which is replaced in place.
void Application::insert_handler(ExceptionHandler entry) {
  for (auto position = handlers_.begin(); position != handlers_.end(); ++position) {
    bool existing_is_base = position->catches_pointer(entry.throw_pointer);
    if (!existing_is_base) continue;
    bool same_type = entry.catches_pointer(position->throw_pointer);
    if (same_type) {
      *position = std::move(entry);
    } else {
      handlers_.insert(position, std::move(entry));
    }
    return;
  }
  handlers_.push_back(std::move(entry));
}

void Application::include(const RouteGroup& group) {
  for (const auto& route : group.routes()) {
    routes_.push_back(route);
    compiled_.push_back(CompiledRoute{split_path(route.path)});
  }
}

void Application::add_route(std::string method, std::string path, RouteOptions options, Handler handler) {
  RouteGroup group;
  group.add(std::move(method), std::move(path), std::move(options), std::move(handler));
  include(group);
}

void Application::mount(std::string prefix, std::string name, MountHandler handler) {
  mounts_.push_back(Mount{std::move(prefix), std::move(name), std::move(handler)});
}

void Application::enable_api_pages(ApiPagesOptions options) { api_pages_ = std::move(options); }

// Wraps from the inside out: with A added before B, the chain is B around A around handle_errors.
// Many worker threads may arrive at once; call_once lets one build while the others wait. Layers
// are copied into the chain, so middleware added after the first request has no effect.
const Next& Application::stack() {
  std::call_once(stack_once_, [this] {
    // An exception thrown by a middleware itself is outside handle_errors: it skips the registered
    // handlers and ends in the catch of `respond`.
    Next next = [this](Request& request) { return handle_errors(request); };
    for (const auto& layer : middleware_) {
      next = [layer, inner = std::move(next)](Request& request) { return layer(request, inner); };
    }
    stack_ = std::move(next);
  });
  return stack_;
}

void Application::add_gate(Gate gate) { gates_.push_back(std::move(gate)); }

void Application::add_finisher(Finisher finisher) { finishers_.push_back(std::move(finisher)); }

void Application::finish(Response& response) const {
  for (const auto& finisher : finishers_) finisher(response);
}

Response Application::handle(Request& request) {
  if (auto answer = screen(request)) return std::move(*answer);
  return respond(request);
}

std::optional<Response> Application::screen(const Request& request) {
  std::optional<Response> answer;
  try {
    for (const auto& gate : gates_) {
      answer = gate(request);
      if (answer) break;
    }
  } catch (...) {
    // A gate that throws refuses the request, and the gates after it are not asked.
    answer = internal_error(request.path());
  }
  if (answer) finish(*answer);
  return answer;
}

Response Application::respond(Request& request) {
  request.set_state(&state_);
  Response response;
  try {
    response = stack()(request);
  } catch (...) {
    response = internal_error(request.path());
  }
  finish(response);
  return response;
}

Response Application::server_answer(const OwnAnswer& answer, std::string_view target) {
  std::string_view detail = answer.detail_for(target);
  // "/api/profiles" gets JSON but "/api" plain text, since the prefix includes the slash.
  Response response = target.starts_with("/api/") ? Response::detail(answer.status, detail)
                                                  : Response::text(std::string(detail), answer.status);
  finish(response);
  return response;
}

// The first route that fits both path and method decides. A JSON body gives 0, form fields alone
// give 0, and a form with files limited to 5 and 10 bytes gives 15. Zero and nothing differ: with
// zero the body is read within the ordinary limit, with nothing it is left unread.
std::optional<std::uintmax_t> Application::body_allowance(const Request& request) const {
  std::vector<std::string> segments = split_path(request.path());
  for (std::size_t index = 0; index < routes_.size(); ++index) {
    const Route& route = routes_[index];
    std::map<std::string, std::string, std::less<>> params;
    if (route.method != request.method() || !match(compiled_[index], segments, params)) continue;
    if (route.options.body) return 0;
    std::optional<std::uintmax_t> allowance;
    for (const auto& param : route.options.params) {
      if (param->source == ParamSource::FORM) allowance = allowance.value_or(0);
      if (param->source == ParamSource::FILE) allowance = allowance.value_or(0) + param->max_bytes;
    }
    return allowance;
  }
  return std::nullopt;
}

Response Application::handle_errors(Request& request) {
  try {
    return dispatch(request);
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    for (const auto& handler : handlers_) {
      std::optional<Response> answer;
      // The first handler that accepts is the nearest one, thanks to the order kept by
      // insert_handler. If it throws in its turn, the others are not tried: the exception passes
      // out through the middleware to `respond`.
      if (handler.handle(error, request, answer)) return std::move(*answer);
    }
    return internal_error(request.path());
  }
}

// `params` may keep values from a route that then failed to match, so callers pass a fresh map for
// each route. "/people/{id}" against "/people/7" gives id = 7; "/people/" has an empty last
// segment and does not match.
bool Application::match(const CompiledRoute& route, const std::vector<std::string>& segments,
                        std::map<std::string, std::string, std::less<>>& params) const {
  if (route.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& expected = route.segments[i];
    if (is_parameter(expected)) {
      if (segments[i].empty()) return false;
      params[expected.substr(1, expected.size() - 2)] = segments[i];
    } else if (expected != segments[i]) {
      return false;
    }
  }
  return true;
}

Response Application::dispatch(Request& request) {
  const std::string& path = request.path();
  std::vector<std::string> segments = split_path(path);
  std::vector<std::string> allowed;
  for (std::size_t index = 0; index < routes_.size(); ++index) {
    std::map<std::string, std::string, std::less<>> params;
    if (!match(compiled_[index], segments, params)) continue;
    const Route& route = routes_[index];
    // A GET route also answers HEAD; its handler runs with the request's method still HEAD.
    bool head_of_get = request.method() == "HEAD" && route.method == "GET";
    if (route.method == request.method() || head_of_get) {
      request.set_path_params(std::move(params));
      return run_route(request, route);
    }
    allowed.push_back(route.method);
    if (route.method == "GET") allowed.push_back("HEAD");
  }
  // The path exists under other methods, so the answer is a 405 and neither mounts nor API pages
  // are tried. For a DELETE on a path with GET and POST routes, in that order, Allow is "GET,
  // HEAD, POST"; `seen` drops repeats and keeps route order.
  if (!allowed.empty()) {
    std::string allow;
    std::set<std::string> seen;
    for (const auto& method : allowed) {
      if (!seen.insert(method).second) continue;
      if (!allow.empty()) allow += ", ";
      allow += method;
    }
    throw HttpError(METHOD_NOT_ALLOWED, Headers{{"allow", allow}});
  }
  for (const auto& mount : mounts_) {
    // The prefix must be followed by a slash: with "/static", "/static/app.js" is served as
    // "/app.js", while "/static" and "/statics/a" are not taken.
    if (path.size() > mount.prefix.size() && path.compare(0, mount.prefix.size(), mount.prefix) == 0 &&
        path[mount.prefix.size()] == '/') {
      return mount.handler(request, path.substr(mount.prefix.size()));
    }
  }
  if (api_pages_) {
    if (auto answer = serve_api_pages(*this, *api_pages_, request)) return std::move(*answer);
  }
  throw HttpError(NOT_FOUND);
}

Response Application::run_route(Request& request, const Route& route) {
  const RouteOptions& options = route.options;
  Call call(request, route);
  // A body that is not JSON stops everything else.
  std::optional<boost::json::value> body_json = parse_json_body(request, options);

  // Path and query parameters come before any dependency: a bad value never
  // opens a profile's database.
  ValidationErrors errors;
  for (const auto& param : text_params(options)) check_text_param(call, param, errors);
  if (errors.empty()) {
    for (const auto& dependency : options.dependencies) call.resolve(dependency);
  }

  // Form and body are checked even after a bad path or query value, so that one 422 lists the
  // errors of them all.
  read_form_params(request, options, call, errors);
  check_body(options, body_json, call, errors);
  if (!errors.empty()) throw RequestValidationError(errors.items());
  return route.handler(call);
}

}  // namespace arborel::web
