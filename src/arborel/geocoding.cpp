#include "arborel/geocoding.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "arborel/base/text.hpp"
#include "arborel/web/percent_encoding.hpp"

namespace arborel {

namespace {

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// libcurl's global set-up is not safe to race with a first easy handle: done
// once, before any search can run.
void initialise_curl_once() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// A number written as decimal text ("47.2186", " -1.55 ", "+3", "1e2"), read
// whatever the process locale: the window's locale may want a decimal comma.
std::optional<double> decimal_text(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A coordinate as the service writes it: a JSON number or a text holding a
// decimal number; booleans and values that are not finite are refused.
std::optional<double> coordinate(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> number;
  if (value->is_double()) number = value->get_double();
  if (value->is_int64()) number = static_cast<double>(value->get_int64());
  if (value->is_uint64()) number = static_cast<double>(value->get_uint64());
  if (value->is_string()) number = decimal_text(value->get_string());
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// An answer that means "nothing matches", as the service's falsy values.
bool is_empty_answer(const boost::json::value& answer) {
  switch (answer.kind()) {
    case boost::json::kind::null:
      return true;
    case boost::json::kind::bool_:
      return !answer.get_bool();
    case boost::json::kind::int64:
      return answer.get_int64() == 0;
    case boost::json::kind::uint64:
      return answer.get_uint64() == 0;
    case boost::json::kind::double_:
      return answer.get_double() == 0.0;
    case boost::json::kind::string:
      return answer.get_string().empty();
    case boost::json::kind::array:
      return answer.get_array().empty();
    case boost::json::kind::object:
      return answer.get_object().empty();
  }
  return false;
}

std::optional<GeocodeResult> read_answer(const boost::json::value& answer, std::string_view query) {
  if (is_empty_answer(answer)) return std::nullopt;
  const auto* results = answer.if_array();
  const auto* first = results ? results->front().if_object() : nullptr;
  if (first == nullptr) throw GeocodingError(std::string(UNREADABLE_ANSWER));
  auto latitude = coordinate(first->if_contains("lat"));
  auto longitude = coordinate(first->if_contains("lon"));
  if (!latitude || !longitude) throw GeocodingError(std::string(UNREADABLE_ANSWER));
  // The bounds of a place placed by hand: the map cannot show anything else.
  if (std::abs(*latitude) > 90 || std::abs(*longitude) > 180) {
    throw GeocodingError(std::string(IMPOSSIBLE_COORDINATES));
  }
  const auto* name = first->if_contains("display_name");
  std::string display_name = name && name->is_string() ? std::string(name->get_string()) : std::string(query);
  return GeocodeResult{*latitude, *longitude, std::move(display_name)};
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The body read so far, never more than MAXIMUM_ANSWER_BYTES.
struct BoundedBody {
  std::string text;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<BoundedBody*>(user);
  std::size_t length = size * count;
  if (length > MAXIMUM_ANSWER_BYTES - body->text.size()) {
    body->too_large = true;
    return 0;  // anything but `length` makes the client stop with an error
  }
  body->text.append(data, length);
  return length;
}

// One GET of `address`; the whole body, or GeocodingError with the client's
// wording (connection, TLS, time-out, an error status, a dropped connection)
// or ANSWER_TOO_LARGE.
std::string exchange(const std::string& address) {
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw GeocodingError("curl_easy_init failed");
  CURL* curl = handle.get();
  BoundedBody body;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT().c_str());
  // Worker threads must not receive the signals of name resolution.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(TIMEOUT * 1000));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // A length announced past the bound is refused before any of it is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAXIMUM_ANSWER_BYTES));
  CURLcode result = curl_easy_perform(curl);
  if (body.too_large || result == CURLE_FILESIZE_EXCEEDED) throw GeocodingError(std::string(ANSWER_TOO_LARGE));
  if (result != CURLE_OK) throw GeocodingError(message[0] != '\0' ? message : curl_easy_strerror(result));
  return std::move(body.text);
}

boost::json::value parse_body(const std::string& body) {
  boost::system::error_code error;
  boost::json::value answer = boost::json::parse(body, error);
  if (error) throw GeocodingError(error.message());
  return answer;
}

// The shared pacing of one data directory: an exclusive lock on the file for
// the life of the object, and the end of the last exchange (seconds on the
// monotonic clock, which every process of the machine shares) in its text.
class PacingFile {
 public:
  explicit PacingFile(const std::filesystem::path& path) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) fail("ouverture");
    int locked = 0;
    do {
      locked = ::flock(descriptor_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      ::close(descriptor_);
      fail("verrouillage");
    }
  }
  ~PacingFile() {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
  }
  PacingFile(const PacingFile&) = delete;
  PacingFile& operator=(const PacingFile&) = delete;

  // The end of the last exchange written, 0 when none can be read.
  double last_request() const {
    char buffer[64] = {};
    ssize_t length = ::pread(descriptor_, buffer, sizeof buffer - 1, 0);
    if (length <= 0) return 0.0;
    return decimal_text(std::string_view(buffer, static_cast<std::size_t>(length))).value_or(0.0);
  }

  // A failed write leaves the file's older time: the in-process pacing
  // still holds, and the next exchange rewrites it.
  void record(double time) const {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, time);
    if (error != std::errc()) return;
    auto length = static_cast<std::size_t>(end - buffer);
    if (::pwrite(descriptor_, buffer, length, 0) == static_cast<ssize_t>(length)) {
      (void)::ftruncate(descriptor_, static_cast<off_t>(length));
    }
  }

 private:
  [[noreturn]] static void fail(const char* step) {
    throw GeocodingError(std::string("fichier de cadence du géocodeur inutilisable (") + step +
                         ") : " + std::strerror(errno));
  }
  int descriptor_ = -1;
};

}  // namespace

const std::string& USER_AGENT() {
  static const std::string agent =
      "Arborel/" + std::string(APPLICATION_VERSION) + " (application de genealogie personnelle)";
  return agent;
}

std::string search_query_string(std::string_view query) {
  return "q=" + web::percent_encode(query, {}, true) + "&format=jsonv2&limit=1&accept-language=fr";
}

NominatimGeocoder::NominatimGeocoder(std::string url, std::optional<std::filesystem::path> pacing_file)
    : url_(std::move(url)), pacing_file_(std::move(pacing_file)) {
  initialise_curl_once();
}

std::optional<GeocodeResult> NominatimGeocoder::search(std::string_view query) {
  std::string address = url_ + "?" + search_query_string(query);
  boost::json::value answer;
  {
    std::lock_guard guard(lock_);
    std::optional<PacingFile> shared;
    if (pacing_file_) shared.emplace(*pacing_file_);
    double last = last_request_;
    if (shared) last = std::max(last, shared->last_request());
    // A time from before a restart of the machine may lie ahead of the
    // clock: never wait more than one interval.
    double wait = std::min(last + MINIMUM_INTERVAL - monotonic_seconds(), MINIMUM_INTERVAL);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    // Every way out of the exchange, a failure included, counts as its end.
    struct EndOfExchange {
      double& last_request;
      const std::optional<PacingFile>& shared;
      ~EndOfExchange() {
        last_request = monotonic_seconds();
        if (shared) shared->record(last_request);
      }
    } end_of_exchange{last_request_, shared};
    answer = parse_body(exchange(address));
  }
  return read_answer(answer, query);
}

}  // namespace arborel
