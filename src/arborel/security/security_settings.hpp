// Who may talk to the web server: the host names it answers to and the access
// token every client must present, with the host-name helpers of the security
// layer and the loader from the environment.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace arborel::security {

// The host names answered when nothing else is said.
inline constexpr std::array<std::string_view, 3> LOOPBACK_HOST_NAMES{"localhost", "127.0.0.1", "::1"};
// In `allowed_hosts`, accepts every host name; only allowed with a token.
inline constexpr std::string_view ANY_HOST = "*";
inline constexpr std::string_view ALLOWED_HOSTS_VARIABLE = "ARBOREL_ALLOWED_HOSTS";
inline constexpr std::string_view ACCESS_TOKEN_VARIABLE = "ARBOREL_ACCESS_TOKEN";
// Counted in characters.
inline constexpr std::size_t MINIMUM_ACCESS_TOKEN_LENGTH = 16;
// The unreserved characters of URIs: a valid token stands unescaped in the
// query of an address and in a cookie value.
inline constexpr std::string_view ACCESS_TOKEN_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";

using HostNames = std::set<std::string, std::less<>>;

// The loopback names as a set, the default of `SecuritySettings`.
HostNames loopback_host_names();

// Immutable, compared by value; safe to share between threads.
//
// Invariants checked when built: `ANY_HOST` among the allowed hosts requires a
// token; a token has at least 16 characters, all from ACCESS_TOKEN_CHARACTERS.
// The host names are stored and compared exactly as given: pass them in the
// form `normalize_host_name` gives (lower case, no brackets, no port).
class SecuritySettings {
 public:
  // Throws InvalidValue with the French message of the first broken check;
  // every message names the environment variable concerned.
  explicit SecuritySettings(HostNames allowed_hosts = loopback_host_names(),
                            std::optional<std::string> access_token = std::nullopt);

  const HostNames& allowed_hosts() const { return allowed_hosts_; }
  // Absent when no token is required.
  const std::optional<std::string>& access_token() const { return access_token_; }

  // Whether requests addressed to `host_name` are answered: always with
  // `ANY_HOST`, else exactly when the name is allowed (compared as is).
  bool accepts_host(std::string_view host_name) const;

  bool operator==(const SecuritySettings&) const = default;

 private:
  HostNames allowed_hosts_;
  std::optional<std::string> access_token_;
};

// `value` trimmed, in lower case, without one leading "[" and one trailing "]".
// A port is kept.
std::string normalize_host_name(std::string_view value);

// A Host header split into its host name (trimmed, lower case, without IPv6
// brackets) and its port (empty when there is none; not required to be
// digits). Never fails.
std::pair<std::string, std::string> split_host_header(std::string_view value);

// Whether a listening address accepts connections from this computer only:
// "localhost" or an address of 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// The settings from ARBOREL_ACCESS_TOKEN (trimmed; blank means no token) and
// ARBOREL_ALLOWED_HOSTS (comma-separated names added to the loopback names; an
// empty list with a token means every host). Reads the environment at each
// call; throws the InvalidValue of the settings' checks unchanged. Not safe
// against a concurrent change of the environment.
SecuritySettings load_security_settings_from_environment();

// A fresh random access token from the operating system's random source: 43
// characters of ACCESS_TOKEN_CHARACTERS (256 bits). Throws std::system_error
// when the random source fails.
std::string generate_access_token();

}  // namespace arborel::security
