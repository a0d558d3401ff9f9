// Combining hashes of several fields into one, for the records that serve as
// keys of hashed sets and maps.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace arborel {

// Mixes the hash of `value` into `seed`. The result depends on the order of
// the calls, so records hash their fields in declaration order.
template <typename T>
void hash_combine(std::size_t& seed, const T& value) {
  std::size_t hash = std::hash<T>{}(value);
  seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Presence is mixed in, so that an absent value and a present zero hash apart.
template <typename T>
void hash_combine(std::size_t& seed, const std::optional<T>& value) {
  hash_combine(seed, value.has_value());
  if (value) hash_combine(seed, *value);
}

}  // namespace arborel
