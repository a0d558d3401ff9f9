// Serving the files of one folder under a mount ("/static", "/assets").
//
// GET and HEAD only (other methods: 405). Every file answer carries an
// entity tag and Last-Modified; a request whose If-None-Match names the
// current tag, or (without If-None-Match) whose If-Modified-Since is not
// older than the file, gets 304 without body. A path that climbs out of the
// folder, that leads out of it through a symbolic link, that names a
// directory or nothing gets the framework's 404 (NOT_FOUND). The media type
// comes from the file name's suffix. A single byte range (Range, honoured
// only while If-Range, when sent, names the current file) gets 206 with that
// part, or 416 when it lies beyond the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "arborel/web/web_application.hpp"

namespace arborel::web {

struct StaticFilesOptions {
  // The Cache-Control header of every file answer (200 and 304), if any.
  std::optional<std::string> cache_control;
};

// The mount handler over `directory`. Throws InvalidValue when the directory
// does not exist (checked once, here). The handler is thread-safe.
MountHandler static_files(const std::filesystem::path& directory, StaticFilesOptions options = {});

// The answer for one file (200, or 304 when the request's validators show
// that the client's copy is current). Throws std::filesystem::filesystem_error
// when the file cannot be read.
Response file_response(const Request& request, const std::filesystem::path& file,
                       const StaticFilesOptions& options = {});

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") for a point in time.
std::string http_date(std::chrono::system_clock::time_point time);

}  // namespace arborel::web
