// Requests built for the security tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "arborel/web/request.hpp"

namespace arborel::testing_support {

// A header list as (name, value) pairs, in the order sent.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// `path` is written as a client sends it (escaped); `query_string` without "?".
inline web::Request make_request(std::string method, const std::string& path, const HeaderList& headers,
                                 const std::string& query_string = "", std::string scheme = "http") {
  web::Headers fields;
  for (const auto& [name, value] : headers) fields.add(name, value);
  web::Request request(std::move(method), query_string.empty() ? path : path + "?" + query_string, std::move(fields));
  request.set_scheme(std::move(scheme));
  return request;
}

}  // namespace arborel::testing_support
