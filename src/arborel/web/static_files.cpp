/*
 * Answers GET and HEAD requests with files from one root folder. The handler that static_files
 * returns turns the sub-path into a resolved path, checks that it still lies under the root, and
 * passes it to file_response. That function derives the validators from the file's size and
 * modification time, decides between 304 and a file answer, and looks at Range only for the
 * latter. The handler keeps just the root and the options, so each request reads the file's
 * metadata afresh.
 */
#include "arborel/web/static_files.hpp"

#include <algorithm>
#include <ctime>

#include "arborel/base/errors.hpp"
#include "arborel/web/http_error.hpp"

namespace arborel::web {

namespace fs = std::filesystem;

namespace {

// The tag is hashed from time and size alone, so the content need not be read. The dash keeps
// pairs apart that would otherwise join to the same digits: 1 and 23 give "1-23", 12 and 3 give
// "12-3".
std::string entity_tag(std::int64_t modified_nanoseconds, std::uintmax_t size) {
  std::string key = std::to_string(modified_nanoseconds) + "-" + std::to_string(size);
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return "\"" + std::string(text) + "\"";
}

// Text that does not fit the pattern gives nullopt, and the caller then sends the file. timegm
// takes the fields as UTC, where mktime would apply the local time zone.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  std::tm parts{};
  std::string copy(text);
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr) return std::nullopt;
  return timegm(&parts);
}

// Walks a comma-separated list: W/"a", "b" is compared as "a", then as "b". Dropping the W/ prefix
// makes the comparison weak, so a tag that was weakened on the way still matches. The quotes are
// part of the tag and must be present in the header.
bool tag_matches(std::string_view header, const std::string& tag) {
  std::size_t position = 0;
  while (position <= header.size()) {
    std::size_t end = header.find(',', position);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(position, end - position);
    position = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

enum class RangeKind { WHOLE, PART, UNSATISFIABLE };
struct Range {
  RangeKind kind = RangeKind::WHOLE;
  std::uintmax_t first = 0;
  std::uintmax_t last = 0;
};

// One byte range ("bytes=10-19", "bytes=10-", "bytes=-5"). Several ranges, or
// a header of another unit or form, give the whole file.
Range parse_range(std::string_view header, std::uintmax_t size) {
  if (header.substr(0, 6) != "bytes=") return {};
  std::string_view range = header.substr(6);
  if (range.find(',') != std::string_view::npos) return {};
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return {};
  auto number = [](std::string_view text, std::uintmax_t& out) {
    // Eighteen digits stay below 2^64, so the sum built here cannot overflow. Longer numbers make
    // the whole header be ignored.
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uintmax_t>(c - '0');
    }
    return true;
  };
  std::uintmax_t first = 0;
  std::uintmax_t last = 0;
  std::string_view start = range.substr(0, dash);
  std::string_view end = range.substr(dash + 1);
  if (start.empty()) {
    // A suffix range counts from the end: "-5" of 100 bytes gives 95 to 99, and "-500" is cut to
    // the size and gives 0 to 99.
    if (!number(end, last)) return {};
    if (last == 0 || size == 0) return {RangeKind::UNSATISFIABLE};
    return {RangeKind::PART, size - std::min(last, size), size - 1};
  }
  if (!number(start, first)) return {};
  if (end.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!number(end, last) || last < first) {
    return {};
  }
  // This also catches every start in an empty file, so size - 1 below cannot wrap around. With 100
  // bytes, "10-500" becomes 10 to 99.
  if (first >= size) return {RangeKind::UNSATISFIABLE};
  return {RangeKind::PART, first, std::min(last, size - 1)};
}

}  // namespace

std::string http_date(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

Response file_response(const Request& request, const fs::path& file, const StaticFilesOptions& options) {
  auto size = fs::file_size(file);
  auto modified = fs::last_write_time(file);
  auto system_time = std::chrono::file_clock::to_sys(modified);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(system_time.time_since_epoch()).count();
  std::string tag = entity_tag(nanoseconds, size);
  auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(system_time);
  std::string last_modified = http_date(seconds);

  bool current = false;
  if (auto none_match = request.header("if-none-match")) {
    current = tag_matches(*none_match, tag);
  } else if (auto since = request.header("if-modified-since")) {
    auto time = parse_http_date(*since);
    // The header carries whole seconds, so the file's time is compared without its fraction;
    // otherwise a file would look newer than the date sent for it.
    current = time && *time >= std::chrono::system_clock::to_time_t(seconds);
  }
  Response response = current ? Response::empty(304) : Response::file(file, media_type_for(file));
  if (current) response.headers.set("content-type", media_type_for(file));
  if (!current) {
    response.body = FileBody{file, 0, size};
    response.headers.set("accept-ranges", "bytes");
    auto range = request.header("range");
    auto if_range = request.header("if-range");
    // If-Range is compared as an exact string, so a weak tag or a list does not match and the
    // whole file is sent.
    bool range_applies = range && (!if_range || *if_range == tag || *if_range == last_modified);
    if (range_applies) {
      switch (auto part = parse_range(*range, size); part.kind) {
        case RangeKind::WHOLE:
          break;
        case RangeKind::UNSATISFIABLE:
          // Assigning a new response drops the file body and the accept-ranges header set above.
          response = Response::empty(416);
          response.headers.set("content-range", "bytes */" + std::to_string(size));
          break;
        case RangeKind::PART:
          response.status = 206;
          // Both ends are inclusive: 10 to 19 is 10 bytes, hence the + 1.
          response.body = FileBody{file, part.first, part.last - part.first + 1};
          response.headers.set("content-range", "bytes " + std::to_string(part.first) + "-" +
                                                    std::to_string(part.last) + "/" + std::to_string(size));
          break;
      }
    }
  }
  // Set after the switch because the 416 case replaces the response; set earlier, these headers
  // would be lost there.
  response.headers.set("etag", tag);
  response.headers.set("last-modified", last_modified);
  if (options.cache_control) response.headers.set("cache-control", *options.cache_control);
  return response;
}

MountHandler static_files(const fs::path& directory, StaticFilesOptions options) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) {
    throw InvalidValue("Directory '" + directory.string() + "' does not exist");
  }
  // The root must be canonical, since it is compared with resolved paths below.
  fs::path root = fs::canonical(directory);
  return [root, options](Request& request, const std::string& sub_path) {
    if (request.method() != "GET" && request.method() != "HEAD") {
      throw HttpError(METHOD_NOT_ALLOWED, Headers{{"allow", "GET, HEAD"}});
    }
    // System calls end a path at the first null byte and would open another name than the one
    // checked.
    if (sub_path.find('\0') != std::string::npos) throw HttpError(NOT_FOUND);
    // relative_path drops leading slashes, because joining an absolute path would discard root.
    // Normalising turns "a/../../b" into "../b", so one look at the first component finds a climb.
    fs::path relative = fs::path(sub_path).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..") throw HttpError(NOT_FOUND);
    std::error_code failure;
    fs::path resolved = fs::weakly_canonical(root / relative, failure);
    if (failure) throw HttpError(NOT_FOUND);
    // Compares whole components after symbolic links are resolved, so "/srv/static-old" does not
    // pass for a root "/srv/static" as a string prefix would.
    auto differ = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (differ.first != root.end()) throw HttpError(NOT_FOUND);
    if (!fs::is_regular_file(resolved, failure)) throw HttpError(NOT_FOUND);
    try {
      return file_response(request, resolved, options);
    } catch (const fs::filesystem_error&) {
      // The file can vanish between the check above and the reading of its metadata.
      throw HttpError(NOT_FOUND);
    }
  };
}

}  // namespace arborel::web
