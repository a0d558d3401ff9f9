// Combining hashes of several fields into one, for the records that serve as
// keys of hashed sets and maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// A quick hash of a short text for tables of our own (identifiers of 32
// characters hash in four steps). Not for anything facing an adversary.
inline std::uint64_t quick_text_hash(std::string_view text) {
  constexpr std::uint64_t MULTIPLIER = 0x9e3779b97f4a7c15ULL;
  std::uint64_t hash = text.size() * MULTIPLIER;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + at, 8);
    hash = (hash ^ chunk) * MULTIPLIER;
    hash ^= hash >> 29;
  }
  if (at < text.size()) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, text.data() + at, text.size() - at);
    hash = (hash ^ chunk) * MULTIPLIER;
  }
  hash ^= hash >> 32;
  hash *= 0xd6e8feb86659fd93ULL;
  return hash ^ (hash >> 32);
}

// Hashes texts for unordered containers keyed by std::string, so that they
// are looked up by a view without building a string. Deliberately not
// noexcept: the standard library then keeps each key's hash in its node
// instead of hashing the key again at every step of a bucket walk.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return quick_text_hash(text); }
};

// A hashed map from texts, looked up by view.
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace arborel
