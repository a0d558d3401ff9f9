// Routes: declared once in route groups, with their parameters, dependencies,
// body and answer, checked by the framework before the handler runs.
//
//   inline const auto PROFILE = web::path_param<std::string>("profile_identifier")
//                                   .pattern("^[0-9a-f]{32}$").description("Identifiant du profil");
//   inline const auto OFFSET = web::query_param<std::int64_t>("offset").ge(0).default_value(0);
//
//   web::RouteGroup router("/api/profiles", {"profiles"});
//   router.put("/{profile_identifier}",
//              {.name = "update_profile", .params = {PROFILE}, .dependencies = {PROFILES},
//               .body = web::json_body<ProfileInput>(), .response = web::returns<ProfileSchema>()},
//              [](web::Call& call) {
//                const auto& data = call.body<ProfileInput>();
//                auto manager = call.get(PROFILES);
//                return call.respond(update(*manager, call.get(PROFILE), data));
//              });
//
// A dependency (the profile's repository...) and a multipart upload:
//
//   inline const web::Dependency<std::shared_ptr<ProfileManager>> PROFILES(
//       "profiles", [](web::Call& call) { return call.state().get<ProfileManager>("profiles"); });
//   inline const web::Dependency<std::shared_ptr<FamilyRepository>> REPOSITORY(
//       "repository", [](web::Call& call) { return call.get(PROFILES)->repository(call.get(PROFILE)); },
//       {PROFILE}, {PROFILES});
//   const auto PHOTO = web::FileParam("photo", MAXIMUM_PHOTO_BYTES);
//   router.put("/persons/{identifier}/photo", {.name = "upload_photo", .params = {PHOTO},
//                                              .dependencies = {REPOSITORY}}, [](web::Call& call) {
//     web::UploadedFile& photo = call.file(PHOTO);  // photo.too_large(), photo.stream()...
//     ...
//   });
//
// A handler returns a web::Response: `call.respond(model)` (JSON with the
// route's status code), `call.no_content()`, or any Response it builds (a
// file, a page). It may throw: errors become answers through the
// application's error handlers; HttpError(status, detail) answers
// {"detail": detail} with that status.
//
// Order of the checks for one request (the handler runs only if all pass):
//  1. a declared JSON body that is not valid JSON: 422 with one "json_invalid" item;
//  2. the path and query parameters, the dependencies' first, then the route's;
//  3. only when they are all valid, the dependencies run in declared order, so
//     a bad parameter never opens a profile; an exception of a dependency
//     (NotFoundError...) becomes its answer;
//  4. the form and the body; every parameter and body error (dependencies'
//     parameters first, then path, query, form, body) is listed in one 422
//     answer.
// A path template segment "{name}" matches any one non-empty segment, so a
// malformed value gets the 422 list of its declared constraint, not a 404.
// A path parameter not declared in `params` is plain text.
//
// Declarations are immutable after the application starts; handlers run on
// the server's worker threads, many at once.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "arborel/web/model.hpp"
#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"
#include "arborel/web/uploaded_file.hpp"

namespace arborel::web {

class Call;

enum class ParamSource { PATH, QUERY, FORM, FILE };

struct ParamInfo {
  ParamSource source = ParamSource::QUERY;
  std::string name;
  std::shared_ptr<Schema> schema;
  bool required = true;
  std::optional<boost::json::value> default_json;  // for the API description
  std::any default_value;                          // given to the handler when absent
  std::uintmax_t max_bytes = 0;                    // FILE: the most bytes kept
  // Converts a text value into the parameter's C++ type (held in the any).
  std::function<std::optional<std::any>(const boost::json::value& input, const boost::json::array& loc,
                                        ValidationErrors& errors)>
      read;
};
using ParamRef = std::shared_ptr<const ParamInfo>;

// A typed parameter handle; copies share one declaration. Mark constraints
// with the fluent setters at declaration time only.
template <typename T>
class Param {
 public:
  Param(ParamSource source, std::string name) : info_(std::make_shared<ParamInfo>()) {
    info_->source = source;
    info_->name = std::move(name);
    info_->schema = schema_of<T>();
    info_->required = source == ParamSource::PATH || !is_optional();
    if constexpr (is_optional()) info_->default_value = T{};
    info_->read = [schema = info_->schema](const boost::json::value& input, const boost::json::array& loc,
                                           ValidationErrors& errors) -> std::optional<std::any> {
      auto value = Codec<T>::read(input, *schema, loc, errors, InputMode::TEXT);
      if (!value) return std::nullopt;
      return std::any(std::move(*value));
    };
  }

  // The value given when the parameter is absent (makes it optional).
  Param& default_value(T value) {
    info_->default_json = Codec<T>::write(value);
    info_->default_value = std::move(value);
    info_->required = false;
    return *this;
  }
  Param& description(std::string text) {
    info_->schema->description = std::move(text);
    return *this;
  }
  Param& min_length(std::size_t count) {
    info_->schema->min_length = count;
    return *this;
  }
  Param& max_length(std::size_t count) {
    info_->schema->max_length = count;
    return *this;
  }
  // Only these texts are accepted ("literal_error" otherwise).
  Param& one_of(std::vector<std::string> texts) {
    info_->schema->literals = std::move(texts);
    return *this;
  }
  Param& pattern(std::string regex) {
    set_pattern(*info_->schema, std::move(regex));
    return *this;
  }
  // The text holds lines, or has its white space collapsed before it is
  // kept: line feeds and carriage returns are accepted.
  Param& lines() {
    info_->schema->lines = true;
    return *this;
  }
  template <typename N>
  Param& ge(N bound) {
    info_->schema->ge = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  Param& le(N bound) {
    info_->schema->le = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  Param& gt(N bound) {
    info_->schema->gt = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  Param& lt(N bound) {
    info_->schema->lt = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }

  operator ParamRef() const { return info_; }  // NOLINT: handles convert to references
  const ParamInfo* id() const { return info_.get(); }

 private:
  static constexpr bool is_optional() {
    return requires(T value) {
      value.has_value();
      typename T::value_type;
    };
  }
  std::shared_ptr<ParamInfo> info_;
};

// A path parameter (always required).
template <typename T = std::string>
Param<T> path_param(std::string name) {
  return Param<T>(ParamSource::PATH, std::move(name));
}
// A query parameter: required unless T is std::optional or a default is given.
// A repeated parameter takes its last value.
template <typename T>
Param<T> query_param(std::string name) {
  return Param<T>(ParamSource::QUERY, std::move(name));
}
// A text field of a multipart (or url-encoded) form.
template <typename T = std::string>
Param<T> form_param(std::string name) {
  return Param<T>(ParamSource::FORM, std::move(name));
}

// A file part of a multipart form; at most `max_bytes` + 1 bytes are kept.
class FileParam {
 public:
  FileParam(std::string name, std::uintmax_t max_bytes, bool required = true) : info_(std::make_shared<ParamInfo>()) {
    info_->source = ParamSource::FILE;
    info_->name = std::move(name);
    info_->schema = std::make_shared<Schema>();
    info_->schema->kind = Kind::FILE;
    info_->schema->format = "binary";
    info_->required = required;
    info_->max_bytes = max_bytes;
  }
  FileParam& description(std::string text) {
    info_->schema->description = std::move(text);
    return *this;
  }
  operator ParamRef() const { return info_; }  // NOLINT
  const ParamInfo* id() const { return info_.get(); }

 private:
  std::shared_ptr<ParamInfo> info_;
};

struct DependencyInfo {
  std::string name;
  std::vector<ParamRef> params;
  std::vector<std::shared_ptr<const DependencyInfo>> needs;
  std::function<std::any(Call&)> resolve;
};
using DependencyRef = std::shared_ptr<const DependencyInfo>;

// A per-request dependency: a blocking function run before the handler, at
// most once per request, whose result every user of the request shares. It
// may throw (NotFoundError gives 404 through the error handlers). `params`
// are the parameters it reads (checked before it runs: it does not run when
// one of them, or a needed dependency's, is invalid).
template <typename T>
class Dependency {
 public:
  Dependency(std::string name, std::function<T(Call&)> resolve, std::vector<ParamRef> params = {},
             std::vector<DependencyRef> needs = {})
      : info_(std::make_shared<DependencyInfo>()) {
    info_->name = std::move(name);
    info_->params = std::move(params);
    info_->needs = std::move(needs);
    info_->resolve = [resolve = std::move(resolve)](Call& call) { return std::any(resolve(call)); };
  }
  operator DependencyRef() const { return info_; }  // NOLINT
  const DependencyInfo* id() const { return info_.get(); }

 private:
  std::shared_ptr<DependencyInfo> info_;
};

// The JSON body of a route: one model (or list...) read whole.
struct BodyDeclaration {
  std::string name = "body";
  std::shared_ptr<Schema> schema;
  bool required = true;
  std::function<std::optional<std::any>(const boost::json::value&, ValidationErrors&)> read;
};

template <typename T>
BodyDeclaration json_body(std::string name = "body", bool required = true) {
  BodyDeclaration body;
  body.name = std::move(name);
  body.schema = schema_of<T>();
  body.required = required;
  body.read = [](const boost::json::value& input, ValidationErrors& errors) -> std::optional<std::any> {
    auto value = read_json<T>(input, boost::json::array{"body"}, errors);
    if (!value) return std::nullopt;
    return std::any(std::move(*value));
  };
  return body;
}

// What a route answers on success, for the API description.
struct ResponseSpec {
  enum class Kind { JSON, FILE, NONE, HTML };
  Kind kind = Kind::JSON;
  std::shared_ptr<Schema> schema;  // JSON: null means any JSON
  std::string media_type;          // FILE, HTML
  std::string description;
};

template <typename T>
ResponseSpec returns() {
  return ResponseSpec{ResponseSpec::Kind::JSON, schema_of<T>(), "application/json", ""};
}
inline ResponseSpec returns_file(std::string media_type = "application/octet-stream") {
  return ResponseSpec{ResponseSpec::Kind::FILE, nullptr, std::move(media_type), ""};
}
inline ResponseSpec returns_nothing() { return ResponseSpec{ResponseSpec::Kind::NONE, nullptr, "", ""}; }
inline ResponseSpec returns_html() { return ResponseSpec{ResponseSpec::Kind::HTML, nullptr, "text/html", ""}; }

struct RouteOptions {
  // The handler's name: the operation's identifier and, when `summary` is
  // empty, its summary ("create_profile" gives "Create Profile").
  std::string name{};
  std::string summary{};
  std::string description{};
  int status_code = 200;
  std::vector<ParamRef> params{};
  std::vector<DependencyRef> dependencies{};
  std::optional<BodyDeclaration> body{};
  ResponseSpec response{};
  std::vector<std::string> tags{};
  bool include_in_schema = true;
};

using Handler = std::function<Response(Call&)>;

struct Route {
  std::string method;
  std::string path;  // full template, prefix included
  RouteOptions options;
  Handler handler;
};

// An ordered group of routes with a common prefix and tags. Copyable; the
// application copies it when it is included.
class RouteGroup {
 public:
  explicit RouteGroup(std::string prefix = "", std::vector<std::string> tags = {});

  RouteGroup& add(std::string method, std::string path, RouteOptions options, Handler handler);
  RouteGroup& get(std::string path, RouteOptions options, Handler handler);
  RouteGroup& post(std::string path, RouteOptions options, Handler handler);
  RouteGroup& put(std::string path, RouteOptions options, Handler handler);
  RouteGroup& patch(std::string path, RouteOptions options, Handler handler);
  RouteGroup& delete_(std::string path, RouteOptions options, Handler handler);

  // Every route with the group's prefix and tags applied, in order.
  const std::vector<Route>& routes() const { return routes_; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::vector<std::string> tags_;
  std::vector<Route> routes_;
};

// What a handler receives: the request and the checked values of its
// parameters, body and dependencies. One per request; not thread-safe.
class Call {
 public:
  Call(Request& request, const Route& route) : request_(&request), route_(&route) {}

  Request& request() { return *request_; }
  const State& state() const { return request_->state(); }
  const Route& route() const { return *route_; }

  // The checked value of a declared parameter.
  template <typename T>
  const T& get(const Param<T>& param) const {
    return std::any_cast<const T&>(value_of(param.id()));
  }
  // The result of a dependency, run now when it has not run yet.
  template <typename T>
  T& get(const Dependency<T>& dependency) {
    return std::any_cast<T&>(resolve(DependencyRef(dependency)));
  }
  // The checked JSON body.
  template <typename T>
  const T& body() const {
    return std::any_cast<const T&>(body_);
  }
  // A file part: the declared required one, or nullptr when an optional
  // one was not sent.
  UploadedFile& file(const FileParam& param);
  UploadedFile* optional_file(const FileParam& param);

  // `value` as JSON with the route's status code.
  template <typename T>
  Response respond(const T& value) const {
    return Response::json(to_json(value), route_->options.status_code);
  }
  // An empty answer with the route's status code (204).
  Response no_content() const { return Response::empty(route_->options.status_code); }

  // Used by the framework.
  const std::any& value_of(const ParamInfo* param) const;
  void set_value(const ParamInfo* param, std::any value) { values_[param] = std::move(value); }
  void set_body(std::any body) { body_ = std::move(body); }
  void set_file(const ParamInfo* param, std::unique_ptr<UploadedFile> file) { files_[param] = std::move(file); }
  std::any& resolve(const DependencyRef& dependency);

 private:
  Request* request_;
  const Route* route_;
  std::map<const ParamInfo*, std::any> values_;
  std::map<const DependencyInfo*, std::any> resolved_;
  std::map<const ParamInfo*, std::unique_ptr<UploadedFile>> files_;
  std::any body_;
};

}  // namespace arborel::web
