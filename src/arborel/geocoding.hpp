// Finding the coordinates of a place text. The application and the map
// routes know the geocoder only through the `Geocoder` interface, so tests
// and tools can hand the application another one.
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace arborel {

// The search endpoint of the public Nominatim service of OpenStreetMap.
inline constexpr std::string_view NOMINATIM_URL = "https://nominatim.openstreetmap.org/search";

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

// The geocoder over a Nominatim search endpoint. Building it opens no
// connection, and it holds nothing to close. Thread-safe.
class NominatimGeocoder : public Geocoder {
 public:
  // `url` is kept as given: a search endpoint without query part.
  explicit NominatimGeocoder(std::string url = std::string(NOMINATIM_URL));

  const std::string& url() const { return url_; }

  // Not available in this version: throws GeocodingError without touching
  // the network.
  std::optional<GeocodeResult> search(std::string_view query) override;

 private:
  std::string url_;
  // Serialises the paced part of a search.
  std::mutex lock_;
  // When the last exchange ended, in seconds on the monotonic clock.
  double last_request_ = 0.0;
};

}  // namespace arborel
