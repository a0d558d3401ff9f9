// Errors that the web layer turns into answers by itself.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>

#include "arborel/web/headers.hpp"

namespace arborel::web {

// An answer that the framework or the server makes by itself. Under "/api/"
// its detail is French, since the front end shows it to the user; elsewhere
// (static files, the API pages) it is the usual English reason.
struct OwnAnswer {
  int status;
  std::string_view english;
  std::string_view french;

  // The detail of this answer to a request whose path or target is `path`.
  std::string_view detail_for(std::string_view path) const { return path.starts_with("/api/") ? french : english; }
};

inline constexpr OwnAnswer BAD_REQUEST{400, "Bad Request", "Requête mal formée."};
inline constexpr OwnAnswer DUPLICATE_HOST{400, "Bad Request",
                                          "Requête mal formée : elle porte plusieurs en-têtes Host."};
inline constexpr OwnAnswer UNREADABLE_FORM{400, "There was an error parsing the body", "Formulaire illisible."};
inline constexpr OwnAnswer TOO_MANY_PARTS{400, "Too many parts. Maximum number of parts is 1000.",
                                          "Formulaire trop long : il compte plus de 1000 parties."};
inline constexpr OwnAnswer PART_TOO_LARGE{400, "Part exceeded maximum size of 1024KB.",
                                          "Champ de formulaire trop long : 1024 Kio au plus."};
inline constexpr OwnAnswer FORM_FIELDS_TOO_LARGE{400, "Form fields exceeded maximum size of 4096KB.",
                                                 "Champs de formulaire trop longs : 4096 Kio au plus en tout."};
inline constexpr OwnAnswer NOT_FOUND{404, "Not Found", "Adresse introuvable."};
inline constexpr OwnAnswer METHOD_NOT_ALLOWED{405, "Method Not Allowed", "Méthode non autorisée à cette adresse."};
inline constexpr OwnAnswer REQUEST_TIMEOUT{408, "Request Timeout",
                                           "Requête abandonnée : elle est arrivée trop lentement."};
inline constexpr OwnAnswer CONTENT_TOO_LARGE{413, "Request Entity Too Large", "Requête trop volumineuse."};
inline constexpr OwnAnswer HEADERS_TOO_LARGE{431, "Request Header Fields Too Large",
                                             "En-têtes de requête trop volumineux."};
inline constexpr OwnAnswer INTERNAL_ERROR{500, "Internal Server Error", "Erreur interne du serveur."};

// An error answer, {"detail": detail} with `status`, plus `headers` (Allow
// for a 405). Any code may throw it to end a request with that answer.
// `what()` is the detail (the English one of an own answer).
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail, Headers headers = {})
      : std::runtime_error(detail), status_(status), detail_(std::move(detail)), headers_(std::move(headers)) {}
  // `answer` must outlive the error (the constants above do).
  explicit HttpError(const OwnAnswer& answer, Headers headers = {})
      : HttpError(answer.status, std::string(answer.english), std::move(headers)) {
    own_ = &answer;
  }
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }
  // The detail of the answer to a request for `path`.
  std::string_view detail_for(std::string_view path) const { return own_ ? own_->detail_for(path) : detail_; }
  const Headers& headers() const { return headers_; }

 private:
  int status_;
  std::string detail_;
  const OwnAnswer* own_ = nullptr;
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
