// The GEDCOM routes of the profiles router: the download of a profile as a
// GEDCOM file alone or zipped with its media, and the import of an uploaded
// file or archive.
#pragma once

#include <string>
#include <string_view>

#include "arborel/web/route.hpp"

namespace arborel::api {

// Removes the archives that exports of a process that died left in the
// temporary directory (those of living processes stay). Never fails.
void remove_abandoned_exports();

// Adds the export and import routes to the profiles router.
void add_gedcom_routes(web::RouteGroup& router);

}  // namespace arborel::api
