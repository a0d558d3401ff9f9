#include "arborel/security/security_middleware.hpp"

#include <memory>
#include <optional>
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

void add_security_middleware(web::Application& application, SecuritySettings settings) {
  auto shared = std::make_shared<const SecuritySettings>(std::move(settings));
  application.add_gate([shared](const web::Request& request) -> std::optional<web::Response> {
    const auto& entries = request.headers().entries();
    const SecurityRequest view(request.method(), request.path(), request.query_string(), std::string(request.scheme()),
                               HeaderList(entries.begin(), entries.end()));
    if (auto answer = screen_request(view, *shared)) return to_response(std::move(*answer));
    return std::nullopt;
  });
  application.add_finisher([](web::Response& response) { add_security_headers(response.headers); });
}

}  // namespace arborel::security
