/*
 * Makes each piece with a zlib stream of its own, so calls share no state, and returns the text's
 * CRC and length with the bytes so that combined_crc can join the checksums later.
 */
#include "arborel/base/deflate.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace arborel {

DeflatedPiece deflate_piece(std::string_view text, std::string_view dictionary, int level, bool last) {
  z_stream stream{};
  // Negative window bits mean raw deflate without header or trailer; 15 gives a window of 2^15 =
  // 32768 bytes, the same as DEFLATE_WINDOW.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Set only once the initialisation succeeded; frees zlib's state on return and on each throw
  // below.
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
  if (!dictionary.empty() && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    throw std::runtime_error("deflateSetDictionary failed");
  }
  DeflatedPiece piece;
  piece.size = text.size();
  piece.crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  // The bound of the whole input and a flush marker: one call suffices.
  piece.bytes.resize(deflateBound(&stream, text.size()) + 16);
  std::size_t written = 0;
  int result = Z_OK;
  // A full output buffer may hide pending bytes, so the loop grows it and calls again. If nothing
  // was pending, zlib reports Z_BUF_ERROR, which is harmless here. A last piece also goes on until
  // Z_STREAM_END.
  do {
    if (written == piece.bytes.size()) piece.bytes.resize(piece.bytes.size() * 2);
    stream.next_out = reinterpret_cast<Bytef*>(piece.bytes.data() + written);
    stream.avail_out = static_cast<uInt>(piece.bytes.size() - written);
    result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    written = piece.bytes.size() - stream.avail_out;
  } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
  piece.bytes.resize(written);
  return piece;
}

std::uint32_t combined_crc(std::uint32_t first, std::uint32_t second, std::size_t second_size) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

}  // namespace arborel
