// The API description and its interactive pages: the OpenAPI document at
// "/openapi.json", Swagger UI at "/docs" and ReDoc at "/redoc". The pages
// load their scripts from this server ("/api-pages/..."), taken from the npm
// packages swagger-ui-dist and redoc in the configured folder, so they work
// without internet access.
#pragma once

#include <optional>

#include "arborel/web/web_application.hpp"

namespace arborel::web {

// The answer for a request to one of the pages or their scripts, or nothing
// when the path is none of them.
std::optional<Response> serve_api_pages(const Application& application, const ApiPagesOptions& options,
                                        Request& request);

}  // namespace arborel::web
