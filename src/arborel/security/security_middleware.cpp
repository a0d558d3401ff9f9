#include "arborel/security/security_middleware.hpp"

#include <memory>
#include <string>

#include "arborel/security/security_rules.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel::security {

namespace {

web::Response to_response(SecurityAnswer answer) {
  web::Response response;
  response.status = answer.status_code;
  for (auto& [name, value] : answer.headers) {
    // The server writes the length of every answer itself.
    if (name == "content-length") continue;
    response.headers.add(std::move(name), std::move(value));
  }
  response.body = std::move(answer.body);
  return response;
}

void add_security_headers(web::Headers& headers) {
  for (const auto& [name, value] : SECURITY_HEADERS) {
    if (!headers.contains(name)) headers.add(std::string(name), std::string(value));
  }
}

}  // namespace

web::Middleware security_middleware(SecuritySettings settings) {
  auto shared = std::make_shared<const SecuritySettings>(std::move(settings));
  return [shared](web::Request& request, const web::Next& next) {
    const auto& entries = request.headers().entries();
    const SecurityRequest view(request.method(), request.path(), request.query_string(),
                               std::string(request.scheme()), HeaderList(entries.begin(), entries.end()));
    web::Response response;
    if (auto answer = screen_request(view, *shared)) {
      response = to_response(std::move(*answer));
    } else {
      try {
        response = next(request);
      } catch (...) {
        response = web::Response::detail(500, "Internal Server Error");
      }
    }
    add_security_headers(response.headers);
    return response;
  };
}

void add_security_middleware(web::Application& application, SecuritySettings settings) {
  application.add_middleware(security_middleware(std::move(settings)));
}

}  // namespace arborel::security
