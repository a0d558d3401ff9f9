/*
 * Compresses answers into the gzip format with zlib, and joins pieces compressed earlier into one
 * gzip stream. The middleware lets the handler run first, then decides from the request and the
 * answer whether to compress: a text is replaced at once through gzip_compress, a file or a stream
 * by a source that compresses as it is pulled. Large texts are split among threads. The split
 * blocks and the separate pieces rely on the same property: deflate runs ended at a byte boundary
 * can be joined, and their checksums combined without reading the text again.
 */
#include "arborel/web/gzip.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "arborel/base/deflate.hpp"

namespace arborel::web {

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
  // from 0x80 up take where char is signed.
  for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A deflate stream in the gzip format, fed piece by piece.
class Deflater {
 public:
  explicit Deflater(int level) {
    // 15 asks for the full 32 KiB window; the added 16 makes zlib write a gzip header and trailer
    // itself, unlike gzip_in_blocks, which writes its own.
    if (deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  void reset() { deflateReset(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // May return an empty string, since zlib holds small inputs back until more comes or `last` is
  // set. Connection::on_piece takes an empty piece as a reason to ask again, not as the end. After
  // `last`, the stream takes no more data until reset.
  std::string feed(std::string_view data, bool last) {
    std::string out;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    char buffer[65536];
    int result;
    // A full buffer means that zlib may hold more output. The extra call this can cost may return
    // Z_BUF_ERROR, which only says that nothing was left to do, so it is not treated as a failure.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      result = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out.append(buffer, sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (last && result != Z_STREAM_END));
    return out;
  }

 private:
  // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own
  // allocator.
  z_stream stream_{};
};

// Texts from this size are compressed in blocks on several threads (as pigz
// does): each block is a run of deflate blocks ended by a flush to a byte
// boundary, primed with the last 32 KiB before it so that the ratio barely
// suffers, and the runs joined make one deflate stream.
constexpr std::size_t BLOCK = std::size_t{1} << 20;
constexpr std::size_t PARALLEL_FROM = 4 * BLOCK;
constexpr unsigned MAXIMUM_THREADS = 4;

void append_little_endian(std::string& out, uLong value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::string gzip_in_blocks(std::string_view data, int level) {
  // Rounds up: 5 MiB and one byte make six blocks, the last of a single byte. gzip_compress calls
  // this only from PARALLEL_FROM bytes up, so there is always a last block to carry the final
  // mark.
  const std::size_t count = (data.size() + BLOCK - 1) / BLOCK;
  std::vector<DeflatedPiece> blocks(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter gives each index to one thread, and the vector never grows meanwhile, so
    // the results need no lock.
    for (std::size_t index = next++; index < count; index = next++) {
      std::size_t start = index * BLOCK;
      std::size_t primed = std::min(start, DEFLATE_WINDOW);
      blocks[index] =
          deflate_piece(data.substr(start, BLOCK), data.substr(start - primed, primed), level, index + 1 == count);
    }
  };
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes it 1, and the
  // calling thread then does all the work.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MAXIMUM_THREADS);
  // Declared after the data that `work` refers to: should `work` throw below, these futures are
  // destroyed first, and their destructors wait for the helpers.
  std::vector<std::future<void>> helpers;
  for (unsigned helper = 1; helper < threads; ++helper) helpers.push_back(std::async(std::launch::async, work));
  work();
  for (auto& helper : helpers) helper.get();

  // 10 bytes of header and 8 of trailer (checksum and length).
  std::size_t total = 18;
  for (const auto& block : blocks) total += block.bytes.size();
  std::string out;
  out.reserve(total);
  // Header: magic, deflate, no flags, no time, no extra flags, Unix.
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  std::uint32_t crc = 0;  // of the empty text
  for (std::size_t index = 0; index < count; ++index) {
    // Combined in the order of the text, whichever block was finished first.
    crc = combined_crc(crc, blocks[index].crc, blocks[index].size);
    out += blocks[index].bytes;
    // Frees the block's memory at once; clear() could keep it allocated until the end.
    std::string().swap(blocks[index].bytes);
  }
  append_little_endian(out, crc);
  append_little_endian(out, static_cast<uLong>(data.size() & 0xffffffffu));
  return out;
}

}  // namespace

// Compressed without priming and without a final block, so a piece can be inflated alone and also
// joined with others in any order.
GzipPiece gzip_piece(std::string_view data, int level) {
  auto block = deflate_piece(data, {}, level, false);
  // The block was given room for the text uncompressed; a piece is kept
  // (whole answers hold thousands), so it keeps only its bytes.
  block.bytes.shrink_to_fit();
  return GzipPiece{std::move(block.bytes), block.crc, data.size()};
}

std::string inflated_piece(const GzipPiece& piece) {
  std::string text(piece.size, '\0');
  if (piece.size == 0) return text;
  z_stream stream{};
  // Raw deflate: a piece has no header and may end without a final block.
  if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.deflated.data()));
  stream.avail_in = static_cast<uInt>(piece.deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  const int result = inflate(&stream, Z_SYNC_FLUSH);
  // The return code alone cannot show that the piece is complete, as no final block is required:
  // the text must be exactly filled and the input used up.
  const bool whole = (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) && stream.avail_out == 0 &&
                     stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) throw std::runtime_error("gzip piece not inflated");
  return text;
}

std::string gzip_of_pieces(const std::vector<const GzipPiece*>& pieces) {
  // The stream's last block: an empty one marked final.
  const auto end = deflate_piece({}, {}, Z_DEFAULT_COMPRESSION, true);
  std::size_t total = 18 + end.bytes.size();
  for (const auto* piece : pieces) total += piece->deflated.size();
  std::string out;
  out.reserve(total);
  // Header: magic, deflate, no flags, no time, no extra flags, Unix.
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t size = 0;
  for (const auto* piece : pieces) {
    // Combining needs the uncompressed length of the second part, which is why a piece carries its
    // size. With no pieces at all, the result is a valid gzip of an empty text.
    crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->size));
    size += piece->size;
    out += piece->deflated;
  }
  out += end.bytes;
  append_little_endian(out, crc);
  append_little_endian(out, static_cast<uLong>(size & 0xffffffffu));
  return out;
}

// The first "gzip" item decides, in any letter case: "br, GZIP;q=0.5" accepts, "deflate, gzip;q=0"
// refuses. A "*" is not taken as gzip.
bool accepts_gzip(std::string_view accept_encoding) {
  std::size_t position = 0;
  while (position <= accept_encoding.size()) {
    std::size_t end = accept_encoding.find(',', position);
    if (end == std::string_view::npos) end = accept_encoding.size();
    std::string_view item = accept_encoding.substr(position, end - position);
    position = end + 1;
    std::size_t semicolon = item.find(';');
    std::string coding = lower(trim(item.substr(0, semicolon)));
    if (coding != "gzip") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string parameters = lower(item.substr(semicolon + 1));
    std::size_t q = parameters.find("q=");
    if (q == std::string::npos) return true;
    // strtod gives 0 for a weight it cannot read, which counts as a refusal.
    double weight = std::strtod(parameters.c_str() + q + 2, nullptr);
    return weight > 0;
  }
  return false;
}

std::string gzip_compress(std::string_view data, int level) {
  if (data.size() >= PARALLEL_FROM) return gzip_in_blocks(data, level);
  // A deflate state takes about 256 KiB; making one per answer (allocated,
  // zeroed, given back to the system) costs more than compressing a small
  // answer, so each worker thread keeps one per level.
  thread_local std::vector<std::pair<int, std::unique_ptr<Deflater>>> cache;
  for (auto& [cached_level, deflater] : cache) {
    if (cached_level != level) continue;
    // Reset before use rather than after it, so a stream that was finished, or broken off by an
    // exception, starts afresh.
    deflater->reset();
    return deflater->feed(data, true);
  }
  cache.emplace_back(level, std::make_unique<Deflater>(level));
  return cache.back().second->feed(data, true);
}

Middleware gzip_middleware(std::size_t minimum_size, int level) {
  return [minimum_size, level](Request& request, const Next& next) {
    Response response = next(request);
    if (!accepts_gzip(request.header("accept-encoding").value_or(""))) return response;
    if (request.method() == "HEAD" || response.status == 204 || response.status == 304) return response;
    // A part of a file is described in uncompressed bytes (Content-Range).
    if (response.status == 206 || response.status == 416) return response;
    if (response.headers.contains("content-encoding")) return response;
    auto length = response.content_length();
    // A streamed answer of unknown length passes this test and is compressed whatever its size.
    if (length && *length < minimum_size) return response;
    if (auto* text = std::get_if<std::string>(&response.body)) {
      response.body = gzip_compress(*text, level);
    } else if (auto* file = std::get_if<FileBody>(&response.body)) {
      // The state is held by shared pointers, so copies of the source would continue with the same
      // file position and compressor.
      auto input = std::make_shared<std::ifstream>(file->path, std::ios::binary);
      if (!*input) throw std::runtime_error("cannot open a file to compress");
      input->seekg(static_cast<std::streamoff>(file->offset));
      auto deflater = std::make_shared<Deflater>(level);
      auto left = std::make_shared<std::uintmax_t>(file->length);
      auto done = std::make_shared<bool>(false);
      response.body = ChunkSource([input, deflater, left, done]() -> std::optional<std::string> {
        if (*done) return std::nullopt;
        // A file of 150000 bytes is read as 65536, 65536 and 18928. An empty one skips the read
        // and still yields a complete gzip stream.
        std::string piece(static_cast<std::size_t>(std::min<std::uintmax_t>(*left, 65536)), '\0');
        if (!piece.empty()) {
          input->read(piece.data(), static_cast<std::streamsize>(piece.size()));
          piece.resize(static_cast<std::size_t>(std::max<std::streamsize>(input->gcount(), 0)));
          if (piece.empty()) throw std::runtime_error("file shortened while compressed");
          *left -= piece.size();
        }
        bool last = *left == 0;
        if (last) *done = true;
        return deflater->feed(piece, last);
      });
    } else {
      auto source = std::get<ChunkSource>(std::move(response.body));
      auto deflater = std::make_shared<Deflater>(level);
      auto done = std::make_shared<bool>(false);
      response.body = ChunkSource([source, deflater, done]() -> std::optional<std::string> {
        if (*done) return std::nullopt;
        auto piece = source();
        if (!piece) {
          *done = true;
          // The end of the source still owes what zlib holds back and the trailer, sent as one
          // more piece; the next call then reports the end.
          return deflater->feed({}, true);
        }
        return deflater->feed(*piece, false);
      });
    }
    response.headers.set("content-encoding", "gzip");
    response.headers.remove("content-length");
    // Added rather than set, so that a Vary from the handler is kept.
    response.headers.add("vary", "Accept-Encoding");
    return response;
  };
}

}  // namespace arborel::web
