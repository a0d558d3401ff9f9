// A stand-in for the geocoding service, served on 127.0.0.1 for one test:
// it records when each request arrived, its target and its headers, answers
// as the test tells it, and records when each answer was sent. No test
// reaches the internet.
//
//   FakeGeocoderService service;
//   service.answer_with([](const FakeRequest& request) { return FakeAnswer{200, "[]"}; });
//   NominatimGeocoder geocoder(service.url());
//
// Thread-safe: the service answers on its own thread, one connection at a
// time, while the test reads what it recorded.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace arborel::test {

struct FakeRequest {
  std::chrono::steady_clock::time_point arrived;     // its first bytes were read
  std::chrono::steady_clock::time_point answered{};  // its answer was ready to go (or to be dropped); unset before
  std::string target;                                // path and query string, as sent
  std::string query_string;                          // after "?", as sent
  std::string q;                                     // the parameter q, decoded
  std::map<std::string, std::string> headers;        // names in lower case
};

struct FakeAnswer {
  int status = 200;
  std::string body = "[]";
  bool drop = false;                   // close the connection without answering
  std::chrono::milliseconds delay{0};  // wait before answering
  bool unannounced_length = false;     // no Content-Length: the closing of the connection ends the body
};

class FakeGeocoderService {
 public:
  FakeGeocoderService();
  ~FakeGeocoderService();
  FakeGeocoderService(const FakeGeocoderService&) = delete;
  FakeGeocoderService& operator=(const FakeGeocoderService&) = delete;

  // "http://127.0.0.1:<port>/search".
  std::string url() const;
  // How to answer each request; by default an empty list ("[]").
  void answer_with(std::function<FakeAnswer(const FakeRequest&)> answer);
  // Answers by the decoded q: a known text gets one result at the given
  // coordinates, named "<q>, France"; others an empty list.
  void know(std::map<std::string, std::pair<double, double>> places);
  // Every request so far, in order of arrival.
  std::vector<FakeRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The smallest gap between the answer to a request and the arrival of the
// next one, in seconds; a large number when there are fewer than two. Call
// it once every request was answered.
double smallest_gap(const std::vector<FakeRequest>& requests);

}  // namespace arborel::test
