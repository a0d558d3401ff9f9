// Full Unicode lower-casing: file suffixes, media types, names compared
// without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace arborel {

// `text` with the full Unicode lower-case mapping: the one-to-many mapping of
// U+0130 and the final form of capital sigma at the end of a word included.
// Invalid UTF-8 bytes become U+FFFD. Pure; safe from any thread.
std::string full_lower_case(std::string_view text);

}  // namespace arborel
