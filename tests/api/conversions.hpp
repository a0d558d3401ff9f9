// Helpers shared by the tests of the API models.
#pragma once

#include <functional>
#include <string>

#include "arborel/errors.hpp"

namespace arborel::api::testing {

// The French message of the DomainError that `convert` raises, or
// "<accepted>" when it raises none.
inline std::string refusal_of(const std::function<void()>& convert) {
  try {
    convert();
  } catch (const DomainError& error) {
    return error.what();
  }
  return "<accepted>";
}

// `count` copies of `piece` (a code point given as UTF-8).
inline std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) text += piece;
  return text;
}

}  // namespace arborel::api::testing
