// The documents of a person, on the person route group: attach one from an
// upload, serve its file, delete it with its file.
//
// The media type recorded with a document comes from whoever uploaded it and
// is not trusted: the file is shown by the browser only for a few harmless
// types (see storage/document_delivery.hpp) and downloaded otherwise, so a
// stored file can never run in the application's origin.
#pragma once

#include <string>
#include <string_view>

#include "arborel/web/route.hpp"

namespace arborel::api {

inline constexpr std::size_t MAXIMUM_DOCUMENT_TITLE_LENGTH = 300;
inline constexpr std::size_t MAXIMUM_DOCUMENT_DESCRIPTION_LENGTH = 5000;
// The upload name of a file part sent without a file name.
inline constexpr std::string_view DEFAULT_UPLOAD_NAME = "document";

// The suffix of a file name: its last component (after the last "/") from the
// last dot on, dot included, when that dot is neither the first nor the last
// character of the component; otherwise "". Never throws.
std::string file_name_suffix(std::string_view file_name);

// The name a document is downloaded under: `title` when it already ends with
// `suffix` (letter case included; "" always does), else `title` + `suffix`.
std::string download_name(std::string_view title, std::string_view suffix);

// Appends POST "/persons/{identifier}/documents", GET
// "/documents/{identifier}/file" and DELETE "/documents/{identifier}" to
// `router`.
void add_document_routes(web::RouteGroup& router);

}  // namespace arborel::api
