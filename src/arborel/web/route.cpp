/*
 * Collects route declarations and gives handlers their checked values. RouteGroup merges its
 * prefix and tags into each route as it is added, so a stored Route stands on its own. Call keeps
 * values, files and dependency results in maps keyed by the address of the declaration, and the
 * framework must set values and files before a handler asks for them.
 */
#include "arborel/web/route.hpp"

#include <stdexcept>

namespace arborel::web {

RouteGroup::RouteGroup(std::string prefix, std::vector<std::string> tags)
    : prefix_(std::move(prefix)), tags_(std::move(tags)) {}

RouteGroup& RouteGroup::add(std::string method, std::string path, RouteOptions options, Handler handler) {
  if (options.name.empty()) throw std::logic_error("a route needs a name: " + method + " " + prefix_ + path);
  std::vector<std::string> tags = tags_;
  for (auto& tag : options.tags) tags.push_back(tag);
  options.tags = std::move(tags);
  // Plain concatenation: "/api/profiles" and "/{identifier}" give "/api/profiles/{identifier}",
  // and no slash is added or removed.
  routes_.push_back(Route{std::move(method), prefix_ + path, std::move(options), std::move(handler)});
  return *this;
}

RouteGroup& RouteGroup::get(std::string path, RouteOptions options, Handler handler) {
  return add("GET", std::move(path), std::move(options), std::move(handler));
}
RouteGroup& RouteGroup::post(std::string path, RouteOptions options, Handler handler) {
  return add("POST", std::move(path), std::move(options), std::move(handler));
}
RouteGroup& RouteGroup::put(std::string path, RouteOptions options, Handler handler) {
  return add("PUT", std::move(path), std::move(options), std::move(handler));
}
RouteGroup& RouteGroup::patch(std::string path, RouteOptions options, Handler handler) {
  return add("PATCH", std::move(path), std::move(options), std::move(handler));
}
RouteGroup& RouteGroup::delete_(std::string path, RouteOptions options, Handler handler) {
  return add("DELETE", std::move(path), std::move(options), std::move(handler));
}

// Lookup is by declaration, not by name: copies of one handle share a value, while two handles
// declared separately under the same name do not.
const std::any& Call::value_of(const ParamInfo* param) const {
  auto found = values_.find(param);
  if (found == values_.end()) {
    throw std::logic_error("parameter '" + param->name + "' is not declared by route " + route_->path);
  }
  return found->second;
}

UploadedFile& Call::file(const FileParam& param) {
  UploadedFile* file = optional_file(param);
  if (file == nullptr) throw std::logic_error("file parameter '" + param.id()->name + "' was not sent");
  return *file;
}

UploadedFile* Call::optional_file(const FileParam& param) {
  auto found = files_.find(param.id());
  return found == files_.end() ? nullptr : found->second.get();
}

// Needs are resolved first, depth first. The result is stored only after the function returns, so
// one that throws leaves no entry and would run again if asked for. References handed out earlier
// stay valid, since inserting into a std::map moves no element.
std::any& Call::resolve(const DependencyRef& dependency) {
  auto found = resolved_.find(dependency.get());
  if (found != resolved_.end()) return found->second;
  for (const auto& need : dependency->needs) resolve(need);
  std::any value = dependency->resolve(*this);
  return resolved_[dependency.get()] = std::move(value);
}

}  // namespace arborel::web
