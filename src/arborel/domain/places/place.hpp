// Places of a tree: the key under which every spelling of one place is
// grouped and its coordinates stored, the cleaned text of a place, the texts
// to send to a geocoder, and the record of the coordinates known for a key.
//
// Everything here is pure computation on texts and records: no input or
// output, no clock, no shared mutable state. Safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/enumeration.hpp"

namespace arborel::domain::places {

// How the coordinates of a place were obtained. A key without a stored Place
// was never looked for; that state has no member.
struct PlaceStatusTraits {
  enum Value : unsigned char { FOUND, NOT_FOUND, MANUAL };
  static constexpr std::string_view NAME = "PlaceStatus";
  static constexpr std::array<std::string_view, 3> TEXTS{"found", "not_found", "manual"};
};
using PlaceStatus = Enumeration<PlaceStatusTraits>;

// The coordinates known for one place key. Immutable plain record; it checks
// nothing: which status goes with which fields is the rule of the routes that
// make places (FOUND: coordinates and display name; NOT_FOUND: neither;
// MANUAL: coordinates only). Safe to share between threads.
struct Place {
  std::string key;    // place_key of the label; never empty
  std::string label;  // the place as first written in the family, cleaned
  PlaceStatus status = PlaceStatus::NOT_FOUND;
  std::optional<std::string> query{};         // the text the user typed for the geocoder, when not the label
  std::optional<double> latitude{};           // degrees
  std::optional<double> longitude{};          // degrees
  std::optional<std::string> display_name{};  // the geocoder's full name

  // Both coordinates are known, whatever the status says.
  bool is_located() const { return latitude.has_value() && longitude.has_value(); }

  friend bool operator==(const Place&, const Place&) = default;
};

// `text` with every run of white space made one space, then spaces, commas
// and semicolons trimmed at both ends. Inner separators stay as written.
// Applying it to its own result changes nothing. Invalid UTF-8 bytes read as
// U+FFFD. Never fails.
std::string clean_place_text(std::string_view text);

// The key of a place text: the cleaned text, case folded, decomposed by
// compatibility (NFKD) and stripped of combining marks, each a pass of its
// own, in that order. Spellings that differ only by case, accents or spacing
// share one key; abbreviations are not expanded. Empty for a text of
// separators or marks only, which every caller treats as no place. Never
// fails.
std::string place_key(std::string_view text);

// The texts to try with a geocoder for a place text or a typed query, most
// precise first: the whole text with "St"/"Ste" abbreviations written out,
// then without the parts that are codes (digits and spaces only), then the
// first named part alone; each once, empty ones left out. Empty when the text
// cleans to nothing. Never fails.
std::vector<std::string> geocoding_queries(std::string_view text);

}  // namespace arborel::domain::places

template <>
struct std::hash<arborel::domain::places::Place> {
  std::size_t operator()(const arborel::domain::places::Place& place) const noexcept;
};
