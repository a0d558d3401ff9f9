#include "arborel/geocoding.hpp"

#include <utility>

namespace arborel {

NominatimGeocoder::NominatimGeocoder(std::string url) : url_(std::move(url)) {}

std::optional<GeocodeResult> NominatimGeocoder::search(std::string_view) {
  std::lock_guard guard(lock_);
  throw GeocodingError("Géocodage indisponible dans cette version");
}

}  // namespace arborel
