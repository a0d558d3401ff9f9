// A large answer made once and sent to many requests: its bytes and their
// gzip form, shared read only by every answer that sends them (a whole-tree
// answer kept until the data it shows changes).
#pragma once

#include <memory>
#include <string>

#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"

namespace arborel::web {

// Immutable once made; safe to share between threads.
struct SharedAnswer {
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<const std::string> gzip;
};

// `bytes` with their gzip form. Throws std::runtime_error when zlib fails.
SharedAnswer precompressed(std::string bytes, int level = 6);

// The answer (status 200, `content_type`) to `request`: the gzip form with
// "Content-Encoding: gzip" when the request accepts gzip, else the bytes,
// with "Vary: Accept-Encoding" either way. The body is streamed in pieces
// read from the shared bytes, so that the whole is never copied per request
// nor compressed again (the compression layer leaves an answer that has its
// Content-Encoding alone).
Response send_shared(const Request& request, const SharedAnswer& answer, std::string content_type);

}  // namespace arborel::web
