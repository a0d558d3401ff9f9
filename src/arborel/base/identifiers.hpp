// Identifiers of persons, unions, events, documents and profiles: 32
// lower-case hexadecimal digits, the bits of a random version-4 UUID.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/regex.hpp"

namespace arborel {

inline constexpr std::string_view IDENTIFIER_PATTERN_TEXT = "^[0-9a-f]{32}$";

// The compiled identifier pattern, built once.
const Regex& IDENTIFIER_PATTERN();

// A new random identifier (version-4 UUID without hyphens) from the operating
// system's random source. Never fails.
std::string generate_identifier();

// `count` new identifiers, as generate_identifier makes them, in ascending
// order. Records given them in the order they are written make a table or
// index keyed by identifier grow at its end instead of at random places:
// each page is written once and left full.
std::vector<std::string> generate_ascending_identifiers(std::size_t count);

// 16 random bytes from the same source as 32 lower-case hexadecimal digits,
// all bits random (the form of an identifier, not drawn as a UUID).
std::string generate_random_token();

// True when `text` is 32 characters among 0-9 and a-f, and nothing else.
bool is_identifier(std::string_view text);

// Returns `identifier` unchanged when it is an identifier; throws DomainError
// "Identifiant invalide : <quoted text>" otherwise.
std::string validate_identifier(std::string_view identifier);

// As validate_identifier, for records that keep their own copy: returns
// nothing, so that checking costs no copy.
void check_identifier(std::string_view identifier);

}  // namespace arborel
