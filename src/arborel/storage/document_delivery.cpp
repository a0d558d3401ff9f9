/*
 * Turns the media type recorded with a document into the headers it is served with. The recorded
 * type is reduced to its bare form and tried against the text, PDF and image lists in turn; what
 * matches none becomes a download.
 */
#include "arborel/storage/document_delivery.hpp"

#include <algorithm>

#include "arborel/base/text.hpp"

namespace arborel::storage {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

FileDelivery get_document_delivery(std::string_view media_type) {
  // Without a semicolon find gives npos and substr keeps the whole text; "Text/CSV;
  // header=present" becomes "text/csv".
  std::string normalised = lower_case(arborel::trim(media_type.substr(0, media_type.find(';'))));
  std::string policy(SHOWN_FILE_CONTENT_SECURITY_POLICY);
  if (contains(TEXT_DOCUMENT_MEDIA_TYPES, normalised)) {
    return {std::string(TEXT_DELIVERY_MEDIA_TYPE), FileDisposition::INLINE, policy};
  }
  if (normalised == PDF_MEDIA_TYPE) return {std::string(PDF_MEDIA_TYPE), FileDisposition::INLINE, std::nullopt};
  if (contains(INLINE_DOCUMENT_MEDIA_TYPES, normalised)) {
    return {normalised, FileDisposition::INLINE, policy};
  }
  return {std::string(DOWNLOAD_MEDIA_TYPE), FileDisposition::ATTACHMENT, policy};
}

}  // namespace arborel::storage
