// A small blocking HTTP/1.1 client for tests: one keep-alive connection to a
// server on 127.0.0.1, any method, headers and body, or raw bytes.
//
//   test::HttpClient client(port);
//   auto answer = client.get("/api/health");
//   EXPECT_EQ(answer.status, 200);
//   auto json = answer.json();
//
// Not thread-safe: one client per thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace arborel::test {

struct HttpAnswer {
  int status = 0;
  // Header fields in the order received; names as sent by the server.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // as received (still compressed when gzip was used)

  // The first value of a header (case-insensitive name), or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The body parsed as JSON (gunzipped first when Content-Encoding is gzip).
  boost::json::value json() const;
  // The body, gunzipped when Content-Encoding is gzip.
  std::string text() const;
};

class HttpClient {
 public:
  explicit HttpClient(unsigned short port, std::string host = "127.0.0.1");
  ~HttpClient();

  // Sends one request and reads its answer. A "host" header is added unless
  // given; Content-Length is set from `body` unless a header sets it or
  // Transfer-Encoding. For HEAD the answer has no body.
  HttpAnswer request(std::string_view method, std::string_view target,
                     std::vector<std::pair<std::string, std::string>> headers = {}, std::string_view body = {});
  HttpAnswer get(std::string_view target, std::vector<std::pair<std::string, std::string>> headers = {});
  HttpAnswer post_json(std::string_view target, std::string_view json,
                       std::vector<std::pair<std::string, std::string>> headers = {});

  // Sends bytes as they are.
  void send_raw(std::string_view bytes);
  // Reads one answer (after send_raw). `head` when it answers a HEAD.
  HttpAnswer read_answer(bool head = false);
  // True when the server has closed the connection (reads nothing more).
  bool closed_by_server();
  // Opens a new connection (the next request uses it).
  void reconnect();
  // Makes every later read fail (throw) when the server sends nothing for
  // `limit`; for tests that must see an answer come within a bound.
  void set_read_timeout(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A multipart/form-data body: returns (content type, body).
struct FormPart {
  std::string name;
  std::string content;
  std::string file_name{};  // a file part when not empty
  std::string content_type{};
};
std::pair<std::string, std::string> multipart_body(const std::vector<FormPart>& parts);

// `data` gunzipped. Throws std::runtime_error when it is not gzip.
std::string gunzip(std::string_view data);

}  // namespace arborel::test
