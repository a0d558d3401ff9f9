/*
 * Answers requests for the API description, for the two pages that display it, and for the files
 * those pages load. serve_api_pages first sorts the path into page, script or neither, then checks
 * the method, and only then builds an answer. The pages are put together as text on every request
 * from the application's title and the configured URLs, while the scripts come from disk through a
 * fixed table of names. Nothing is kept between requests.
 */
#include "arborel/web/api_pages.hpp"

#include "arborel/web/http_error.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/static_files.hpp"

namespace arborel::web {

namespace {

// The HTML of both pages spells this prefix out in its links, so a change here must be made there
// too, and each linked name needs its entry in script_path.
constexpr std::string_view SCRIPTS_PREFIX = "/api-pages/";

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string swagger_page(const Application& application, const ApiPagesOptions& options) {
  std::string title = escape_html(application.title()) + " - Swagger UI";
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<link type=\"text/css\" rel=\"stylesheet\" href=\"/api-pages/swagger-ui.css\">\n</head>\n"
         "<body>\n<div id=\"swagger-ui\"></div>\n<script src=\"/api-pages/swagger-ui-bundle.js\"></script>\n"
         "<script>\nconst ui = SwaggerUIBundle({url: '" +
         options.openapi_url +
         "', dom_id: '#swagger-ui', layout: 'BaseLayout', deepLinking: true, showExtensions: true, "
         "showCommonExtensions: true, presets: [SwaggerUIBundle.presets.apis, "
         "SwaggerUIBundle.SwaggerUIStandalonePreset]})\n"
         "</script>\n</body>\n</html>\n";
}

std::string redoc_page(const Application& application, const ApiPagesOptions& options) {
  std::string title = escape_html(application.title()) + " - ReDoc";
  return "<!DOCTYPE html>\n<html>\n<head>\n<title>" + title +
         "</title>\n<meta charset=\"utf-8\"/>\n<meta name=\"viewport\" content=\"width=device-width, "
         "initial-scale=1\">\n<style>body { margin: 0; padding: 0; }</style>\n</head>\n<body>\n<noscript>ReDoc "
         "requires Javascript to function. Please enable it to browse the documentation.</noscript>\n"
         "<div id=\"redoc-container\"></div>\n<script src=\"/api-pages/redoc.standalone.js\"></script>\n"
         "<script>\nRedoc.init('" +
         options.openapi_url + "', {}, document.getElementById('redoc-container'))\n</script>\n</body>\n</html>\n";
}

// Where each script the pages load lies in the configured folder (a
// node_modules folder, or a copy keeping the packages' layout).
std::optional<std::filesystem::path> script_path(const std::filesystem::path& folder, std::string_view name) {
  // Names are compared whole and the file's path is built from constants, so no text of the
  // request becomes part of it: "../x" matches nothing and ends as a 404.
  if (name == "swagger-ui.css") return folder / "swagger-ui-dist" / "swagger-ui.css";
  if (name == "swagger-ui-bundle.js") return folder / "swagger-ui-dist" / "swagger-ui-bundle.js";
  if (name == "redoc.standalone.js") return folder / "redoc" / "bundles" / "redoc.standalone.js";
  return std::nullopt;
}

}  // namespace

std::optional<Response> serve_api_pages(const Application& application, const ApiPagesOptions& options,
                                        Request& request) {
  const std::string& path = request.path();
  bool page = path == options.openapi_url || path == options.docs_url || path == options.redoc_url;
  // compare stops at the end of a shorter path, so "/api" is simply unequal. "/api-pages/" alone
  // does match, with an empty name that script_path does not know.
  bool script = path.compare(0, SCRIPTS_PREFIX.size(), SCRIPTS_PREFIX) == 0;
  if (!page && !script) return std::nullopt;
  // Checked only after the path is known to belong here: a POST to another path has already been
  // left to the caller instead of getting a 405.
  if (request.method() != "GET" && request.method() != "HEAD") {
    throw HttpError(METHOD_NOT_ALLOWED, Headers{{"allow", "GET, HEAD"}});
  }
  if (path == options.openapi_url) return Response::json(application.openapi());
  if (path == options.docs_url) return Response::html(swagger_page(application, options));
  if (path == options.redoc_url) return Response::html(redoc_page(application, options));
  auto file = script_path(options.scripts_directory, std::string_view(path).substr(SCRIPTS_PREFIX.size()));
  std::error_code error;
  // With the error code, is_regular_file reports a missing folder or an unreadable path as false
  // instead of throwing, so these end as a 404 too.
  if (!file || !std::filesystem::is_regular_file(*file, error)) throw HttpError(NOT_FOUND);
  return file_response(request, *file, {"no-cache"});
}

}  // namespace arborel::web
