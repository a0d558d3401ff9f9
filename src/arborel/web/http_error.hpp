// Errors that the web layer turns into answers by itself.
#pragma once

#include <stdexcept>
#include <string>

#include <boost/json/array.hpp>

#include "arborel/web/headers.hpp"

namespace arborel::web {

// An answer made by the framework: {"detail": detail} with `status`
// (404 "Not Found", 405 "Method Not Allowed", 413, 400...), plus `headers`
// (Allow for a 405). `what()` is the detail. Any code may throw it to end a
// request with that answer.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail, Headers headers = {})
      : std::runtime_error(detail), status_(status), detail_(std::move(detail)), headers_(std::move(headers)) {}
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }
  const Headers& headers() const { return headers_; }

 private:
  int status_;
  std::string detail_;
  Headers headers_;
};

// Invalid request parameters or body: answered 422 {"detail": errors}, where
// `errors` is the list of error items (type, loc, msg, input, ctx).
class RequestValidationError : public std::runtime_error {
 public:
  explicit RequestValidationError(boost::json::array errors)
      : std::runtime_error("request validation failed"), errors_(std::move(errors)) {}
  const boost::json::array& errors() const { return errors_; }

 private:
  boost::json::array errors_;
};

}  // namespace arborel::web
