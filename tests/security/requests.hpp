// Requests built for the security tests.
#pragma once

#include <string>

#include "arborel/security_request.hpp"

namespace arborel::testing_support {

inline SecurityRequest make_request(std::string method, std::string path, HeaderList headers,
                                    std::string query_string = "", std::string scheme = "http") {
  return SecurityRequest(std::move(method), std::move(path), std::move(query_string), std::move(scheme),
                         std::move(headers));
}

}  // namespace arborel::testing_support
