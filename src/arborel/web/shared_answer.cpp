#include "arborel/web/shared_answer.hpp"

#include <algorithm>
#include <utility>

#include "arborel/web/gzip.hpp"

namespace arborel::web {

namespace {

// Large enough that a piece costs little beside its copy, small enough that
// an answer in flight holds little besides the shared bytes.
constexpr std::size_t PIECE = std::size_t{1} << 20;

}  // namespace

SharedAnswer precompressed(std::string bytes, int level) {
  auto compressed = std::make_shared<const std::string>(gzip_compress(bytes, level));
  return SharedAnswer{std::make_shared<const std::string>(std::move(bytes)), std::move(compressed)};
}

Response send_shared(const Request& request, const SharedAnswer& answer, std::string content_type) {
  Response response;
  response.headers.set("content-type", std::move(content_type));
  response.headers.set("vary", "Accept-Encoding");
  std::shared_ptr<const std::string> bytes = answer.bytes;
  if (accepts_gzip(request.header("accept-encoding").value_or(""))) {
    response.headers.set("content-encoding", "gzip");
    bytes = answer.gzip;
  }
  auto sent = std::make_shared<std::size_t>(0);
  response.body = ChunkSource([bytes = std::move(bytes), sent]() -> std::optional<std::string> {
    if (*sent == bytes->size()) return std::nullopt;
    std::size_t count = std::min(PIECE, bytes->size() - *sent);
    std::string piece = bytes->substr(*sent, count);
    *sent += count;
    return piece;
  });
  return response;
}

}  // namespace arborel::web
