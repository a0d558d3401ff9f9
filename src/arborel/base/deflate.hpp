// Raw deflate in pieces that join into one stream: each piece is compressed
// on its own (so pieces may be compressed on several threads at once, as
// pigz does) and refers to nothing before it but the dictionary it was
// primed with, which is the text just before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arborel {

// How far back a deflate stream may refer: the text before a piece that is
// worth priming it with.
inline constexpr std::size_t DEFLATE_WINDOW = 32768;

struct DeflatedPiece {
  std::string bytes;      // raw deflate, no header
  std::uint32_t crc = 0;  // CRC-32 of the text
  std::size_t size = 0;   // length of the text
};

// `text` as a run of raw deflate blocks ended by a flush to a byte boundary
// (by the stream's final block when `last`), primed with `dictionary` (at
// most DEFLATE_WINDOW bytes, the text that comes just before it in the
// stream). Pieces made this way in stream order, the last one with `last`,
// joined make one deflate stream of their texts joined; a stream may also
// end with the piece of an empty text marked `last`. The bytes hold room
// for the text uncompressed. Throws std::runtime_error when zlib fails.
DeflatedPiece deflate_piece(std::string_view text, std::string_view dictionary, int level, bool last);

// The CRC-32 of two texts one after the other, from the CRC-32 of each and
// the length of the second.
std::uint32_t combined_crc(std::uint32_t first, std::uint32_t second, std::size_t second_size);

}  // namespace arborel
