/*
 * Keeps a large text in memory once, gzipped, and streams answers from that single copy.
 * `precompressed` makes the shared string; `send_shared` chooses by the request's Accept-Encoding
 * whether the body slices the gzip bytes or passes them through an `Inflater`. Either way pieces
 * hold at most `PIECE` bytes, `nullopt` ends the body, and each answer has its own position, so
 * answers in flight do not disturb one another.
 */
#include "arborel/web/shared_answer.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <zlib.h>

#include "arborel/web/gzip.hpp"

namespace arborel::web {

namespace {

// Large enough that a piece costs little beside its copy, small enough that
// an answer in flight holds little besides the shared bytes.
constexpr std::size_t PIECE = std::size_t{1} << 20;

// Inflates a shared gzip text one piece at a time.
class Inflater {
 public:
  explicit Inflater(std::shared_ptr<const std::string> compressed) : compressed_(std::move(compressed)) {
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed_->data()));
    stream_.avail_in = static_cast<uInt>(compressed_->size());
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  std::optional<std::string> next() {
    if (done_) return std::nullopt;
    std::string piece(PIECE, '\0');
    stream_.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream_.avail_out = static_cast<uInt>(piece.size());
    int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      done_ = true;
    } else if (result != Z_OK) {
      // Truncated input ends here too: once `inflate` can make no progress it returns Z_BUF_ERROR.
      throw std::runtime_error("shared answer not inflated");
    }
    // Cuts the unused tail: a 2.5 MiB text gives pieces of 1, 1 and 0.5 MiB.
    piece.resize(piece.size() - stream_.avail_out);
    return piece;
  }

 private:
  std::shared_ptr<const std::string> compressed_;
  z_stream stream_{};
  bool done_ = false;
};

}  // namespace

SharedAnswer precompressed(std::string bytes, int level) {
  auto compressed = std::make_shared<const std::string>(gzip_compress(bytes, level));
  return SharedAnswer{std::move(compressed), bytes.size()};
}

Response send_shared(const Request& request, const SharedAnswer& answer, std::string content_type) {
  Response response;
  response.headers.set("content-type", std::move(content_type));
  response.headers.set("vary", "Accept-Encoding");
  if (accepts_gzip(request.header("accept-encoding").value_or(""))) {
    response.headers.set("content-encoding", "gzip");
    // On the heap because a non-mutable lambda cannot change its captures, and copies of it must
    // share one position.
    auto sent = std::make_shared<std::size_t>(0);
    response.body = ChunkSource([gzip = answer.gzip, sent]() -> std::optional<std::string> {
      if (*sent == gzip->size()) return std::nullopt;
      std::size_t count = std::min(PIECE, gzip->size() - *sent);
      std::string piece = gzip->substr(*sent, count);
      *sent += count;
      return piece;
    });
  } else {
    auto inflater = std::make_shared<Inflater>(answer.gzip);
    response.body = ChunkSource([inflater] { return inflater->next(); });
  }
  return response;
}

}  // namespace arborel::web
