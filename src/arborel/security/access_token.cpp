#include "arborel/security/access_token.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "arborel/base/text.hpp"
#include "arborel/security/security_settings.hpp"

namespace arborel::security {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every byte of `text` but the ASCII letters, digits, "_.-~" and the bytes of
// `safe` as %XX (upper-case hex); a space as "+" when `space_as_plus`.
std::string percent_encode(std::string_view text, std::string_view safe, bool space_as_plus) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_alphanumeric(byte) || std::string_view("_.-~").find(c) != std::string_view::npos ||
        safe.find(c) != std::string_view::npos) {
      out += c;
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

// Bytes that may not be valid UTF-8 made into text, each invalid byte U+FFFD.
void append_as_utf8(std::string& out, std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    const std::size_t start = position;
    const char32_t c = arborel::next_code_point(bytes, position);
    if (c == 0xFFFD) {
      arborel::append_utf8(out, c);
    } else {
      out.append(bytes.substr(start, position - start));
    }
  }
}

// One name or value of a form-encoded query, given in UTF-8: "+" is a space,
// and each run of ASCII characters has its escapes decoded as UTF-8. A "%"
// not followed by two hexadecimal digits stays as written.
std::string form_decode(std::string_view piece) {
  std::string text(piece);
  std::replace(text.begin(), text.end(), '+', ' ');
  if (text.find('%') == std::string::npos) return text;
  std::string out;
  std::string run;
  auto flush = [&] {
    append_as_utf8(out, run);
    run.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      flush();
      out += text[i];
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      run += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      run += text[i];
    }
  }
  flush();
  return out;
}

SecurityAnswer missing_token(const SecurityRequest& request) {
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

std::optional<std::string> read_cookie(const SecurityRequest& request, std::string_view name) {
  const std::string text = request.header("cookie").value_or("");
  std::string_view rest = text;
  while (true) {
    const auto separator = rest.find(';');
    const std::string_view piece = arborel::trim(rest.substr(0, separator));
    const auto equals = piece.find('=');
    const std::string_view key = piece.substr(0, equals);
    if (key == name) {
      return std::string(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
    }
    if (separator == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

bool is_same_token(const std::optional<std::string>& given, std::string_view expected) {
  if (!given) return false;
  // Only the length may show through the timing, never where the bytes differ.
  if (given->size() != expected.size()) return false;
  return CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
}

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query_string) {
  std::string text;
  text.reserve(query_string.size());
  for (char byte : query_string) arborel::append_utf8(text, static_cast<unsigned char>(byte));

  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view rest = text;
  while (true) {
    const auto separator = rest.find('&');
    const std::string_view piece = rest.substr(0, separator);
    if (!piece.empty()) {
      const auto equals = piece.find('=');
      const std::string_view name = piece.substr(0, equals);
      const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
      pairs.emplace_back(form_decode(name), form_decode(value));
    }
    if (separator == std::string_view::npos) return pairs;
    rest.remove_prefix(separator + 1);
  }
}

std::optional<SecurityAnswer> check_access_token(const SecurityRequest& request, std::string_view access_token) {
  const std::string& path = request.path();
  for (auto prefix : PUBLIC_PATH_PREFIXES) {
    if (path.starts_with(prefix)) return std::nullopt;
  }

  const auto cookie_name = get_access_cookie_name(request.header("host").value_or(""));
  if (!cookie_name) return missing_token(request);
  if (is_same_token(read_cookie(request, *cookie_name), access_token)) return std::nullopt;

  const auto query = parse_form_query(request.query_string());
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
    remaining += percent_encode(name, "", true) + "=" + percent_encode(value, "", true);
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

  SecurityAnswer answer;
  answer.status_code = 303;
  answer.headers = {{"content-length", "0"},
                    {"location", percent_encode(location, ":/%#?=@[]!$&'()*+,;", false)},
                    {"set-cookie", std::move(cookie)}};
  return answer;
}

}  // namespace arborel::security
