// Fuzz target: the reader of form bodies. The first line of the input is the
// boundary of a multipart body (or, when it is "urlencoded", the body is a
// URL-encoded form); the rest is the body. Any bytes give a form or an
// HttpError 400, and no file part keeps more than its limit and one byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/web/http_error.hpp"
#include "arborel/web/multipart.hpp"

using namespace arborel::web;

namespace {

// Two file parts of small limits so that the fuzzer reaches both sides of them.
std::optional<std::uintmax_t> file_limit(std::string_view name) {
  if (name == "photo") return 64;
  if (name == "file") return 4096;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto end_of_line = input.find('\n');
  if (end_of_line == std::string_view::npos) return 0;
  std::string boundary(input.substr(0, end_of_line));
  std::string body(input.substr(end_of_line + 1));
  std::string content_type =
      boundary == "urlencoded" ? "application/x-www-form-urlencoded" : "multipart/form-data; boundary=" + boundary;
  Request request("POST", "/upload", Headers{{"Content-Type", content_type}}, std::move(body));
  try {
    FormData form = read_form(request, file_limit);
    for (auto& [name, file] : form.files) {
      auto limit = file_limit(name);
      if (!limit || file->size() > *limit + 1 || file->read_all().size() != file->size()) std::abort();
    }
  } catch (const HttpError& error) {
    if (error.status() != 400 && error.status() != 413) std::abort();
  }
  return 0;
}
