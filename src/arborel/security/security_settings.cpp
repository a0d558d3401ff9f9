/*
 * Builds and checks the settings that decide which hosts are answered and whether a token is
 * needed. The loader turns the environment into a set of normalized names and an optional token,
 * then hands both to the constructor, which alone enforces the rules between them. Names are
 * normalized before they are stored because accepts_host compares them exactly; split_host_header
 * gives request names the same lower-case, bracket-free form.
 */
#include "arborel/security/security_settings.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel::security {

namespace {

bool is_token_character(char32_t c) {
  // The range test must precede the cast: U+0141 cut to one byte would become 0x41, "A", and pass.
  return c < 0x80 && ACCESS_TOKEN_CHARACTERS.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string environment_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // An unset variable and an empty one give the same result. The value is copied because a later
  // change of the environment may invalidate the pointer.
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

HostNames loopback_host_names() { return HostNames(LOOPBACK_HOST_NAMES.begin(), LOOPBACK_HOST_NAMES.end()); }

SecuritySettings::SecuritySettings(HostNames allowed_hosts, std::optional<std::string> access_token)
    : allowed_hosts_(std::move(allowed_hosts)), access_token_(std::move(access_token)) {
  // The checks read the members, since the parameters have been moved from by now.
  if (allowed_hosts_.contains(ANY_HOST) && !access_token_) {
    throw InvalidValue(std::string(ALLOWED_HOSTS_VARIABLE) + "=" + std::string(ANY_HOST) + " demande aussi " +
                       std::string(ACCESS_TOKEN_VARIABLE) + ".");
  }
  if (!access_token_) return;
  // Eight "é" take 16 bytes in UTF-8 but count as 8 characters, so they fail here on length,
  // before the character check.
  if (arborel::code_point_count(*access_token_) < MINIMUM_ACCESS_TOKEN_LENGTH) {
    throw InvalidValue(std::string(ACCESS_TOKEN_VARIABLE) + " doit compter au moins " +
                       std::to_string(MINIMUM_ACCESS_TOKEN_LENGTH) + " caractères.");
  }
  // The loop has no increment of its own: next_code_point advances position.
  for (std::size_t position = 0; position < access_token_->size();) {
    if (!is_token_character(arborel::next_code_point(*access_token_, position))) {
      throw InvalidValue(std::string(ACCESS_TOKEN_VARIABLE) +
                         " ne doit contenir que des lettres, des chiffres et - _ . ~");
    }
  }
}

bool SecuritySettings::accepts_host(std::string_view host_name) const {
  return allowed_hosts_.contains(ANY_HOST) || allowed_hosts_.contains(host_name);
}

std::string normalize_host_name(std::string_view value) {
  std::string name = arborel::lower_case(arborel::trim(value));
  if (name.starts_with('[')) name.erase(0, 1);
  if (name.ends_with(']')) name.pop_back();
  return name;
}

std::pair<std::string, std::string> split_host_header(std::string_view value) {
  const std::string v = arborel::lower_case(arborel::trim(value));
  if (v.starts_with('[')) {
    const auto close = v.find(']', 1);
    if (close == std::string::npos) return {v.substr(1), ""};
    std::string_view rest = std::string_view(v).substr(close + 1);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    // For "[::1]:8020" the closing bracket is at 4, so the name is the 3 characters "::1" and the
    // port is "8020".
    return {v.substr(1, close - 1), std::string(rest)};
  }
  // Exactly one colon separates a name from a port: "localhost:8020" is split, while a bare "::1"
  // has two and stays whole.
  if (std::count(v.begin(), v.end(), ':') == 1) {
    const auto colon = v.find(':');
    return {v.substr(0, colon), v.substr(colon + 1)};
  }
  return {v, ""};
}

bool is_loopback_host(std::string_view host) {
  const std::string name = normalize_host_name(host);
  if (name == "localhost") return true;
  std::array<unsigned char, 16> address{};
  if (inet_pton(AF_INET, name.c_str(), address.data()) == 1) return address[0] == 127;
  if (inet_pton(AF_INET6, name.c_str(), address.data()) == 1) {
    static constexpr std::array<unsigned char, 16> LOOPBACK{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Comparing bytes rather than text makes "0:0:0:0:0:0:0:1" equal to "::1".
    return address == LOOPBACK;
  }
  return false;
}

SecuritySettings load_security_settings_from_environment() {
  const std::string token_text(arborel::trim(environment_value(ACCESS_TOKEN_VARIABLE)));
  std::optional<std::string> token;
  if (!token_text.empty()) token = token_text;

  HostNames listed;
  const std::string hosts_text = environment_value(ALLOWED_HOSTS_VARIABLE);
  std::string_view rest = hosts_text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    // Blank entries are skipped, so an unset variable leaves the set empty and "Arbre.lan, ,[::1]"
    // gives "arbre.lan" and "::1".
    if (!arborel::trim(entry).empty()) listed.insert(normalize_host_name(entry));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  HostNames allowed_hosts;
  // Listed names keep the server reachable by its loopback names too. A listed "*" without a token
  // is not caught here: the constructor throws.
  if (!listed.empty()) {
    allowed_hosts = std::move(listed);
    allowed_hosts.insert(LOOPBACK_HOST_NAMES.begin(), LOOPBACK_HOST_NAMES.end());
  } else if (!token) {
    allowed_hosts = loopback_host_names();
  } else {
    allowed_hosts.emplace(ANY_HOST);
  }
  return SecuritySettings(std::move(allowed_hosts), std::move(token));
}

std::string generate_access_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so each call fills only what remains. A
    // negative result must be handled before the addition, where the cast would make it huge.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  // Base64 of 32 bytes is 44 characters, the last one padding; the URL-safe
  // alphabet keeps every character within ACCESS_TOKEN_CHARACTERS.
  std::array<unsigned char, 45> encoded{};
  // The 45th byte holds the terminating zero that EVP_EncodeBlock writes but leaves out of the
  // returned length.
  const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
  std::string token(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
  while (token.ends_with('=')) token.pop_back();
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  return token;
}

}  // namespace arborel::security
