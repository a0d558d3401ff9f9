#include "arborel/base/identifiers.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel {

const Regex& IDENTIFIER_PATTERN() {
  static const Regex pattern(IDENTIFIER_PATTERN_TEXT);
  return pattern;
}

namespace {

// 16 bytes from the operating system's random source.
std::array<std::uint8_t, 16> random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// 16 bytes of the operating system's random source, taken from a buffer of
// this thread filled 4 KiB at a time: an import makes hundreds of thousands
// of identifiers, and a system call each costs more than the rest of making
// them (much more in a virtual machine). Not for secrets, which call
// random_bytes themselves.
std::array<std::uint8_t, 16> buffered_random_bytes() {
  constexpr std::size_t BUFFER = 4096;
  thread_local std::array<std::uint8_t, BUFFER> buffer{};
  thread_local std::size_t used = BUFFER;
  std::array<std::uint8_t, 16> bytes{};
  if (used == BUFFER) {
    std::size_t filled = 0;
    while (filled < BUFFER) {
      ssize_t got = getrandom(buffer.data() + filled, BUFFER - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "getrandom");
      }
      filled += static_cast<std::size_t>(got);
    }
    used = 0;
  }
  std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), bytes.begin());
  used += bytes.size();
  return bytes;
}

std::string hexadecimal(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (auto byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

}  // namespace

std::string generate_identifier() {
  auto bytes = buffered_random_bytes();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC variant
  return hexadecimal(bytes);
}

std::vector<std::string> generate_ascending_identifiers(std::size_t count) {
  std::vector<std::string> identifiers;
  identifiers.reserve(count);
  for (std::size_t index = 0; index < count; ++index) identifiers.push_back(generate_identifier());
  std::sort(identifiers.begin(), identifiers.end());
  return identifiers;
}

std::string generate_random_token() { return hexadecimal(random_bytes()); }

bool is_identifier(std::string_view text) {
  if (text.size() != 32) return false;
  // Every record of a tree checks its identifiers when it is read: one pass
  // without a branch per character, which the compiler turns into a few
  // vector instructions.
  bool valid = true;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    valid &= (static_cast<unsigned char>(byte - '0') < 10) | (static_cast<unsigned char>(byte - 'a') < 6);
  }
  return valid;
}

void check_identifier(std::string_view identifier) {
  if (!is_identifier(identifier)) throw DomainError("Identifiant invalide : " + quoted(identifier));
}

std::string validate_identifier(std::string_view identifier) {
  check_identifier(identifier);
  return std::string(identifier);
}

}  // namespace arborel
