// One HTTP answer as the application makes it, independent of the server.
//
// The body is one of: text held in memory, a file (or a part of one) that the
// server sends from disk, or a stream of pieces made as the server sends
// them. The server adds Content-Length (or chunked encoding for a stream) and
// the connection headers itself; handlers set only their own headers.
// A value type, owned by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/json/value.hpp>

#include "arborel/web/headers.hpp"

namespace arborel::web {

// A file, or the byte range [offset, offset + length) of it, sent from disk.
// `owner`, when set, is held as long as the answer: its deleter runs once the
// file is sent or the answer is dropped (a client that left early included),
// for instance to remove a temporary file.
struct FileBody {
  std::filesystem::path path;
  std::uintmax_t offset = 0;
  std::uintmax_t length = 0;
  std::shared_ptr<const void> owner{};
};

// Gives the next piece of a streamed body, or nothing at its end. Called on
// the worker thread that sends the answer; may throw (the connection is then
// cut, since the status line is already gone).
using ChunkSource = std::function<std::optional<std::string>()>;

class Response {
 public:
  using Body = std::variant<std::string, FileBody, ChunkSource>;

  int status = 200;
  Headers headers;
  Body body = std::string();

  // `value` written as compact JSON ("application/json").
  static Response json(const boost::json::value& value, int status = 200);
  // {"detail": detail} as JSON, the shape of every error answer of the API.
  static Response detail(int status, std::string_view detail);
  static Response text(std::string text, int status = 200, std::string content_type = "text/plain; charset=utf-8");
  static Response html(std::string html, int status = 200);
  // No body at all (204, 304).
  static Response empty(int status);
  // The whole file at `path`, with the given media type. Throws
  // std::filesystem::filesystem_error when it cannot be read.
  static Response file(const std::filesystem::path& path, std::string content_type);

  // The text body (empty for a file or a stream).
  const std::string& text_body() const;
  // Length of the body when known in advance (text, file); nothing for a stream.
  std::optional<std::uintmax_t> content_length() const;
};

// The media type that a file name's suffix names (".js" gives
// "text/javascript; charset=utf-8"), or "application/octet-stream".
std::string media_type_for(const std::filesystem::path& path);

}  // namespace arborel::web
