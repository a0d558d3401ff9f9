// Reading and writing API models as JSON text, for table-driven tests.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "arborel/web/model.hpp"

namespace arborel::api::schemas::testing {

// The errors of reading `body` as a T, each as "<type> <loc joined by .>"
// ("string_too_long body.birth.place"); empty when the body is accepted.
template <typename T>
std::vector<std::string> refusals(const std::string& body) {
  web::ValidationErrors errors;
  auto read = web::read_json<T>(boost::json::parse(body), boost::json::array{"body"}, errors);
  std::vector<std::string> found;
  for (const auto& item : errors.items()) {
    std::string text(item.at("type").as_string());
    std::string loc;
    for (const auto& part : item.at("loc").as_array()) {
      if (!loc.empty()) loc += ".";
      loc += part.is_string() ? std::string(part.as_string()) : std::to_string(part.to_number<std::int64_t>());
    }
    found.push_back(text + " " + loc);
  }
  if (found.empty() && !read) found.push_back("<refused without an error>");
  return found;
}

// `body` read as a T; fails the test (by exception) when it is refused.
template <typename T>
T accepted(const std::string& body) {
  return web::parse_body<T>(boost::json::parse(body));
}

// `value` written as compact JSON text, keys in the declared order.
template <typename T>
std::string written(const T& value) {
  return boost::json::serialize(web::to_json(value));
}

// The keys of the JSON object written for `value`, in order.
template <typename T>
std::vector<std::string> keys_of(const T& value) {
  std::vector<std::string> keys;
  const auto json = web::to_json(value);
  for (const auto& member : json.as_object()) keys.emplace_back(member.key());
  return keys;
}

// `text` as a JSON string.
inline std::string json(const std::string& text) { return boost::json::serialize(boost::json::value(text)); }

// One request body and the errors it must give (none: accepted), named after
// the fault it catches.
struct ReadingCase {
  const char* fault;
  std::string body;
  std::vector<std::string> errors;
};

template <typename T>
void expect_reading(const std::vector<ReadingCase>& cases) {
  for (const auto& [fault, body, errors] : cases) {
    EXPECT_EQ(refusals<T>(body), errors) << fault << ": " << body.substr(0, 200);
  }
}

}  // namespace arborel::api::schemas::testing
