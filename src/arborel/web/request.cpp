#include "arborel/web/request.hpp"

#include <cctype>

#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url_view.hpp>

#include "arborel/base/text.hpp"
#include "arborel/web/http_error.hpp"
#include "arborel/web/percent_encoding.hpp"
#include "arborel/web/state.hpp"

namespace arborel::web {

namespace {

class StringSource : public BodySource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  std::size_t read_some(char* buffer, std::size_t size) override {
    std::size_t count = std::min(size, text_.size() - position_);
    text_.copy(buffer, count, position_);
    position_ += count;
    return count;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

constexpr auto TARGET_CHARACTERS = boost::urls::unreserved_chars + boost::urls::grammar::lut_chars("!$&'()*+,;=:@/?");

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The target as browsers send it, made a valid URI: they leave "[ ] { } | ^
// \ `", quotes and angle brackets raw in a query (and some in a path), and a
// "%" not followed by two hex digits (a query written by hand) stands for
// itself. Those bytes are escaped; a raw byte above 0x7F of the query is read
// as Latin-1, as form encoding reads it. A broken escape in the path is left
// for the parser to refuse, since no file or route has such a name.
std::string repaired_target(std::string_view target) {
  std::string repaired;
  repaired.reserve(target.size());
  bool in_query = false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '?') in_query = true;
    auto byte = static_cast<unsigned char>(c);
    if (c == '%') {
      bool escape = !in_query || (i + 2 < target.size() && is_hex(target[i + 1]) && is_hex(target[i + 2]));
      repaired += escape ? "%" : "%25";
    } else if (TARGET_CHARACTERS(c)) {
      repaired += c;
    } else if (in_query && byte >= 0x80) {
      std::string latin1;
      arborel::append_utf8(latin1, byte);
      repaired += percent_encode(latin1);
    } else {
      repaired += percent_encode(std::string_view(&c, 1));
    }
  }
  return repaired;
}

}  // namespace

Request::Request(std::string method, std::string_view target, Headers headers, std::shared_ptr<BodySource> body)
    : method_(std::move(method)), target_(target), headers_(std::move(headers)), source_(std::move(body)) {
  std::string repaired = repaired_target(target);
  auto parsed = boost::urls::parse_origin_form(repaired);
  if (!parsed) throw HttpError(BAD_REQUEST);
  const boost::urls::url_view& url = *parsed;
  raw_path_ = std::string(url.encoded_path());
  path_ = url.path();
  if (url.has_query()) {
    query_string_ = std::string(url.encoded_query());
    boost::urls::encoding_opts options;
    options.space_as_plus = true;
    for (auto param : url.encoded_params()) {
      query_.emplace_back(arborel::repair_utf8(param.key.decode(options)),
                          param.has_value ? arborel::repair_utf8(param.value.decode(options)) : std::string());
    }
    // Empty pieces ("a=1&&b=2") are no parameters.
    std::erase_if(query_, [](const auto& pair) { return pair.first.empty() && pair.second.empty(); });
  }
  if (!source_) body_done_ = true;
}

Request::Request(std::string method, std::string_view target, Headers headers, std::string body)
    : Request(std::move(method), target, std::move(headers), std::make_shared<StringSource>(std::move(body))) {}

std::optional<std::string_view> Request::query_value(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : query_) {
    if (key == name) found = value;
  }
  return found;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  std::string_view rest = header("cookie").value_or("");
  while (true) {
    const auto separator = rest.find(';');
    const std::string_view piece = arborel::trim(rest.substr(0, separator));
    const auto equals = piece.find('=');
    if (piece.substr(0, equals) == name) {
      return std::string(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
    }
    if (separator == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

const std::string& Request::body() {
  if (body_) return *body_;
  std::string text;
  char buffer[65536];
  while (!body_done_) {
    std::size_t count = read_body(buffer, sizeof buffer);
    if (count == 0) break;
    if (text.size() + count > body_limit_) throw HttpError(CONTENT_TOO_LARGE);
    text.append(buffer, count);
  }
  body_ = std::move(text);
  return *body_;
}

std::size_t Request::read_body(char* buffer, std::size_t size) {
  if (body_done_ || size == 0) return 0;
  std::size_t count = source_->read_some(buffer, size);
  if (count == 0) body_done_ = true;
  return count;
}

void Request::set_body_source(std::shared_ptr<BodySource> source) {
  source_ = std::move(source);
  body_done_ = !source_;
}

const State& Request::state() const {
  static const State EMPTY;
  return state_ ? *state_ : EMPTY;
}

}  // namespace arborel::web
