#include "arborel/security/security_middleware.hpp"

#include <memory>

#include "arborel/security/security_rules.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel::security {

void add_security_middleware(web::Application& application, SecuritySettings settings) {
  auto shared = std::make_shared<const SecuritySettings>(std::move(settings));
  application.add_gate([shared](const web::Request& request) { return screen_request(request, *shared); });
  application.add_finisher([](web::Response& response) { add_security_headers(response.headers); });
}

}  // namespace arborel::security
