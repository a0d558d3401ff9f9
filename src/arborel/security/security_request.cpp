#include "arborel/security/security_request.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "arborel/base/text.hpp"

namespace arborel::security {

namespace {

bool same_ascii_letters(std::string_view left, std::string_view right) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char byte : bytes) arborel::append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

}  // namespace

bool is_navigation_method(std::string_view method) {
  return std::find(NAVIGATION_METHODS.begin(), NAVIGATION_METHODS.end(), method) != NAVIGATION_METHODS.end();
}

SecurityRequest::SecurityRequest(std::string method, std::string path, std::string query_string, std::string scheme,
                                 HeaderList headers)
    : method_(std::move(method)),
      path_(std::move(path)),
      query_string_(std::move(query_string)),
      scheme_(std::move(scheme)),
      headers_(std::move(headers)) {}

std::optional<std::string> SecurityRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (same_ascii_letters(key, name)) return latin1_to_utf8(value);
  }
  return std::nullopt;
}

std::optional<std::string> SecurityAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

SecurityAnswer refuse(const SecurityRequest& request, const Refusal& refusal) {
  SecurityAnswer answer;
  answer.status_code = refusal.status_code;
  std::string content_type;
  if (request.path().starts_with("/api/")) {
    answer.body = boost::json::serialize(boost::json::object{{"detail", refusal.message}});
    content_type = "application/json";
  } else {
    answer.body = refusal.message;
    content_type = "text/plain; charset=utf-8";
  }
  answer.headers = {{"content-length", std::to_string(answer.body.size())}, {"content-type", content_type}};
  return answer;
}

}  // namespace arborel::security
