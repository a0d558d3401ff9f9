// A large answer made once and sent to many requests: kept only in its gzip
// form, shared read only by every answer that sends it (a whole-tree answer
// kept until the data it shows changes). Browsers all accept gzip; the rare
// client that does not gets the bytes inflated as they are sent.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "arborel/web/request.hpp"
#include "arborel/web/response.hpp"

namespace arborel::web {

// Immutable once made; safe to share between threads.
struct SharedAnswer {
  std::shared_ptr<const std::string> gzip;  // the bytes in the gzip format
  std::size_t size = 0;                     // the length of the bytes themselves
};

// `bytes` compressed, and their length; the bytes are dropped. Throws
// std::runtime_error when zlib fails.
SharedAnswer precompressed(std::string bytes, int level = 6);

// The answer (status 200, `content_type`) to `request`: the gzip form with
// "Content-Encoding: gzip" when the request accepts gzip, else the bytes
// inflated piece by piece as they are sent; "Vary: Accept-Encoding" either
// way. The body is streamed from the shared form, never copied whole per
// request nor compressed again (the compression layer leaves an answer that
// has its Content-Encoding alone).
Response send_shared(const Request& request, const SharedAnswer& answer, std::string content_type);

}  // namespace arborel::web
