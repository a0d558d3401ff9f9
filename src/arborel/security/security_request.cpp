#include "arborel/security/security_request.hpp"

#include <algorithm>

#include "arborel/base/text.hpp"

namespace arborel::security {

bool is_navigation_method(std::string_view method) {
  return std::find(NAVIGATION_METHODS.begin(), NAVIGATION_METHODS.end(), method) != NAVIGATION_METHODS.end();
}

std::optional<std::string> header_text(const web::Request& request, std::string_view name) {
  const auto value = request.header(name);
  if (!value) return std::nullopt;
  std::string text;
  text.reserve(value->size());
  for (char byte : *value) arborel::append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

web::Response refuse(const web::Request& request, const Refusal& refusal) {
  if (request.path().starts_with("/api/")) return web::Response::detail(refusal.status_code, refusal.message);
  return web::Response::text(refusal.message, refusal.status_code);
}

}  // namespace arborel::security
