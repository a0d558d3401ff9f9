// Recognition of uploaded photos by their content alone: a declared type or a
// file name is never trusted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace arborel::storage {

// The most pixels (width x height) an accepted photo may have:
// 1024 x 1024 x 1024 / 4 / 3, rounded down.
inline constexpr std::uint64_t MAXIMUM_IMAGE_PIXELS = 89478485;

// Format name to the extension a photo of that format is stored under.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> PHOTO_FORMAT_SUFFIXES{{
    {"JPEG", ".jpg"},
    {"PNG", ".png"},
    {"WEBP", ".webp"},
    {"GIF", ".gif"},
}};

// The extension (".jpg", ".png", ".webp" or ".gif") under which `content` is
// stored when it is a readable JPEG, PNG, WebP or GIF image: its format
// recognised from its bytes, its dimensions read from its header and not
// above MAXIMUM_IMAGE_PIXELS, its structure checked up to its end without
// decoding its pixels. Absent for anything else: other formats, truncated or
// forged files, empty content. Never throws for any content; pure and safe
// from any thread.
std::optional<std::string> detect_photo_suffix(std::string_view content);

}  // namespace arborel::storage
