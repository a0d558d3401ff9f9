#include "arborel/security/access_token.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "arborel/base/text.hpp"
#include "arborel/security/security_settings.hpp"
#include "arborel/web/percent_encoding.hpp"

namespace arborel::security {

namespace {

web::Response missing_token(const web::Request& request) {
  return refuse(request, Refusal{401, std::string(MISSING_TOKEN_MESSAGE)});
}

bool is_port_text(std::string_view port) {
  return port.size() >= 1 && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> get_access_cookie_name(std::string_view host_header) {
  const std::string port = split_host_header(host_header).second;
  if (port.empty()) return std::string(ACCESS_COOKIE_PREFIX) + "default";
  if (!is_port_text(port)) return std::nullopt;
  return std::string(ACCESS_COOKIE_PREFIX) + port;
}

bool is_same_token(const std::optional<std::string>& given, std::string_view expected) {
  if (!given) return false;
  // Only the length may show through the timing, never where the bytes differ.
  if (given->size() != expected.size()) return false;
  return CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

std::optional<web::Response> check_access_token(const web::Request& request, std::string_view access_token) {
  const std::string& path = request.path();
  for (auto prefix : PUBLIC_PATH_PREFIXES) {
    if (path.starts_with(prefix)) return std::nullopt;
  }

  const auto cookie_name = get_access_cookie_name(header_text(request, "host").value_or(""));
  if (!cookie_name) return missing_token(request);
  if (is_same_token(request.cookie(*cookie_name), access_token)) return std::nullopt;

  const auto& query = request.query();
  std::optional<std::string> given;
  for (const auto& [name, value] : query) {
    if (name == ACCESS_QUERY_PARAMETER) {
      given = value;
      break;
    }
  }
  if (!is_navigation_method(request.method()) || !is_same_token(given, access_token)) {
    return missing_token(request);
  }

  // The address without its token: every `access` pair goes, the others keep
  // their order. The location stays relative, on the scheme, host and port
  // the browser used.
  std::string remaining;
  for (const auto& [name, value] : query) {
    if (name == ACCESS_QUERY_PARAMETER) continue;
    if (!remaining.empty()) remaining += '&';
    remaining += web::percent_encode(name, {}, true) + "=" + web::percent_encode(value, {}, true);
  }
  // A path that begins with two slashes would read as the address of
  // another server ("//other.example/"): the location keeps one.
  std::string_view local_path = path;
  while (local_path.size() > 1 && local_path[0] == '/' && local_path[1] == '/') local_path.remove_prefix(1);
  std::string location(local_path);
  if (!remaining.empty()) location += "?" + remaining;

  std::string cookie = *cookie_name + "=" + std::string(access_token) +
                       "; HttpOnly; Max-Age=" + std::to_string(ACCESS_COOKIE_MAX_AGE_SECONDS) +
                       "; Path=/; SameSite=strict";
  if (request.scheme() == "https") cookie += "; Secure";

  auto answer = web::Response::empty(303);
  answer.headers.add("location", web::percent_encode(location, ":/%#?=@[]!$&'()*+,;"));
  answer.headers.add("set-cookie", std::move(cookie));
  return answer;
}

}  // namespace arborel::security
