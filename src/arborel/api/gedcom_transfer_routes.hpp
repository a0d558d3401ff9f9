// The GEDCOM routes of the profiles router: the download of a profile as a
// GEDCOM file alone or zipped with its media, and the import of an uploaded
// file or archive.
#pragma once

#include <string>
#include <string_view>

#include "arborel/web/route.hpp"

namespace arborel::api {

// The value of a Content-Disposition header for a download named
// `file_name`: an ASCII fallback ("_" for every other character, "?" and
// '"') and the whole name in the RFC 5987 form.
std::string attachment_header(std::string_view file_name);

// Removes the archives that exports of a process that died left in the
// temporary directory (those of living processes stay). Never fails.
void remove_abandoned_exports();

// Adds the export and import routes to the profiles router.
void add_gedcom_routes(web::RouteGroup& router);

}  // namespace arborel::api
