// A place of the tree and its coordinates, as the map stores them once per
// place key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/base/enumeration.hpp"

namespace arborel::domain {

// How the coordinates of a place were obtained.
struct PlaceStatusTraits {
  enum Value : unsigned char { FOUND, NOT_FOUND, MANUAL };
  static constexpr std::string_view NAME = "PlaceStatus";
  static constexpr std::array<std::string_view, 3> TEXTS{"found", "not_found", "manual"};
};
using PlaceStatus = Enumeration<PlaceStatusTraits>;

// A located (or unlocatable) place. Immutable plain record; it checks
// nothing: which status goes with which fields is the map's rule. Safe to
// share between threads.
struct Place {
  std::string key;    // the place key (place_key of the label)
  std::string label;  // the place as first written in the family
  PlaceStatus status = PlaceStatus::NOT_FOUND;
  std::optional<std::string> query{};  // sent to the geocoder when it differs from the label
  std::optional<double> latitude{};    // degrees
  std::optional<double> longitude{};   // degrees
  std::optional<std::string> display_name{};  // the geocoder's full name

  friend bool operator==(const Place&, const Place&) = default;
};

// The key under which a place is stored: runs of white space made one space,
// spaces, commas and semicolons trimmed at both ends, then case folded,
// decomposed (NFKD) and stripped of combining marks. Spellings that differ
// only by case, accents or spacing share one key. Invalid UTF-8 bytes read as
// U+FFFD. Pure; never fails.
std::string place_key(std::string_view text);

}  // namespace arborel::domain
