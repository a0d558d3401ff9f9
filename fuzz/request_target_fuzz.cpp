// Fuzz target: the reader of request targets and query strings. Any bytes
// give a request or an HttpError 400, and a request read from its own raw
// path and query string reads the same parameters again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arborel/web/http_error.hpp"
#include "arborel/web/request.hpp"

using namespace arborel::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  try {
    Request request("GET", target, Headers{}, std::string());
    for (const auto& [name, value] : request.query()) {
      if (!request.query_value(name)) std::abort();
    }
    std::string again = request.raw_path();
    if (!request.query_string().empty()) again += "?" + request.query_string();
    Request reread("GET", again, Headers{}, std::string());
    if (reread.path() != request.path() || reread.query() != request.query()) std::abort();
  } catch (const HttpError& error) {
    if (error.status() != 400) std::abort();
  }
  return 0;
}
