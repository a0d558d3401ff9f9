// Limits on time that a test sets (an answer within a second, at most so much
// CPU in a while) multiplied by ARBOREL_TEST_TIME_SCALE, a whole number of at
// least 1 (1 when unset or unreadable). The sanitized runs set it
// (scripts/sanitize.sh): their programs run several times slower while what
// they check is the same; every other run keeps the limits as written.
//
//   client.set_read_timeout(test::scaled(std::chrono::seconds(1)));
//
// Header only; reads the environment at each call.
#pragma once

#include <cstdlib>
#include <string>

namespace arborel::test {

inline int time_scale() {
  const char* text = std::getenv("ARBOREL_TEST_TIME_SCALE");
  if (text == nullptr) return 1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1000) return 1;
  return static_cast<int>(value);
}

template <typename Amount>
Amount scaled(Amount amount) {
  return amount * time_scale();
}

}  // namespace arborel::test
