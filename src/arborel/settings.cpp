#include "arborel/settings.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel {

namespace {

std::optional<std::string> environment_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The decimal integer of `text` in its canonical form (sign only when
// negative, no leading zeros), whatever its size, so that an out-of-range
// message shows the number itself rather than an overflow.
std::string canonical_integer(std::string_view text) {
  std::string_view digits = arborel::trim(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool valid = !digits.empty();
  for (char c : digits) valid = valid && c >= '0' && c <= '9';
  if (!valid) {
    throw InvalidValue(std::string(PORT_VARIABLE) + " is not a decimal integer: " + arborel::quoted(text));
  }
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  std::string result = negative ? "-" : "";
  result += digits.substr(first);
  return result;
}

}  // namespace

GeocoderSettings load_geocoder_settings_from_environment() {
  auto value = environment_value(GEOCODER_URL_VARIABLE);
  if (!value || value->empty()) return GeocoderSettings{};
  return GeocoderSettings{*value};
}

StorageSettings load_storage_settings_from_environment() {
  auto value = environment_value(DATA_DIRECTORY_VARIABLE);
  if (!value || value->empty()) return StorageSettings{};
  return StorageSettings{std::filesystem::path(*value)};
}

ServerSettings load_settings_from_environment() {
  ServerSettings settings;
  if (auto host = environment_value(HOST_VARIABLE)) settings.host = *host;
  auto port_text = environment_value(PORT_VARIABLE).value_or(std::to_string(DEFAULT_PORT));
  std::string port = canonical_integer(port_text);
  // At most five digits and no sign can be in range; anything longer is out
  // of range without being converted.
  if (port.front() == '-' || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
    throw InvalidValue(std::string(PORT_VARIABLE) + " out of range: " + port);
  }
  settings.port = std::stoi(port);
  return settings;
}

}  // namespace arborel
