// Unicode lower-casing of short texts (file suffixes, media types).
#pragma once

#include <string>
#include <string_view>

namespace arborel::storage {

// `text` with the full Unicode lower-case mapping: the one-to-many mapping of
// U+0130 and the final form of capital sigma at the end of a word included.
// Invalid UTF-8 bytes become U+FFFD. Pure; safe from any thread.
std::string lower_case(std::string_view text);

}  // namespace arborel::storage
