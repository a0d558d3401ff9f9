// One HTTP request as the application sees it, independent of the server.
//
// A Request belongs to the one worker thread that handles it; it is not safe
// to share between threads.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/web/headers.hpp"

namespace arborel::web {

class State;

// Where the bytes of a request body come from. The server's source pulls
// them from the connection; tests may give a whole body at once.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads up to `size` bytes into `buffer`; returns 0 at the end of the body.
  // Throws HttpError (400, 408) when the client breaks off or is too slow.
  virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
};

class Request {
 public:
  // `target` is the request target as sent ("/path?query"), read as browsers
  // write it: bytes that a URI cannot hold raw ("[", "|", a "%" without two
  // hex digits in the query...) are taken as themselves. Throws HttpError
  // 400 when it is still not a valid origin-form target (a broken escape in
  // the path).
  Request(std::string method, std::string_view target, Headers headers, std::shared_ptr<BodySource> body = {});
  // A request with its whole body given as text (tests, internal calls).
  Request(std::string method, std::string_view target, Headers headers, std::string body);

  // The method as sent, upper case for every normal client ("GET", "POST").
  const std::string& method() const { return method_; }
  // The target as sent.
  const std::string& target() const { return target_; }
  // The path, percent-decoded, without the query.
  const std::string& path() const { return path_; }
  // The path as sent, still encoded (raw bytes that a URI cannot hold
  // escaped).
  const std::string& raw_path() const { return raw_path_; }
  // The query string as sent, without "?" (empty when there is none), raw
  // bytes that a URI cannot hold escaped ("%zz" becomes "%25zz"; a byte
  // above 0x7F, read as Latin-1, becomes the escapes of its UTF-8 form).
  const std::string& query_string() const { return query_string_; }
  // The query parameters by the rules of form encoding, in the order sent,
  // repeats included: "+" is a space, escapes are decoded as UTF-8 (an
  // invalid sequence gives U+FFFD), raw bytes above 0x7F are Latin-1, a
  // piece without "=" has an empty value and empty pieces are skipped.
  const std::vector<std::pair<std::string, std::string>>& query() const { return query_; }
  // The last value of a query parameter, or nothing.
  std::optional<std::string_view> query_value(std::string_view name) const;

  const Headers& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const { return headers_.get(name); }
  // The value of the first cookie named exactly `name` (letter case
  // included) in the first Cookie header, unchanged (no unquoting, no
  // decoding); nothing when there is none. Pieces are split at ";" and
  // trimmed, so "name = v" has the name "name " and never matches "name".
  std::optional<std::string> cookie(std::string_view name) const;

  // "http" unless the server, behind TLS, says otherwise.
  const std::string& scheme() const { return scheme_; }
  void set_scheme(std::string scheme) { scheme_ = std::move(scheme); }

  // The whole body, read on first use and kept. Throws HttpError 413 when
  // it is longer than `body_limit()`.
  const std::string& body();
  // Reads the next piece of the body, streaming; 0 at its end. Do not mix
  // with body() after the first piece.
  std::size_t read_body(char* buffer, std::size_t size);
  // Gives the request its body (the server does once it has read it).
  void set_body_source(std::shared_ptr<BodySource> source);
  // True when the whole body has been read (or there was none).
  bool body_consumed() const { return body_done_; }
  std::size_t body_limit() const { return body_limit_; }
  void set_body_limit(std::size_t limit) { body_limit_ = limit; }

  // Values of the path template parameters of the matched route, decoded.
  const std::map<std::string, std::string, std::less<>>& path_params() const { return path_params_; }
  void set_path_params(std::map<std::string, std::string, std::less<>> params) { path_params_ = std::move(params); }

  // The application's state (services set up when it was built).
  const State& state() const;
  void set_state(const State* state) { state_ = state; }

  // The client's address, "ip:port" (empty outside a server).
  const std::string& client() const { return client_; }
  void set_client(std::string client) { client_ = std::move(client); }

 private:
  std::string method_;
  std::string target_;
  std::string path_;
  std::string raw_path_;
  std::string query_string_;
  std::vector<std::pair<std::string, std::string>> query_;
  Headers headers_;
  std::string scheme_ = "http";
  std::shared_ptr<BodySource> source_;
  std::optional<std::string> body_;
  bool body_done_ = false;
  std::size_t body_limit_ = 64u * 1024 * 1024;
  std::map<std::string, std::string, std::less<>> path_params_;
  const State* state_ = nullptr;
  std::string client_;
};

}  // namespace arborel::web
