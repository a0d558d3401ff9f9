// How the security checks read a request, why they refuse one, and the answer
// they send in place of the application's.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arborel::security {

// Compared exactly.
inline constexpr std::array<std::string_view, 2> NAVIGATION_METHODS{"GET", "HEAD"};

bool is_navigation_method(std::string_view method);

// A header list as (name, value) pairs, in the order received or sent.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The request as the security checks see it. Immutable once built; belongs to
// one request.
class SecurityRequest {
 public:
  // `method` as the server reports it (upper case); `path` decoded, without
  // the query, in UTF-8; `query_string` raw, without "?"; `scheme` "http" or
  // "https"; `headers` raw, values as received.
  SecurityRequest(std::string method, std::string path, std::string query_string, std::string scheme,
                  HeaderList headers);

  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }
  const std::string& query_string() const { return query_string_; }
  const std::string& scheme() const { return scheme_; }

  // The first value of the header named `name` (compared without regard to
  // letter case), its bytes read as Latin-1 and returned in UTF-8; absent when
  // the request has no such header.
  std::optional<std::string> header(std::string_view name) const;

 private:
  std::string method_;
  std::string path_;
  std::string query_string_;
  std::string scheme_;
  HeaderList headers_;
};

// Why a request is not passed to the application: status 400, 401 or 403 and
// a French message for the user. Immutable.
struct Refusal {
  int status_code;
  std::string message;

  bool operator==(const Refusal&) const = default;
};

// An answer that the security layer sends itself, in place of the
// application's: never compressed, never seen by the error handlers. Header
// names in lower case; the security headers are added when it is sent.
struct SecurityAnswer {
  int status_code = 200;
  HeaderList headers;
  std::string body;

  // The first value of a header named exactly `name`, absent when none.
  std::optional<std::string> header(std::string_view name) const;
};

// The answer carrying `refusal`: under "/api/" the JSON object {"detail":
// message} (compact, UTF-8 unescaped, "application/json"), elsewhere the
// message as "text/plain; charset=utf-8"; both with a Content-Length.
SecurityAnswer refuse(const SecurityRequest& request, const Refusal& refusal);

}  // namespace arborel::security
