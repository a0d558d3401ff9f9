// Helpers shared by the tests of the API models.
#pragma once

#include <string>

namespace arborel::api::schemas::testing {

// `count` copies of `piece` (a code point given as UTF-8).
inline std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) text += piece;
  return text;
}

}  // namespace arborel::api::schemas::testing
