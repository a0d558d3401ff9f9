/*
 * Screens each request in steps that end at the first refusal: screen_request calls find_refusal
 * for the host, fetch-site and origin rules, and turns to the access token only when none of them
 * refuses. The host rule comes first, so the origin rule compares against a Host header whose name
 * has already been accepted. An absent result means "go on" at each step. add_security_headers
 * works on the headers of an answer and depends on none of these decisions.
 */
#include "arborel/security/security_rules.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "arborel/base/text.hpp"
#include "arborel/security/access_token.hpp"

namespace arborel::security {

namespace {

template <std::size_t N>
bool is_among(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_character(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A bracketed host of a URL must be an IPv6 address (a zone may follow "%").
bool is_bracketed_host(std::string_view host) {
  // Without a "%", find gives npos and the whole host is kept; "fe80::1%eth0" is checked as
  // "fe80::1". The copy gives inet_pton the terminated string it needs.
  const std::string address(host.substr(0, host.find('%')));
  unsigned char bytes[16];
  return inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// The network location of a URL by the generic syntax, or absent when the
// URL has no scheme or is malformed.
std::optional<std::string> network_location(std::string_view origin) {
  std::string url;
  for (char c : arborel::trim(origin)) {
    if (c != '\t' && c != '\r' && c != '\n') url += c;
  }
  // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
  // dropped as if they were control characters.
  const auto leading =
      std::find_if(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
  url.erase(url.begin(), leading);

  const auto colon = url.find(':');
  // "null" has no colon and ends here as absent.
  if (colon == std::string::npos || colon == 0 || !is_ascii_letter(url[0]) ||
      !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_character)) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(url).substr(colon + 1);
  // A scheme without "//" gives an empty location, not an absent one. It could only equal an empty
  // Host header, which find_refusal refuses before it compares origins.
  if (!rest.starts_with("//")) return std::string();
  rest.remove_prefix(2);
  const std::string netloc(rest.substr(0, rest.find_first_of("/?#")));

  const auto open = netloc.find('[');
  const auto close = netloc.find(']');
  if ((open == std::string::npos) != (close == std::string::npos)) return std::nullopt;
  if (open != std::string::npos) {
    // Searching from the opening bracket catches "]a[", which has both brackets but in the wrong
    // order.
    const auto end = netloc.find(']', open);
    if (end == std::string::npos || !is_bracketed_host(std::string_view(netloc).substr(open + 1, end - open - 1))) {
      return std::nullopt;
    }
  }
  return netloc;
}

}  // namespace

bool is_navigation(const web::Request& request) {
  return is_navigation_method(request.method()) && header_text(request, "sec-fetch-mode") == "navigate" &&
         is_among(NAVIGATION_DESTINATIONS, header_text(request, "sec-fetch-dest").value_or(""));
}

bool is_same_origin(std::string_view origin, std::string_view host_header) {
  const auto netloc = network_location(origin);
  if (!netloc) return false;
  return arborel::lower_case(*netloc) == arborel::lower_case(arborel::trim(host_header));
}

std::optional<Refusal> find_refusal(const web::Request& request, const SecuritySettings& settings) {
  const std::string host_header = header_text(request, "host").value_or("");
  const std::string host_name = split_host_header(host_header).first;
  // The empty name is tested first, so a request without a Host header is refused even when
  // ANY_HOST is allowed.
  if (host_name.empty() || !settings.accepts_host(host_name)) {
    return Refusal{400, std::string(UNKNOWN_HOST_MESSAGE)};
  }

  const auto fetch_site = header_text(request, "sec-fetch-site");
  // An absent header passes on to the origin rule, as do values outside the list such as
  // "same-origin" and "none". The navigation exception lets a link on another site open a page
  // here.
  if (fetch_site && is_among(FOREIGN_FETCH_SITES, *fetch_site) && !is_navigation(request)) {
    return Refusal{403, std::string(FOREIGN_REQUEST_MESSAGE)};
  }

  if (is_among(UNSAFE_METHODS, request.method())) {
    const auto origin = header_text(request, "origin");
    // An absent Origin is accepted, since clients other than browsers commonly send none; a
    // present "null" is refused.
    if (origin && !is_same_origin(*origin, host_header)) return Refusal{403, std::string(FOREIGN_REQUEST_MESSAGE)};
  }
  return std::nullopt;
}

std::optional<web::Response> screen_request(const web::Request& request, const SecuritySettings& settings) {
  if (auto refusal = find_refusal(request, settings)) return refuse(request, *refusal);
  if (const auto& token = settings.access_token()) return check_access_token(request, *token);
  return std::nullopt;
}

void add_security_headers(web::Headers& headers) {
  for (const auto& [name, value] : SECURITY_HEADERS) {
    // A value already set by the application wins, and the header is not sent twice.
    if (!headers.contains(name)) headers.add(std::string(name), std::string(value));
  }
}

}  // namespace arborel::security
