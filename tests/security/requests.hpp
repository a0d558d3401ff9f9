// Requests built for the security tests.
#pragma once

#include <string>

#include "arborel/security/security_request.hpp"

namespace arborel::testing_support {

inline security::SecurityRequest make_request(std::string method, std::string path, security::HeaderList headers,
                                              std::string query_string = "", std::string scheme = "http") {
  return security::SecurityRequest(std::move(method), std::move(path), std::move(query_string), std::move(scheme),
                                   std::move(headers));
}

}  // namespace arborel::testing_support
