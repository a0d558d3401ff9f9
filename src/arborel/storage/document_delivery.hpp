// How a stored document is served: the media type the response declares,
// whether the browser shows or downloads it, and its content security policy.
// The media type recorded with a document comes from whoever supplied it and
// is not trusted: only a few harmless types are shown, under a canonical type.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/base/enumeration.hpp"

namespace arborel::storage {

// The disposition type of a served file: shown, or downloaded.
struct FileDispositionTraits {
  enum Value : unsigned char { INLINE, ATTACHMENT };
  static constexpr std::string_view NAME = "FileDisposition";
  static constexpr std::array<std::string_view, 2> TEXTS{"inline", "attachment"};
};
using FileDisposition = arborel::Enumeration<FileDispositionTraits>;

inline constexpr std::array<std::string_view, 3> TEXT_DOCUMENT_MEDIA_TYPES{"text/markdown", "text/csv", "text/plain"};
inline constexpr std::string_view TEXT_DELIVERY_MEDIA_TYPE = "text/plain; charset=utf-8";
inline constexpr std::string_view PDF_MEDIA_TYPE = "application/pdf";
inline constexpr std::array<std::string_view, 4> INLINE_DOCUMENT_MEDIA_TYPES{"image/gif", "image/jpeg", "image/webp",
                                                                             "image/png"};
inline constexpr std::string_view DOWNLOAD_MEDIA_TYPE = "application/octet-stream";
// Sent with every shown file but a PDF, and with every photo.
inline constexpr std::string_view SHOWN_FILE_CONTENT_SECURITY_POLICY =
    "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'";

// How one document is served. Immutable.
struct FileDelivery {
  std::string media_type;
  FileDisposition disposition;
  // Absent for a PDF only.
  std::optional<std::string> content_security_policy;

  friend bool operator==(const FileDelivery&, const FileDelivery&) = default;
};

// The delivery of a document recorded with `media_type`: the type's parameters
// dropped, white space trimmed, lower-cased; markdown, CSV and plain text are
// shown as UTF-8 plain text, a PDF is shown without a policy, the four photo
// types are shown as themselves, everything else (empty or unknown included)
// is downloaded as bytes. Never throws; pure.
FileDelivery get_document_delivery(std::string_view media_type);

}  // namespace arborel::storage
