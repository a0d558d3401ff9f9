// Compression of answers: gzip of every answer whose body is `minimum_size`
// bytes or more, when the request's Accept-Encoding accepts gzip. A text
// body is compressed at once; a file or a streamed body is compressed while
// it is sent (chunked, its length being unknown in advance). Left alone:
// answers that already carry a Content-Encoding, answers without a body
// (HEAD, 204, 304) and parts of files (206, 416). Compressed answers carry
// "Vary: Accept-Encoding".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/web/middleware.hpp"

namespace arborel::web {

// The middleware; thread-safe (it keeps no state).
Middleware gzip_middleware(std::size_t minimum_size = 1000, int level = 6);

// True when an Accept-Encoding value accepts gzip (a "gzip" token whose
// q is not 0).
bool accepts_gzip(std::string_view accept_encoding);

// `data` compressed in the gzip format. A large text is cut into blocks
// compressed on several threads at once; the result depends only on `data`
// and `level`, not on how many threads ran.
std::string gzip_compress(std::string_view data, int level = 6);

// A text compressed on its own as a piece of a gzip stream made of pieces
// (a run of deflate blocks ended by a flush to a byte boundary, referring
// to nothing before it): a long text whose parts change one at a time is
// compressed again only where it changed. Immutable once made.
struct GzipPiece {
  std::string deflated;
  std::uint32_t crc = 0;  // CRC-32 of the text
  std::size_t size = 0;   // length of the text
};

// `data` as a piece, holding no room beyond its compressed bytes. Throws
// std::runtime_error when zlib fails.
GzipPiece gzip_piece(std::string_view data, int level = 6);

// The text of `piece`, inflated. Throws std::runtime_error when its bytes
// do not inflate to a text of its length.
std::string inflated_piece(const GzipPiece& piece);

// The gzip form of the texts of `pieces` one after the other.
std::string gzip_of_pieces(const std::vector<const GzipPiece*>& pieces);

}  // namespace arborel::web
