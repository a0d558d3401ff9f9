/*
 * Builds the header's value from the percent-encoded name, a plain quoted name, or both, as the
 * form asks.
 */
#include "arborel/web/content_disposition.hpp"

#include "arborel/base/text.hpp"
#include "arborel/web/percent_encoding.hpp"

namespace arborel::web {

namespace {

constexpr std::string_view ALSO_KEPT = "/";

std::string ascii_fallback(std::string_view file_name) {
  std::string fallback;
  for (std::size_t position = 0; position < file_name.size();) {
    char32_t c = next_code_point(file_name, position);
    // next_code_point has moved past the whole character, so "é?.txt" gives "__.txt", not one
    // underscore per byte.
    fallback += (c >= 0x80 || c == U'?' || c == U'"') ? '_' : static_cast<char>(c);
  }
  return fallback;
}

}  // namespace

std::string content_disposition(std::string_view disposition, std::string_view file_name, FileNameForm form) {
  std::string encoded = percent_encode(file_name, ALSO_KEPT);
  std::string value(disposition);
  if (form == FileNameForm::FALLBACK_AND_ENCODED) {
    return value + "; filename=\"" + ascii_fallback(file_name) + "\"; filename*=UTF-8''" + encoded;
  }
  // An unchanged encoding proves that no byte needed escaping; "a b.txt" becomes "a%20b.txt" and
  // takes the encoded form below.
  if (encoded == file_name) return value + "; filename=\"" + encoded + "\"";
  return value + "; filename*=utf-8''" + encoded;
}

}  // namespace arborel::web
