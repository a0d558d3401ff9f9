/*
 * Builds the answers that handlers return and reports what is known about their bodies. The
 * factories each fill a fresh Response; html goes through text and detail through json, so the
 * content type and body are set in one place. The alternative held by the body variant decides
 * what text_body and content_length give, and neither opens a file nor pulls a chunk.
 */
#include "arborel/web/response.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "arborel/web/json_text.hpp"

namespace arborel::web {

Response Response::json(const boost::json::value& value, int status) {
  Response response;
  response.status = status;
  response.headers.set("content-type", "application/json");
  response.body = write_json(value);
  return response;
}

Response Response::detail(int status, std::string_view detail) {
  boost::json::object object;
  object["detail"] = detail;
  return json(object, status);
}

Response Response::text(std::string text, int status, std::string content_type) {
  Response response;
  response.status = status;
  response.headers.set("content-type", std::move(content_type));
  response.body = std::move(text);
  return response;
}

Response Response::html(std::string html, int status) {
  return text(std::move(html), status, "text/html; charset=utf-8");
}

// The body keeps its default, an empty string, so content_length gives 0 here and not nothing, as
// it would for a stream.
Response Response::empty(int status) {
  Response response;
  response.status = status;
  return response;
}

Response Response::file(const std::filesystem::path& path, std::string content_type) {
  Response response;
  response.headers.set("content-type", std::move(content_type));
  // The size is taken now, so a missing file throws here, before any answer exists. The length
  // stays as measured even if the file changes before it is sent.
  response.body = FileBody{path, 0, std::filesystem::file_size(path)};
  return response;
}

const std::string& Response::text_body() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string EMPTY;
  if (const auto* text = std::get_if<std::string>(&body)) return *text;
  return EMPTY;
}

std::optional<std::uintmax_t> Response::content_length() const {
  if (const auto* text = std::get_if<std::string>(&body)) return text->size();
  if (const auto* file = std::get_if<FileBody>(&body)) return file->length;
  return std::nullopt;
}

std::string media_type_for(const std::filesystem::path& path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 27> TYPES{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".ged", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  }};
  // Only the last suffix counts: "app.min.JS" gives ".JS", then ".js" once lowered. A name without
  // a suffix, or one like ".css" with nothing before its dot, gives an empty string and falls
  // through to the default type.
  std::string suffix = path.extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : TYPES) {
    if (known == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace arborel::web
