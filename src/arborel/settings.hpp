// Server configuration, read from environment variables with safe defaults.
// There is no configuration file.
//
// The records are immutable values, compared field by field, safe to share
// between threads. They check nothing when built: the port's range is the
// loader's business, and the data directory is created by the profile
// manager when it opens it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arborel {

// The application's version: the API description, the health answer, the
// front end's page and the geocoder's User-Agent.
inline constexpr std::string_view APPLICATION_VERSION = ARBOREL_VERSION;

inline constexpr std::string_view DEFAULT_HOST = "127.0.0.1";
inline constexpr int DEFAULT_PORT = 8020;
// Relative: resolved against the working directory when the profile manager
// opens it.
inline constexpr std::string_view DEFAULT_DATA_DIRECTORY = "data";

// The search endpoint of the public Nominatim service of OpenStreetMap.
inline constexpr std::string_view NOMINATIM_URL = "https://nominatim.openstreetmap.org/search";

inline constexpr std::string_view DATA_DIRECTORY_VARIABLE = "ARBOREL_DATA_DIRECTORY";
inline constexpr std::string_view GEOCODER_URL_VARIABLE = "ARBOREL_GEOCODER_URL";
inline constexpr std::string_view HOST_VARIABLE = "ARBOREL_HOST";
inline constexpr std::string_view PORT_VARIABLE = "ARBOREL_PORT";

// Network settings of the web server.
struct ServerSettings {
  std::string host{DEFAULT_HOST};
  int port = DEFAULT_PORT;

  friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// Where the profiles (databases and uploaded files) live.
struct StorageSettings {
  std::filesystem::path data_directory{DEFAULT_DATA_DIRECTORY};

  friend bool operator==(const StorageSettings&, const StorageSettings&) = default;
};

// Where places are looked up: a search endpoint without query part.
struct GeocoderSettings {
  std::string url{NOMINATIM_URL};

  friend bool operator==(const GeocoderSettings&, const GeocoderSettings&) = default;
};

// ARBOREL_GEOCODER_URL exactly as written, or NOMINATIM_URL when it is absent
// or empty. Reads the environment at each call; never throws.
GeocoderSettings load_geocoder_settings_from_environment();

// ARBOREL_DATA_DIRECTORY exactly as written (not trimmed, not made absolute,
// not checked), or DEFAULT_DATA_DIRECTORY when it is absent or empty. Reads
// the environment at each call; never throws.
StorageSettings load_storage_settings_from_environment();

// ARBOREL_HOST as written (empty stays empty), DEFAULT_HOST when absent;
// ARBOREL_PORT as a decimal integer (surrounding white space, one sign and
// leading zeros accepted), DEFAULT_PORT when absent. Throws InvalidValue
// when the port is no integer (an empty value included: never the default),
// and InvalidValue "ARBOREL_PORT out of range: <port>" outside 1..65535.
// Reads the environment at each call.
ServerSettings load_settings_from_environment();

}  // namespace arborel
