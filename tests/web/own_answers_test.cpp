/*
 * Checks the answers that the server gives by itself when a request is malformed, too large, too
 * slow, unroutable or makes a handler fail. Each case is a raw request with the exact status and
 * body expected back. The requests are sent over a plain connection, since several of them are
 * incomplete or break the protocol on purpose. The suite shares one server, and each case connects
 * anew, so a connection closed by one refusal does not affect the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "arborel/web/server.hpp"
#include "support/http_client.hpp"
#include "web/test_application.hpp"

namespace arborel::web {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

struct OwnAnswerCase {
  // Names the failure that the case would reveal, not the behaviour wanted: SameHostTwiceAccepted
  // expects a 400.
  const char* fault;
  std::string raw_request;
  int status;
  std::string body;
};

// A server with small bounds, so that each of its own answers is easy to
// provoke.
class OwnAnswers : public ::testing::TestWithParam<OwnAnswerCase> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    // Half of the 2000 bytes that the long body case sends.
    options.body_limit = 1000;
    // 8192 bytes, which the header of 10000 x's exceeds by itself.
    options.header_limit = 8 * 1024;
    // The slow body case lasts about this long: it announces 10 bytes, sends one and waits for the
    // server to give up.
    options.read_timeout = std::chrono::seconds(1);
    server_ = new ServerThread(testing::make_test_application(fs::temp_directory_path()), options);
  }
  static void TearDownTestSuite() { delete server_; }
  static inline ServerThread* server_ = nullptr;
};

TEST_P(OwnAnswers, AreFrenchUnderTheApi) {
  const auto& c = GetParam();
  HttpClient client(server_->port());
  client.send_raw(c.raw_request);
  auto answer = client.read_answer();
  EXPECT_EQ(answer.status, c.status) << c.fault;
  EXPECT_EQ(answer.body, c.body) << c.fault;
}

// The headers must each end with their own line break; the function adds just the empty line that
// closes the block. Passing headers replaces the default host line, which lets a case send two.
std::string get(std::string target, std::string headers = "host: 127.0.0.1\r\n") {
  return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

std::string garbled_form() {
  std::string body = "no boundary anywhere";
  // The announced length is the true one, 20 bytes, so the request is complete and the refusal can
  // come only from the form, in which the boundary abc never occurs.
  return "POST /api/items/upload HTTP/1.1\r\nhost: 127.0.0.1\r\n"
         "content-type: multipart/form-data; boundary=abc\r\ncontent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Two Host headers are refused even when they are equal. The last case lies outside /api and keeps
// the English text, so the French wording is tied to the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnAnswers,
    ::testing::Values(
        OwnAnswerCase{"UnknownPathInEnglish", get("/api/nothing"), 404, R"({"detail":"Adresse introuvable."})"},
        OwnAnswerCase{"WrongMethodInEnglish",
                      "PUT /api/items/12 HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: 0\r\n\r\n", 405,
                      R"({"detail":"Méthode non autorisée à cette adresse."})"},
        OwnAnswerCase{"BrokenEscapeInEnglish", get("/api/items/%zz"), 400, R"({"detail":"Requête mal formée."})"},
        OwnAnswerCase{"SecondHostHeaderIgnored", get("/api/items/1", "host: 127.0.0.1\r\nhost: evil.example\r\n"), 400,
                      R"({"detail":"Requête mal formée : elle porte plusieurs en-têtes Host."})"},
        OwnAnswerCase{"SameHostTwiceAccepted", get("/api/items/1", "host: 127.0.0.1\r\nhost: 127.0.0.1\r\n"), 400,
                      R"({"detail":"Requête mal formée : elle porte plusieurs en-têtes Host."})"},
        OwnAnswerCase{"LongBodyInEnglish",
                      "POST /api/items HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
                      "content-length: 2000\r\n\r\n" +
                          std::string(2000, ' '),
                      413, R"({"detail":"Requête trop volumineuse."})"},
        OwnAnswerCase{"LongHeadersInEnglish",
                      get("/api/items/1", "host: 127.0.0.1\r\nx-long: " + std::string(10000, 'x') + "\r\n"), 431,
                      R"({"detail":"En-têtes de requête trop volumineux."})"},
        OwnAnswerCase{"SlowBodyInEnglish",
                      "POST /api/items HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
                      "content-length: 10\r\n\r\n{",
                      408, R"({"detail":"Requête abandonnée : elle est arrivée trop lentement."})"},
        OwnAnswerCase{"GarbledFormInEnglish", garbled_form(), 400, R"({"detail":"Formulaire illisible."})"},
        OwnAnswerCase{"UnexpectedErrorInEnglish", get("/api/faults/secret"), 500,
                      R"({"detail":"Erreur interne du serveur."})"},
        OwnAnswerCase{"PathOutsideTheApiInFrench", get("/nothing"), 404, R"({"detail":"Not Found"})"}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace arborel::web
