// Finding the coordinates of a place text: the system's only client of an
// outside network service. The application and the map routes know the
// geocoder only through the `Geocoder` interface, so tests and tools can hand
// the application another one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "arborel/settings.hpp"

namespace arborel {

// The least time between the end of one exchange and the start of the next,
// in seconds: the public service allows one request a second.
inline constexpr double MINIMUM_INTERVAL = 1.1;
// The most time one exchange may take, connection included, in seconds.
inline constexpr double TIMEOUT = 10.0;
// The file of a data directory through which every geocoder using that
// directory, in any process, keeps to MINIMUM_INTERVAL.
inline constexpr std::string_view GEOCODER_PACING_FILE = "geocoder.lock";
// The message of an answer that holds no readable first result.
inline constexpr std::string_view UNREADABLE_ANSWER = "Réponse du géocodeur illisible";
// The most bytes of an answer's body read: a search with limit=1 answers a
// few kilobytes, and a larger body is refused, not held in memory.
inline constexpr std::size_t MAXIMUM_ANSWER_BYTES = 1048576;
// The message of a body longer than MAXIMUM_ANSWER_BYTES.
inline constexpr std::string_view ANSWER_TOO_LARGE = "Réponse du géocodeur trop volumineuse (plus de 1 Mo)";
// The message of a first result whose latitude is outside -90..90 or whose
// longitude is outside -180..180.
inline constexpr std::string_view IMPOSSIBLE_COORDINATES =
    "Réponse du géocodeur hors limites (latitude ou longitude impossible)";

// "Arborel/<version> (application de genealogie personnelle)": the
// User-Agent of every request.
const std::string& USER_AGENT();

// What a lookup found. Immutable value.
struct GeocodeResult {
  double latitude = 0.0;   // degrees
  double longitude = 0.0;  // degrees
  std::string display_name;

  friend bool operator==(const GeocodeResult&, const GeocodeResult&) = default;
};

// A lookup that failed: the service could not be reached or its answer could
// not be read. `what()` is the message, shown inside a French sentence.
class GeocodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One geocoder serves every request and every worker thread of a run: an
// implementation guards its own state.
class Geocoder {
 public:
  virtual ~Geocoder() = default;
  // The place that `query` names, or absent when nothing matches. Throws
  // GeocodingError when the service cannot answer.
  virtual std::optional<GeocodeResult> search(std::string_view query) = 0;
};

// The query string of a search for `query`: q, format=jsonv2, limit=1,
// accept-language=fr, each key and value percent-encoded from its UTF-8 bytes
// (letters, digits and "_.-~" kept, a space as "+", every other byte as
// upper-case "%XX"). Pure.
std::string search_query_string(std::string_view query);

// The geocoder over a Nominatim search endpoint (libcurl). Building it opens
// no connection, and it holds nothing to close. Thread-safe: searches of all
// threads go out one at a time, each starting at least MINIMUM_INTERVAL after
// the end of the previous exchange (a failed one included); a thread waits
// for the exchanges of the threads ahead of it.
class NominatimGeocoder : public Geocoder {
 public:
  // `url` is kept as given: a search endpoint without query part. With a
  // `pacing_file`, the interval is also kept with every other geocoder that
  // uses the same file, in this process or another (an exclusive lock on the
  // file during the wait and the exchange, and the end of the last exchange
  // written in it); the file is created when missing.
  explicit NominatimGeocoder(std::string url = std::string(NOMINATIM_URL),
                             std::optional<std::filesystem::path> pacing_file = std::nullopt);

  const std::string& url() const { return url_; }

  // GET `url`?search_query_string(query) with USER_AGENT, TLS checked, within
  // TIMEOUT. Absent for an answer that is empty or false (an empty list,
  // null, false, 0, "", {}); else the first result's "lat" and "lon" (finite
  // JSON numbers or texts of decimal numbers) and "display_name" (the query
  // itself when that is missing or not a text). Throws GeocodingError with
  // the client's or the JSON reader's message when the exchange fails (no
  // connection, time-out, error status, dropped connection, a body that is
  // not JSON), with ANSWER_TOO_LARGE past MAXIMUM_ANSWER_BYTES of body (the
  // rest is not read), with UNREADABLE_ANSWER when the answer is neither
  // empty nor a list whose first item is a readable result, with
  // IMPOSSIBLE_COORDINATES for a result off the globe, and with a message of
  // its own when the pacing file cannot be used.
  std::optional<GeocodeResult> search(std::string_view query) override;

 private:
  std::string url_;
  std::optional<std::filesystem::path> pacing_file_;
  // Serialises the paced part of a search; never held while taking another
  // lock but the pacing file's.
  std::mutex lock_;
  // When the last exchange ended, in seconds on the monotonic clock.
  double last_request_ = 0.0;
};

}  // namespace arborel
