/*
 * Runs a small application behind the security layer on real HTTP servers and checks the answers a
 * client receives: refusals, security headers, the token's redirection and its cookie.
 * make_application builds the application, and the SecurityLayer fixture starts two servers from
 * it, one with default settings and one that takes any host name but asks for TOKEN. Most rules
 * are written as tables of cases whose "PORT" is replaced while the test runs, since the port is
 * known only from the running server. ServerOwnAnswers starts a further server for each of its
 * cases, with limits small enough to be reached quickly.
 */
#include "arborel/security/security_middleware.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "arborel/web/gzip.hpp"
#include "arborel/web/http_error.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/server.hpp"
#include "arborel/web/static_files.hpp"
#include "arborel/web/web_application.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::security {
namespace {

namespace fs = std::filesystem;
using test::HttpAnswer;
using test::HttpClient;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Made of letters, digits and the signs - _ . ~ alone, none of which needs escaping in a query or
// a cookie value. The tests can therefore paste the same text into addresses and cookies and
// compare the Set-Cookie header exactly.
const std::string TOKEN = "s3cret-Token_0123456789.~";
// The messages are compared byte for byte, so they must match the wording of the security layer,
// accents included. They hold no double quote or backslash, which lets expect_refusal place them
// inside a JSON string without escaping.
const std::string UNKNOWN_HOST = "Adresse non autorisée pour ce serveur Arborel.";
const std::string FOREIGN = "Requête refusée : elle vient d'un autre site que Arborel.";
const std::string MISSING_TOKEN =
    "Accès refusé : ouvrez Arborel avec l'adresse qui contient son jeton d'accès (?access=...).";

// An error whose handler fails in turn, so that it escapes every inner layer.
struct BrokenHandlerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Body model of POST /api/notes. The requests sent to that route here come from ServerOwnAnswers
// and are answered by the server before a Note is read, so the route mainly gives them a real
// target that expects a body.
struct Note {
  std::string text;
  static void describe(web::ModelBuilder<Note>& model) {
    model.name("Note");
    model.field("text", &Note::text).required();
  }
};

// The application of a run in small: compression inside, the security layer
// outside, routes that answer, fail and echo, and a static folder.
std::shared_ptr<web::Application> make_application(const fs::path& static_directory, SecuritySettings settings) {
  auto application = std::make_shared<web::Application>("Arborel", "test");
  // Added before the security layer, which makes it the inner one. A refusal is then made outside
  // the compressor, and expect_refusal can insist that it has no Content-Encoding even when the
  // client offers gzip.
  application->add_middleware(web::gzip_middleware());
  add_security_middleware(*application, std::move(settings));

  // The logic_error thrown here has no handler registered in this application, so /api/crash ends
  // in the fixed 500 answer. /api/fail covers the other way to a 500: a plain runtime_error for
  // which nothing is registered here either.
  application->add_exception_handler<BrokenHandlerError>(
      [](web::Request&, const BrokenHandlerError&) -> web::Response { throw std::logic_error("handler failed"); });

  web::RouteGroup routes;
  routes.get("/", {.name = "page"}, [](web::Call&) { return web::Response::html("<p>page</p>"); });
  routes.get("/api/health", {.name = "health"}, [](web::Call&) {
    return web::Response::json(boost::json::object{{"status", "ok"}});
  });
  // Returns the query string as the handler sees it, which shows whether the layer removed or kept
  // an "access" parameter on its way in.
  routes.get("/api/echo", {.name = "echo"},
             [](web::Call& call) { return web::Response::text(call.request().query_string()); });
  // A long run of one letter is large and repetitive enough to be worth compressing, so this
  // answer shows that the security headers also reach a gzip body.
  routes.get("/api/big", {.name = "big"}, [](web::Call&) { return web::Response::text(std::string(3000, 'a')); });
  // Sets its own X-Frame-Options, a value other than the layer's DENY, so that a test can tell
  // whether the layer keeps, replaces or doubles it.
  routes.get("/api/framed", {.name = "framed"}, [](web::Call&) {
    auto response = web::Response::text("framed");
    response.headers.add("X-Frame-Options", "SAMEORIGIN");
    return response;
  });
  routes.get("/api/invalid", {.name = "invalid"}, [](web::Call&) -> web::Response {
    throw web::RequestValidationError(boost::json::array{boost::json::object{{"msg", "bad"}}});
  });
  routes.get("/api/fail", {.name = "fail"},
             [](web::Call&) -> web::Response { throw std::runtime_error("unexpected"); });
  routes.get("/api/crash", {.name = "crash"}, [](web::Call&) -> web::Response { throw BrokenHandlerError("crash"); });
  routes.post("/api/notes", {.name = "note", .body = web::json_body<Note>()},
              [](web::Call& call) { return web::Response::text(call.body<Note>().text); });
  // The four methods that the origin rule covers share one path, and each route gets its own name,
  // such as write_POST. The handlers ignore the body, so a test may send none, "{}" or a multipart
  // form and still expect 201.
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    routes.add(method, "/api/profiles", {.name = std::string("write_") + method}, [](web::Call&) {
      return web::Response::json(boost::json::object{{"written", true}}, 201);
    });
  }
  application->include(routes);
  application->mount("/static", "static", web::static_files(static_directory));
  return application;
}

// Holds the two running servers. googletest calls SetUpTestSuite once for each suite, and every
// fixture derived from this one forms suites of its own, so the servers are started afresh for
// each suite while the static members below are shared and assigned again. Within a suite the
// tests use the same servers, so a test must leave them able to answer.
class SecurityLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<test::TemporaryDirectory>("arborel-security-test");
    root_ = &directory_->path();
    fs::create_directories(*root_ / "static");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before a server can be asked for it.
    std::ofstream(*root_ / "static" / "app.js") << "console.log('arborel');";
    open_ = new web::ServerThread(make_application(*root_ / "static", SecuritySettings()));
    // "*" lets any non-empty host name through, so on this server the token is what decides, and
    // tests can use names such as Example.org.
    guarded_ = new web::ServerThread(make_application(*root_ / "static", SecuritySettings({"*"}, TOKEN)));
  }
  static void TearDownTestSuite() {
    // The servers go before the directory whose files they serve. root_ points into directory_, so
    // it is cleared before the directory object is destroyed.
    delete open_;
    delete guarded_;
    root_ = nullptr;
    directory_.reset();
  }

  // The server with the default settings, and the one that requires a token.
  static unsigned short open_port() { return open_->port(); }
  static unsigned short guarded_port() { return guarded_->port(); }
  static std::string local_host(unsigned short port) { return "localhost:" + std::to_string(port); }

  static inline std::unique_ptr<test::TemporaryDirectory> directory_;
  // Borrowed from directory_, not owned: valid from SetUpTestSuite until TearDownTestSuite.
  // ServerOwnAnswers reads it to serve the same static folder from its own server.
  static const fs::path* root_;
  static web::ServerThread* open_;
  static web::ServerThread* guarded_;
};

const fs::path* SecurityLayer::root_ = nullptr;
web::ServerThread* SecurityLayer::open_ = nullptr;
web::ServerThread* SecurityLayer::guarded_ = nullptr;

// Expects the layer's own DENY, so it does not fit an answer that brings its own X-Frame-Options;
// the test of /api/framed checks its headers by itself. The text in "what" is printed on failure
// and tells which of many similar calls failed.
void expect_security_headers(const HttpAnswer& answer, const std::string& what) {
  EXPECT_EQ(answer.header("x-content-type-options"), "nosniff") << what;
  EXPECT_EQ(answer.header("x-frame-options"), "DENY") << what;
  EXPECT_EQ(answer.header("cross-origin-resource-policy"), "same-origin") << what;
  EXPECT_EQ(answer.header("cross-origin-opener-policy"), "same-origin") << what;
}

// Checks a refusal as a whole: status, exact body, type, length and security headers. The message
// goes into the JSON unescaped, so a new message with a quote or backslash would need escaping
// here first.
void expect_refusal(const HttpAnswer& answer, int status, const std::string& message, bool json,
                    const std::string& what) {
  EXPECT_EQ(answer.status, status) << what;
  if (json) {
    EXPECT_EQ(answer.body, "{\"detail\":\"" + message + "\"}") << what;
    EXPECT_EQ(answer.header("content-type"), "application/json") << what;
  } else {
    EXPECT_EQ(answer.body, message) << what;
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8") << what;
  }
  // Both sides count bytes, not characters: an "é" in a message is two bytes in UTF-8. A length
  // taken in characters would be too small and cut off the end of the text.
  EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size())) << what;
  EXPECT_FALSE(answer.has_header("content-encoding")) << what;
  expect_security_headers(answer, what);
}

// "fault" names the mistake that a failing case would reveal, not the expected result:
// loopback_name_with_port_refused expects the request to pass. It also becomes the test's name, so
// it must be unique in its table and made of letters, digits and underscores.
struct RuleCase {
  const char* fault;
  std::string method;
  std::string target;
  Headers headers;  // "PORT" in a value stands for the server's port
  int status;       // 0: the application answers
  std::string message;
};

class RulesThroughServer : public SecurityLayer, public ::testing::WithParamInterface<RuleCase> {};

std::string with_port(std::string value, unsigned short port) {
  const auto at = value.find("PORT");
  if (at != std::string::npos) value.replace(at, 4, std::to_string(port));
  return value;
}

TEST_P(RulesThroughServer, AcceptsOrRefuses) {
  const auto& param = GetParam();
  // Sent with every case, so that a refusal that went through the compressor would show up as a
  // Content-Encoding header.
  Headers headers{{"Accept-Encoding", "gzip"}};
  for (const auto& [name, value] : param.headers) headers.emplace_back(name, with_port(value, open_port()));
  HttpClient client(open_port());
  const auto answer = client.request(param.method, param.target, headers);
  if (param.status == 0) {
    EXPECT_LT(answer.status, 300) << param.fault << ": " << answer.body;
    expect_security_headers(answer, param.fault);
  } else {
    // The expected form follows from the target: a refusal under /api/ is JSON, while one for a
    // page or a static file is plain text.
    expect_refusal(answer, param.status, param.message, param.target.starts_with("/api/"), param.fault);
  }
}

// What a browser sends when a link elsewhere opens the page in a tab. It is cross-site and yet
// allowed, because a GET that loads a whole document does not hand its content to the other site.
// cross_site_frame_accepted changes only the destination to "iframe" and expects 403.
const Headers NAVIGATION{{"Host", "localhost:PORT"},
                         {"Sec-Fetch-Site", "cross-site"},
                         {"Sec-Fetch-Mode", "navigate"},
                         {"Sec-Fetch-Dest", "document"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesThroughServer,
    testing::Values(
        RuleCase{"loopback_name_with_port_refused", "GET", "/api/health", {{"Host", "localhost:PORT"}}, 0, ""},
        RuleCase{"upper_case_host_refused", "GET", "/api/health", {{"Host", "LOCALHOST:PORT"}}, 0, ""},
        RuleCase{"ipv6_loopback_refused", "GET", "/api/health", {{"Host", "[::1]:PORT"}}, 0, ""},
        RuleCase{"ipv4_loopback_refused", "GET", "/", {{"Host", "127.0.0.1"}}, 0, ""},
        RuleCase{"trailing_dot_accepted", "GET", "/api/health", {{"Host", "localhost.:PORT"}}, 400, UNKNOWN_HOST},
        RuleCase{"rebound_name_accepted", "GET", "/api/health", {{"Host", "attacker.example:PORT"}}, 400, UNKNOWN_HOST},
        RuleCase{"other_loopback_address_accepted", "GET", "/", {{"Host", "127.0.0.2:PORT"}}, 400, UNKNOWN_HOST},
        RuleCase{"port_without_name_accepted", "GET", "/", {{"Host", ":PORT"}}, 400, UNKNOWN_HOST},
        RuleCase{"foreign_host_refusal_not_plain_text",
                 "GET",
                 "/static/app.js",
                 {{"Host", "evil.example"}},
                 400,
                 UNKNOWN_HOST},
        RuleCase{"navigation_from_another_program_refused", "GET", "/", NAVIGATION, 0, ""},
        RuleCase{"cross_site_frame_accepted",
                 "GET",
                 "/",
                 {{"Host", "localhost:PORT"},
                  {"Sec-Fetch-Site", "cross-site"},
                  {"Sec-Fetch-Mode", "navigate"},
                  {"Sec-Fetch-Dest", "iframe"}},
                 403,
                 FOREIGN},
        RuleCase{"cross_site_read_accepted",
                 "GET",
                 "/api/health",
                 {{"Host", "localhost:PORT"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}},
                 403,
                 FOREIGN},
        RuleCase{"same_site_read_accepted",
                 "GET",
                 "/api/health",
                 {{"Host", "localhost:PORT"}, {"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "no-cors"}},
                 403,
                 FOREIGN},
        RuleCase{"same_origin_fetch_refused",
                 "POST",
                 "/api/profiles",
                 {{"Host", "localhost:PORT"}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://localhost:PORT"}},
                 0,
                 ""},
        RuleCase{"foreign_origin_delete_accepted",
                 "DELETE",
                 "/api/profiles",
                 {{"Host", "localhost:PORT"}, {"Origin", "http://evil.example"}},
                 403,
                 FOREIGN},
        RuleCase{"null_origin_put_accepted",
                 "PUT",
                 "/api/profiles",
                 {{"Host", "localhost:PORT"}, {"Origin", "null"}},
                 403,
                 FOREIGN},
        RuleCase{"origin_without_port_patch_accepted",
                 "PATCH",
                 "/api/profiles",
                 {{"Host", "localhost:PORT"}, {"Origin", "http://localhost"}},
                 403,
                 FOREIGN},
        RuleCase{"write_without_origin_refused", "DELETE", "/api/profiles", {{"Host", "localhost:PORT"}}, 0, ""},
        RuleCase{"foreign_origin_read_refused",
                 "GET",
                 "/api/health",
                 {{"Host", "localhost:PORT"}, {"Origin", "http://evil.example"}},
                 0,
                 ""},
        RuleCase{"upper_case_origin_refused",
                 "POST",
                 "/api/profiles",
                 {{"Host", "[::1]:PORT"}, {"Origin", "HTTP://[::1]:PORT"}},
                 0,
                 ""},
        RuleCase{"malformed_origin_taken_for_same",
                 "POST",
                 "/api/profiles",
                 {{"Host", "[::1"}, {"Origin", "http://[::1"}},
                 403,
                 FOREIGN},
        RuleCase{"token_asked_without_settings", "GET", "/", {{"Host", "localhost:PORT"}}, 0, ""}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST_F(SecurityLayer, MissingHostHeaderRefused) {
  HttpClient client(open_port());
  // Written by hand so that exactly these lines go out, with no Host among them. The expected
  // message is the host rule's own, so a missing header has to be refused like an unknown name.
  client.send_raw("GET /api/health HTTP/1.1\r\nConnection: close\r\n\r\n");
  expect_refusal(client.read_answer(), 400, UNKNOWN_HOST, true, "missing host");
}

TEST_F(SecurityLayer, CrossSiteMultipartFormPostRefusedUnread) {
  HttpClient client(open_port());
  const auto [content_type, body] = test::multipart_body({{"file", "0 HEAD\n0 TRLR\n", "tree.ged", "text/plain"}});
  // The Sec-Fetch values are those of NAVIGATION, which pass for a GET. Here the method is POST
  // and the Origin is foreign, so the exemption for opened links must not apply to a submitted
  // form.
  const auto answer = client.request("POST", "/api/profiles",
                                     {{"Host", local_host(open_port())},
                                      {"Origin", "https://evil.example"},
                                      {"Sec-Fetch-Site", "cross-site"},
                                      {"Sec-Fetch-Mode", "navigate"},
                                      {"Sec-Fetch-Dest", "document"},
                                      {"Content-Type", content_type}},
                                     body);
  expect_refusal(answer, 403, FOREIGN, true, "multipart form");
  // The body stays unread: the connection ends with the answer, and the
  // server goes on answering new ones.
  EXPECT_EQ(answer.header("connection"), "close");
  // Without the close, the unread form bytes would still be in the connection and could be taken
  // for the start of the next request.
  EXPECT_TRUE(client.closed_by_server());
  client.reconnect();
  EXPECT_EQ(client.get("/api/health", {{"Host", local_host(open_port())}}).status, 200);
}

TEST_F(SecurityLayer, HeadersOnEveryKindOfAnswer) {
  // One client asks for all the answers in turn, and each comes about differently: no route, an
  // exception turned into an answer, a file, an empty 304, a compressed body and a HEAD. The
  // headers must not depend on which inner part produced the answer.
  HttpClient client(open_port());
  const Headers host{{"Host", local_host(open_port())}, {"Accept-Encoding", "gzip"}};

  const auto missing = client.get("/api/nothing", host);
  EXPECT_EQ(missing.status, 404);
  expect_security_headers(missing, "404");

  const auto invalid = client.get("/api/invalid", host);
  EXPECT_EQ(invalid.status, 422);
  expect_security_headers(invalid, "422");

  const auto file = client.get("/static/app.js", host);
  // Stops the test on failure, because the next request needs this answer's ETag; without it the
  // check for 304 would fail for a misleading reason.
  ASSERT_EQ(file.status, 200);
  expect_security_headers(file, "file");
  Headers revalidate = host;
  revalidate.emplace_back("If-None-Match", file.header("etag"));
  const auto unchanged = client.get("/static/app.js", revalidate);
  EXPECT_EQ(unchanged.status, 304);
  expect_security_headers(unchanged, "304");

  const auto failed = client.get("/api/fail", host);
  EXPECT_EQ(failed.status, 500);
  expect_security_headers(failed, "500 of an unhandled error");

  const auto crashed = client.get("/api/crash", host);
  EXPECT_EQ(crashed.status, 500);
  // The exact text shows that neither the message of the thrown error nor "handler failed" reaches
  // the client.
  EXPECT_EQ(crashed.body, "{\"detail\":\"Erreur interne du serveur.\"}");
  expect_security_headers(crashed, "bare 500 of a failing error handler");

  const auto big = client.get("/api/big", host);
  EXPECT_EQ(big.header("content-encoding"), "gzip");
  // text() gives the body after decompression, so this also proves that the gzip data is complete,
  // while the line above proves that it was compressed at all.
  EXPECT_EQ(big.text(), std::string(3000, 'a'));
  expect_security_headers(big, "compressed");

  const auto head = client.request("HEAD", "/", host);
  EXPECT_EQ(head.status, 200);
  expect_security_headers(head, "HEAD");
}

TEST_F(SecurityLayer, AnswersOwnFrameOptionsKept) {
  HttpClient client(open_port());
  const auto answer = client.get("/api/framed", {{"Host", local_host(open_port())}});
  EXPECT_EQ(answer.header("x-frame-options"), "SAMEORIGIN");
  int frame_options = 0;
  // Reading one value cannot reveal a second header of the same name, so the list is counted as
  // well. Each match adds 1, a true comparison being converted to an int, and the letter case of
  // the names is ignored.
  for (const auto& [name, value] : answer.headers) frame_options += web::equals_ignoring_case(name, "x-frame-options");
  EXPECT_EQ(frame_options, 1);
  EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
}

TEST_F(SecurityLayer, TokenFromTheAddressThenCarriedByCookie) {
  HttpClient client(guarded_port());
  const std::string host = "Example.org:" + std::to_string(guarded_port());
  // The token stands between two other parameters, so its removal has to leave a single "&"
  // between them: "lang=fr&access=...&view=tree" becomes "lang=fr&view=tree". The redirection
  // takes the token out of the address the browser shows.
  const auto first = client.get("/?lang=fr&access=" + TOKEN + "&view=tree", {{"Host", host}});
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(first.header("location"), "/?lang=fr&view=tree");
  // Browsers share cookies between all ports of a host, so the port is part of the name. Two
  // servers on one machine then keep their tokens apart; the case cookie_of_other_port_accepted
  // checks the reverse side.
  const std::string cookie_name = "arborel-access-" + std::to_string(guarded_port());
  // The whole header is compared, so the order of the attributes matters here. Max-Age is in
  // seconds: 2592000 / 86400 = 30 days.
  EXPECT_EQ(first.header("set-cookie"),
            cookie_name + "=" + TOKEN + "; HttpOnly; Max-Age=2592000; Path=/; SameSite=strict");
  EXPECT_EQ(first.body, "");
  expect_security_headers(first, "303");

  // Another cookie comes first, so the layer has to search the header for its own name instead of
  // taking the first entry.
  const Headers with_cookie{{"Host", host}, {"Cookie", "theme=dark; " + cookie_name + "=" + TOKEN}};
  const auto page = client.get("/?lang=fr&view=tree", with_cookie);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page</p>");

  // Once the cookie is valid, an "access" parameter is ordinary data: a wrong value is neither
  // refused nor removed, and the handler gets the query unchanged.
  const auto echo = client.get("/api/echo?access=wrong", with_cookie);
  EXPECT_EQ(echo.status, 200);
  EXPECT_EQ(echo.body, "access=wrong");

  Headers write = with_cookie;
  // The Host says "Example.org" and the origin "example.org", so the write passes only if the two
  // are compared without regard to case.
  write.emplace_back("Origin", "http://example.org:" + std::to_string(guarded_port()));
  EXPECT_EQ(client.request("POST", "/api/profiles", write, "{}").status, 201);
}

// Each case: a target carrying the token in its query, as a browser may send
// it, and the location that the cookie's redirection gives.
struct RedirectCase {
  const char* fault;
  std::string target;
  std::string location;
};

class TokenRedirects : public SecurityLayer, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TokenRedirects, KeepTheRestOfTheAddressOnThisServer) {
  HttpClient client(guarded_port());
  const auto answer = client.get(GetParam().target, {{"Host", local_host(guarded_port())}});
  EXPECT_EQ(answer.status, 303) << answer.body;
  EXPECT_EQ(answer.header("location"), GetParam().location);
  expect_security_headers(answer, GetParam().fault);
}

// The location is rebuilt, not copied. "%zz" is no valid escape, so its percent sign is itself
// escaped and gives "%25zz"; raw signs such as "[" become "%5B". A location that starts with two
// slashes is read by browsers as the name of a server, so leading slashes, plain or written as
// %2F, shrink to one: "//evil.example/" becomes "/evil.example/", a path on this server.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRedirects,
    ::testing::Values(
        RedirectCase{"PercentWithoutHexDigitsIsNoBadRequest", "/?lang=fr&access=" + TOKEN + "&bad=%zz",
                     "/?lang=fr&bad=%25zz"},
        RedirectCase{"RawSignsOfBrowsersAreNoBadRequest", "/?q=[a]{b}|^`\\&access=" + TOKEN,
                     "/?q=%5Ba%5D%7Bb%7D%7C%5E%60%5C"},
        RedirectCase{"TwoSlashesWouldNameAnotherServer", "//evil.example/?access=" + TOKEN, "/evil.example/"},
        RedirectCase{"EncodedSlashesWouldNameAnotherServer", "/%2F%2Fevil.example?access=" + TOKEN, "/evil.example"}),
    [](const auto& info) { return std::string(info.param.fault); });

// Each case: bytes that the server answers by itself, before any layer of the
// application, and that answer.
struct ServerAnswerCase {
  const char* fault;
  std::string bytes;  // "PORT" stands for the server's port
  int status;
  bool json;
};

class ServerOwnAnswers : public SecurityLayer, public ::testing::WithParamInterface<ServerAnswerCase> {};

TEST_P(ServerOwnAnswers, CarryTheSecurityHeaders) {
  // These limits would disturb the other tests, so each case has a server of its own. The body
  // limit of 100 lets a 200-byte body exceed it, and the timeout of 300 ms keeps the wait for
  // BodyTooSlow short.
  web::ServerOptions options;
  options.body_limit = 100;
  options.read_timeout = std::chrono::milliseconds(300);
  web::ServerThread server(make_application(*root_ / "static", SecuritySettings()), options);
  HttpClient client(server.port());
  std::string bytes = GetParam().bytes;
  // The replacement happens in the Host line, before the blank line, so the length of the body and
  // its Content-Length stay as written.
  if (auto port = bytes.find("PORT"); port != std::string::npos) bytes.replace(port, 4, std::to_string(server.port()));
  client.send_raw(bytes);
  const auto answer = client.read_answer();
  EXPECT_EQ(answer.status, GetParam().status);
  EXPECT_EQ(answer.header("content-type"), GetParam().json ? "application/json" : "text/plain; charset=utf-8");
  expect_security_headers(answer, GetParam().fault);
}

// The type of the answer follows the path as far as it could be read: JSON under /api/, plain text
// for a page, and plain text for "NOT HTTP", which has no usable path. BodyTooSlow promises 50
// bytes and sends one, so the read ends by timeout with 408. BodyAboveTheLimit announces 200 bytes
// against a limit of 100 and gets 413.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerOwnAnswers,
    ::testing::Values(
        ServerAnswerCase{"MalformedRequestLine", "NOT HTTP\r\n\r\n", 400, false},
        ServerAnswerCase{"BrokenEscapeInAnApiPath", "GET /api/items/%zz HTTP/1.1\r\nhost: localhost:PORT\r\n\r\n", 400,
                         true},
        ServerAnswerCase{"BrokenEscapeInAPagePath", "GET /pages/%zz HTTP/1.1\r\nhost: localhost:PORT\r\n\r\n", 400,
                         false},
        ServerAnswerCase{"HeaderTooLarge",
                         "GET / HTTP/1.1\r\nhost: localhost:PORT\r\nx-big: " + std::string(70000, 'a') + "\r\n\r\n",
                         431, false},
        ServerAnswerCase{"UnreadableFraming",
                         "POST /api/notes HTTP/1.1\r\nhost: localhost:PORT\r\ntransfer-encoding: identity\r\n\r\n", 400,
                         true},
        ServerAnswerCase{
            "BodyAboveTheLimit",
            "POST /api/notes HTTP/1.1\r\nhost: localhost:PORT\r\ncontent-length: 200\r\n\r\n" + std::string(200, ' '),
            413, true},
        ServerAnswerCase{"BodyTooSlow",
                         "POST /api/notes HTTP/1.1\r\nhost: localhost:PORT\r\ncontent-length: 50\r\n\r\n{", 408, true}),
    [](const auto& info) { return std::string(info.param.fault); });

// As in RuleCase, "fault" names the mistake a failing case would reveal. There is no message
// field, since the tests compare the text only for status 401, where it is MISSING_TOKEN.
struct TokenCase {
  const char* fault;
  std::string method;
  std::string target;
  Headers headers;  // "PORT" in a value stands for the server's port
  int status;       // 0: the application answers
};

class TokenThroughServer : public SecurityLayer, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenThroughServer, PassesOrRefuses) {
  const auto& param = GetParam();
  Headers headers;
  for (const auto& [name, value] : param.headers) headers.emplace_back(name, with_port(value, guarded_port()));
  HttpClient client(guarded_port());
  const auto answer = client.request(param.method, with_port(param.target, guarded_port()), headers);
  if (param.status == 0) {
    EXPECT_LT(answer.status, 300) << param.fault << ": " << answer.body;
    expect_security_headers(answer, param.fault);
  } else if (param.status == 401) {
    expect_refusal(answer, 401, MISSING_TOKEN, param.target.starts_with("/api/"), param.fault);
    // A refused request must not receive the cookie, which would carry the right token and let the
    // next request in.
    EXPECT_FALSE(answer.has_header("set-cookie")) << param.fault;
  } else {
    // The other statuses come from different places, such as a redirection, a missing route or an
    // earlier rule, and have no common body, so only the number is compared.
    EXPECT_EQ(answer.status, param.status) << param.fault;
  }
}

// Static files are served without a token, but a path that leaves the folder by "..", plain or
// escaped, must end in 404 and not in the API's answer. The token in the address counts for GET
// and HEAD, which get 303, and not for POST, which gets 401. A port that is no number gives 401
// even with the right token, as no cookie name can be formed from it. The last two cases show the
// order: host and site rules answer with 400 and 403 before the token is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenThroughServer,
    testing::Values(
        TokenCase{"page_served_without_token", "GET", "/", {{"Host", "localhost:PORT"}}, 401},
        TokenCase{"api_served_without_token", "GET", "/api/health", {{"Host", "localhost:PORT"}}, 401},
        TokenCase{"static_file_refused_without_token", "GET", "/static/app.js", {{"Host", "localhost:PORT"}}, 0},
        TokenCase{"wrong_token_accepted", "GET", "/?access=" + TOKEN + "x", {{"Host", "localhost:PORT"}}, 401},
        TokenCase{"wrong_cookie_accepted",
                  "GET",
                  "/api/health",
                  {{"Host", "localhost:PORT"}, {"Cookie", "arborel-access-PORT=wrong-token-0123456"}},
                  401},
        TokenCase{"cookie_of_other_port_accepted",
                  "GET",
                  "/api/health",
                  {{"Host", "localhost:PORT"}, {"Cookie", "arborel-access-1=" + TOKEN}},
                  401},
        TokenCase{"token_in_address_of_post_accepted",
                  "POST",
                  "/api/profiles?access=" + TOKEN,
                  {{"Host", "localhost:PORT"}},
                  401},
        TokenCase{"letters_in_port_put_in_cookie_name", "GET", "/?access=" + TOKEN, {{"Host", "localhost:PO RT"}}, 401},
        TokenCase{"letters_in_port_cookie_read",
                  "GET",
                  "/",
                  {{"Host", "localhost:x"}, {"Cookie", "arborel-access-x=" + TOKEN}},
                  401},
        TokenCase{
            "dot_segments_leave_public_folder", "GET", "/static/../api/health", {{"Host", "localhost:PORT"}}, 404},
        TokenCase{"escaped_dot_segments_leave_public_folder",
                  "GET",
                  "/static/%2e%2e/api/health",
                  {{"Host", "localhost:PORT"}},
                  404},
        TokenCase{"head_token_not_redirected", "HEAD", "/?access=" + TOKEN, {{"Host", "[::1]:PORT"}}, 303},
        TokenCase{"foreign_host_asked_for_token", "GET", "/", {{"Host", ""}}, 400},
        TokenCase{"cross_site_read_asked_for_token",
                  "GET",
                  "/api/health?access=" + TOKEN,
                  {{"Host", "localhost:PORT"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}},
                  403}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace arborel::security
