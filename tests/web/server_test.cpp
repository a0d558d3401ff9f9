/*
 * Exercises the web server over real connections: routing, validation, error answers, compression,
 * static files, uploads, timeouts and shutdown. Tests built on WebServer share one running server
 * and a small tree of files, and open their own clients. Tests that need special options or that
 * stop the server build one for themselves. Several tests end with an ordinary request on the
 * client they have already used, which shows that the earlier answer left the connection in a
 * usable state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "arborel/web/gzip.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/server.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"
#include "web/test_application.hpp"

namespace arborel::web {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

// The classes derived from this one are suites of their own, so set-up and tear-down run again for
// each of them, with a new directory and server stored in the same static members.
class WebServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<test::TemporaryDirectory>("arborel-web-test");
    root_ = directory_->path();
    fs::create_directories(root_ / "static" / "sub");
    std::ofstream(root_ / "static" / "page.html") << "<p>page</p>";
    // 3000 bytes, above the 1000 from which answers are compressed, where page.html with its 11
    // bytes stays below.
    std::ofstream(root_ / "static" / "sub" / "style.css") << std::string(3000, 'x');
    std::ofstream(root_ / "secret.txt") << "secret";
    // The link lies inside the served directory but leads to a file outside it;
    // StaticFilesRefuseWhatLiesOutside asks for it.
    fs::create_symlink(root_ / "secret.txt", root_ / "static" / "link.txt");
    server_ = new ServerThread(testing::make_test_application(root_ / "static"));
  }
  static void TearDownTestSuite() {
    // Stops the server before the files it serves are removed.
    delete server_;
    directory_.reset();
  }
  static unsigned short port() { return server_->port(); }

  static inline std::unique_ptr<test::TemporaryDirectory> directory_;
  static fs::path root_;
  static ServerThread* server_;
};

fs::path WebServer::root_;
ServerThread* WebServer::server_ = nullptr;

std::string text_of(const boost::json::value& value) { return boost::json::serialize(value); }

TEST_F(WebServer, FrameworkAnswersForUnknownPathsAndMethods) {
  HttpClient client(port());
  auto missing = client.get("/api/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"detail":"Adresse introuvable."})");
  EXPECT_EQ(missing.header("content-type"), "application/json");

  auto wrong = client.request("PUT", "/api/items/12");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, R"({"detail":"Méthode non autorisée à cette adresse."})");
  // HEAD is listed beside GET, and the header names the methods of this path, not those of the
  // whole application.
  EXPECT_EQ(wrong.header("allow"), "GET, HEAD, DELETE");

  auto deleted = client.request("DELETE", "/api/items/12");
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  // An answer with status 204 has no body, so it must not announce a length either, not even 0.
  EXPECT_FALSE(deleted.has_header("content-length"));
}

TEST_F(WebServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  HttpClient client(port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.get("/api/items/" + std::to_string(i)).status, 200);
  auto head = client.request("HEAD", "/api/items/4");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD announces the length that GET would have and sends no body.
  EXPECT_NE(head.header("content-length"), "0");
  // Any body bytes sent after the HEAD answer would be taken for the start of this one.
  EXPECT_EQ(client.get("/api/items/5").status, 200);
}

TEST_F(WebServer, QueryParametersAreCheckedAndTheLastRepeatWins) {
  HttpClient client(port());
  // The second limit decodes to " 42 ", with spaces that are dropped before the number is read;
  // the first one, 5, is valid but gives way to it. Yes is accepted as true whatever its case.
  auto answer = client.get("/api/items/7?limit=5&limit=%2042%20&flag=Yes&kind=female");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"item_identifier":"7","limit":42,"flag":true,"kind":"female","scope":"all"})");
  auto defaults = client.get("/api/items/7");
  // Without a query, limit and scope take their defaults and the two optional parameters are
  // written as null, not left out.
  EXPECT_EQ(defaults.body, R"({"item_identifier":"7","limit":10,"flag":null,"kind":null,"scope":"all"})");
}

// Each case: a request and the exact 422 list it must give.
struct ValidationCase {
  std::string name;
  std::string target;
  // Because an empty text selects GET, a POST without a body cannot be a case here and has its own
  // test, EmptyBodyIsAMissingBody.
  std::string body;  // empty: a GET
  std::string detail;
};

class Validation : public WebServer, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, AnswersTheConventionalList) {
  HttpClient client(port());
  const auto& c = GetParam();
  auto answer = c.body.empty() ? client.get(c.target) : client.post_json(c.target, c.body);
  EXPECT_EQ(answer.status, 422);
  // The list is compared as text, so the order of the errors and of the keys inside each error is
  // part of what is fixed.
  EXPECT_EQ(answer.body, "{\"detail\":" + c.detail + "}");
}

// Query values are echoed as the text received, "0", and body values as JSON, 0. The broken body
// {"name": with its trailing space has 9 bytes, hence position 9. Six é are 12 bytes but count as
// 6 characters against 5. An integer too large for 64 bits is held as a double and echoed as
// 1.2345678901234568e+29. Errors follow the declared fields, not the body: score is reported
// before code although code was sent first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(ValidationCase{"MalformedPathParameterIsNot404", "/api/items/abc", "",
                                     R"([{"type":"string_pattern_mismatch","loc":["path","item_identifier"],"msg":"String should match pattern '^[0-9]+$'","input":"abc","ctx":{"pattern":"^[0-9]+$"}}])"},
                      ValidationCase{
                          "QueryBoundsAndParsingAllListed", "/api/items/1?limit=0&flag=maybe&kind=other", "",
                          R"([{"type":"greater_than_equal","loc":["query","limit"],"msg":"Input should be greater than or equal to 1","input":"0","ctx":{"ge":1}},{"type":"bool_parsing","loc":["query","flag"],"msg":"Input should be a valid boolean, unable to interpret input","input":"maybe"},{"type":"enum","loc":["query","kind"],"msg":"Input should be 'male', 'female' or 'unknown'","input":"other","ctx":{"expected":"'male', 'female' or 'unknown'"}}])"},
                      ValidationCase{
                          "EnormousQueryNumberIsABoundErrorNotAnOverflow", "/api/items/1?limit=99999999999999999999999",
                          "",
                          R"([{"type":"less_than_equal","loc":["query","limit"],"msg":"Input should be less than or equal to 100","input":"99999999999999999999999","ctx":{"le":100}}])"},
                      ValidationCase{
                          "QueryTextOutsideItsFixedSet", "/api/items/1?scope=All", "",
                          R"([{"type":"literal_error","loc":["query","scope"],"msg":"Input should be 'all' or 'ancestors'","input":"All","ctx":{"expected":"'all' or 'ancestors'"}}])"},
                      ValidationCase{
                          "QueryIntegerThatIsAWord", "/api/items/1?limit=ten", "",
                          R"([{"type":"int_parsing","loc":["query","limit"],"msg":"Input should be a valid integer, unable to parse string as an integer","input":"ten"}])"},
                      ValidationCase{
                          "BodyNotJson", "/api/items", "{\"name\": ",
                          R"([{"type":"json_invalid","loc":["body",9],"msg":"JSON decode error","input":{},"ctx":{"error":"incomplete JSON"}}])"},
                      ValidationCase{
                          "BodyNotAnObject", "/api/items", "[1]",
                          R"([{"type":"model_attributes_type","loc":["body"],"msg":"Input should be a valid dictionary or object to extract fields from","input":[1]}])"},
                      ValidationCase{
                          "MissingRequiredFieldsAllListed", "/api/items", "{\"other\":1}",
                          R"([{"type":"missing","loc":["body","name"],"msg":"Field required","input":{"other":1}},{"type":"missing","loc":["body","date"],"msg":"Field required","input":{"other":1}}])"},
                      ValidationCase{
                          "TextTooLongCountsCodePoints", "/api/items", R"({"name":"éééééé","date":{"year":1}})",
                          R"([{"type":"string_too_long","loc":["body","name"],"msg":"String should have at most 5 characters","input":"éééééé","ctx":{"max_length":5}}])"},
                      ValidationCase{
                          "EmptyTextBelowMinimum", "/api/items", R"({"name":"","date":{"year":1}})",
                          R"([{"type":"string_too_short","loc":["body","name"],"msg":"String should have at least 1 character","input":"","ctx":{"min_length":1}}])"},
                      ValidationCase{
                          "NumberRefusedForText", "/api/items", R"({"name":12,"date":{"year":1}})",
                          R"([{"type":"string_type","loc":["body","name"],"msg":"Input should be a valid string","input":12}])"},
                      ValidationCase{
                          "NullRefusedWhereNotNullableEvenWithDefault", "/api/items",
                          R"({"name":"a","date":{"year":1},"gender":null,"tags":null,"active":null})",
                          R"([{"type":"enum","loc":["body","gender"],"msg":"Input should be 'male', 'female' or 'unknown'","input":null,"ctx":{"expected":"'male', 'female' or 'unknown'"}},{"type":"list_type","loc":["body","tags"],"msg":"Input should be a valid list","input":null},{"type":"bool_type","loc":["body","active"],"msg":"Input should be a valid boolean","input":null}])"},
                      ValidationCase{
                          "NestedErrorsAndListIndexes", "/api/items", R"({"name":"a","date":{"year":0,"month":13},"dates":[{"year":5},{"year":"x"}]})", R"([{"type":"greater_than_equal","loc":["body","date","year"],"msg":"Input should be greater than or equal to 1","input":0,"ctx":{"ge":1}},{"type":"less_than_equal","loc":["body","date","month"],"msg":"Input should be less than or equal to 12","input":13,"ctx":{"le":12}},{"type":"int_parsing","loc":["body","dates",1,"year"],"msg":"Input should be a valid integer, unable to parse string as an integer","input":"x"}])"},
                      ValidationCase{
                          "FractionRefusedForInteger", "/api/items", R"({"name":"a","date":{"year":1.5}})",
                          R"([{"type":"int_from_float","loc":["body","date","year"],"msg":"Input should be a valid integer, got a number with a fractional part","input":1.5}])"},
                      ValidationCase{
                          "EnormousBodyNumberIsABoundError", "/api/items",
                          R"({"name":"a","date":{"year":123456789012345678901234567890}})",
                          R"([{"type":"less_than_equal","loc":["body","date","year"],"msg":"Input should be less than or equal to 9999","input":1.2345678901234568e+29,"ctx":{"le":9999}}])"},
                      ValidationCase{
                          "ListTooLong", "/api/items", R"({"name":"a","date":{"year":1},"tags":["a","b","c"]})",
                          R"([{"type":"too_long","loc":["body","tags"],"msg":"List should have at most 2 items after validation, not 3","input":["a","b","c"],"ctx":{"field_type":"List","max_length":2,"actual_length":3}}])"},
                      ValidationCase{
                          "PatternAndFloatBound", "/api/items",
                          R"({"name":"a","date":{"year":1},"code":"ABCD","score":1.5})",
                          R"([{"type":"less_than_equal","loc":["body","score"],"msg":"Input should be less than or equal to 1","input":1.5,"ctx":{"le":1}},{"type":"string_pattern_mismatch","loc":["body","code"],"msg":"String should match pattern '^[0-9a-f]{4}$'","input":"ABCD","ctx":{"pattern":"^[0-9a-f]{4}$"}}])"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WebServer, EmptyBodyIsAMissingBody) {
  HttpClient client(port());
  // Declared as JSON but empty: the answer is a missing body with null as its input, not a JSON
  // syntax error.
  auto answer = client.request("POST", "/api/items", {{"content-type", "application/json"}});
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body, R"({"detail":[{"type":"missing","loc":["body"],"msg":"Field required","input":null}]})");
}

TEST_F(WebServer, LaxConversionsAndWritingInDeclaredOrder) {
  HttpClient client(port());
  // The text "1900" becomes 1900, 2.0 becomes 2, off becomes false and the integer 1 becomes 1.0.
  // The undeclared extra disappears, and name is written before date although it was sent after
  // it.
  auto answer = client.post_json(
      "/api/items",
      R"({"extra":1,"date":{"year":"1900","month":2.0},"name":" a ","active":"off","score":1,"second":null})");
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(
      answer.body,
      R"({"name":" a ","note":null,"gender":"unknown","tags":[],"date":{"year":1900,"month":2},"second":null,"active":false,"score":1.0,"dates":[],"code":null})");
}

// Three stages, each reached only if the one before succeeded: the body must parse, the thing
// named in the path must exist, and the body must fit the model. A thing whose name is malformed
// cannot be looked up, so the second stage is then skipped.
TEST_F(WebServer, OrderOfChecksJsonThenDependencyThenEveryError) {
  HttpClient client(port());
  // Malformed JSON wins over an unknown thing.
  auto malformed = client.post_json("/api/items/things/0000", "{");
  EXPECT_EQ(malformed.status, 422);
  EXPECT_EQ(malformed.json().at("detail").at(0).at("type"), "json_invalid");
  // An unknown thing wins over an invalid body.
  auto unknown = client.post_json("/api/items/things/0000", R"({"year":0})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"detail":"Élément introuvable."})");
  // A malformed thing: the dependency does not run; every error is listed.
  auto both = client.post_json("/api/items/things/ZZZZ", R"({"year":0})");
  EXPECT_EQ(both.status, 422);
  auto detail = both.json().at("detail").as_array();
  // The path error stands before the body error. The size is asserted because the two lines below
  // index into the list.
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_EQ(text_of(detail[0].at("loc")), R"(["path","thing"])");
  EXPECT_EQ(text_of(detail[1].at("loc")), R"(["body","year"])");
  auto good = client.post_json("/api/items/things/00aa", R"({"year":3})");
  // The answer is itself JSON, so the text is expected inside its quotes.
  EXPECT_EQ(good.body, R"("service of 00aa")");
}

// Both routes fail with an error, and each gets the status and wording of a different handler. A
// handler chosen for too general a type would give both the same answer.
TEST_F(WebServer, ErrorHandlersTakeTheNearestBaseType) {
  HttpClient client(port());
  auto domain = client.get("/api/faults/domain");
  EXPECT_EQ(domain.status, 422);
  EXPECT_EQ(domain.body, R"({"detail":"Règle brisée."})");
  auto invalid = client.get("/api/faults/invalid");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, R"({"detail":"invalid: bad value"})");
}

TEST_F(WebServer, UnexpectedErrorIsABare500WithoutItsText) {
  HttpClient client(port());
  auto answer = client.get("/api/faults/secret");
  EXPECT_EQ(answer.status, 500);
  // The whole body is compared, so a single word of the original error added to it would fail the
  // test.
  EXPECT_EQ(answer.body, R"({"detail":"Erreur interne du serveur."})");
  // The connection survives.
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

TEST_F(WebServer, MiddlewareLastAddedIsOutermost) {
  HttpClient client(port());
  auto refused = client.get("/api/refused", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(refused.status, 403);
  // The refusal comes back without x-outer, so it is given before the middleware that sets this
  // header takes part.
  EXPECT_FALSE(refused.has_header("x-outer"));
  auto passed = client.get("/api/faults/domain");
  // This route ends in an error, yet its answer has the header: error answers also pass back
  // through the middleware.
  EXPECT_EQ(passed.header("x-outer"), "yes");
}

struct GzipCase {
  std::string name;
  // The number of bytes asked of the route, which answers with that many letters a.
  std::size_t size;
  bool accepts;
  bool compressed;
};

class Gzip : public WebServer, public ::testing::WithParamInterface<GzipCase> {};

TEST_P(Gzip, CompressesFromOneThousandBytesWhenAccepted) {
  HttpClient client(port());
  const auto& c = GetParam();
  std::vector<std::pair<std::string, std::string>> headers;
  // gzip stands second and has a quality value, so the header has to be taken apart and not just
  // compared with "gzip".
  if (c.accepts) headers.emplace_back("accept-encoding", "br, gzip;q=0.8");
  auto answer = client.get("/api/faults/size/" + std::to_string(c.size), headers);
  EXPECT_EQ(answer.status, 200);
  // Compares two truths, so one line checks both that the header is there when expected and that
  // it is absent otherwise. The next line does the same for vary.
  EXPECT_EQ(answer.header("content-encoding") == "gzip", c.compressed);
  EXPECT_EQ(answer.header("vary") == "Accept-Encoding", c.compressed);
  // text() undoes the compression where there is one, so the same comparison serves all the cases.
  EXPECT_EQ(answer.text(), std::string(c.size, 'a'));
}

// 999 and 1000 fix the threshold from both sides. 5000 is large enough, so there the missing
// accept-encoding is what keeps the answer plain.
INSTANTIATE_TEST_SUITE_P(Cases, Gzip,
                         ::testing::Values(GzipCase{"JustBelowTheThresholdStaysPlain", 999, true, false},
                                           GzipCase{"AtTheThresholdIsCompressed", 1000, true, true},
                                           GzipCase{"LargeButNotAcceptedStaysPlain", 5000, false, false}),
                         [](const auto& info) { return info.param.name; });

struct SharedCase {
  std::string name;
  std::size_t size;
};

class SharedAnswer : public WebServer, public ::testing::WithParamInterface<SharedCase> {};

// The compressed form made beside the bytes goes out as it is: not made
// again per request (at the middleware's level it would differ), and the
// same bytes without compression to a client that does not accept gzip.
TEST_P(SharedAnswer, SendsTheFormMadeOnceBesideTheBytes) {
  HttpClient client(port());
  const auto size = GetParam().size;
  // The route has to answer with this same text for the same size; the comparisons below rest on
  // that.
  const std::string text = testing::varied_text(size);
  auto compressed = client.get("/api/faults/shared/" + std::to_string(size), {{"accept-encoding", "gzip"}});
  ASSERT_EQ(compressed.status, 200);
  EXPECT_EQ(compressed.header("content-encoding"), "gzip");
  EXPECT_EQ(compressed.header("vary"), "Accept-Encoding");
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both texts on a failure, and here
  // they can be megabytes long. Comparing compressed bytes works because the same input at the
  // same level gives the same output.
  EXPECT_TRUE(compressed.body == gzip_compress(text, 1)) << "not the bytes compressed at level 1";
  EXPECT_TRUE(compressed.text() == text);
  auto plain = client.get("/api/faults/shared/" + std::to_string(size));
  EXPECT_FALSE(plain.has_header("content-encoding"));
  EXPECT_TRUE(plain.body == text);
}

// Five megabytes pass the size from which the compression runs in blocks on
// several threads; one block's worth does not.
INSTANTIATE_TEST_SUITE_P(Cases, SharedAnswer,
                         ::testing::Values(SharedCase{"OneStream", 200000}, SharedCase{"CompressedInBlocks", 5000123}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WebServer, StaticFilesRevalidateWith304) {
  HttpClient client(port());
  auto first = client.get("/static/page.html");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "<p>page</p>");
  EXPECT_EQ(first.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.header("cache-control"), "no-cache");
  // The server's own tag is sent back below, so the test depends on no particular format for it.
  std::string tag = first.header("etag");
  ASSERT_FALSE(tag.empty());
  auto again = client.get("/static/page.html", {{"if-none-match", tag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  // The 304 repeats the caching rule, which would otherwise be unknown to whoever refreshes a
  // stored copy from it.
  EXPECT_EQ(again.header("cache-control"), "no-cache");
  auto since = client.get("/static/page.html", {{"if-modified-since", first.header("last-modified")}});
  EXPECT_EQ(since.status, 304);
  // A tag that does not match must bring the whole file again.
  auto other = client.get("/static/page.html", {{"if-none-match", "\"other\""}});
  EXPECT_EQ(other.status, 200);
  auto compressed = client.get("/static/sub/style.css", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(compressed.header("content-encoding"), "gzip");
  EXPECT_EQ(compressed.text(), std::string(3000, 'x'));
}

TEST_F(WebServer, StaticFilesRefuseWhatLiesOutside) {
  HttpClient client(port());
  // The targets climb out with plain dots, with escaped dots and with escaped slashes, follow the
  // link, name a directory, a missing file and the root itself. They share one status, so the
  // answer does not tell a forbidden file from an absent one.
  for (std::string target : {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/sub/..%2f..%2fsecret.txt",
                             "/static/link.txt", "/static/sub", "/static/missing.txt", "/static/"}) {
    auto answer = client.get(target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body.find("secret\""), std::string::npos);
  }
  auto post = client.request("POST", "/static/page.html");
  // The file exists, so the refusal concerns the method and is a 405, not a 404.
  EXPECT_EQ(post.status, 405);
}

TEST_F(WebServer, MultipartFilesAreKeptWithinTheirLimit) {
  HttpClient client(port());
  // The content type is returned along with the body because it carries the boundary that
  // separates the parts.
  auto [type, body] =
      test::multipart_body({{"title", "Acte"}, {"document", std::string(100, 'z'), "acte.pdf", "application/pdf"}});
  auto answer = client.request("POST", "/api/items/upload", {{"content-type", type}}, body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto json = answer.json();
  EXPECT_EQ(json.at("size"), 100);
  EXPECT_EQ(json.at("file_name"), "acte.pdf");
  EXPECT_EQ(json.at("content_type"), "application/pdf");
  EXPECT_EQ(json.at("title"), "Acte");

  // This one file is refused by the upload's own limit with a 422. Text fields that are too long
  // together get a 400 from the form reader instead, as the FormBounds cases show.
  auto [big_type, big_body] = test::multipart_body({{"document", std::string(5000000, 'z'), "big.bin", ""}});
  auto big = client.request("POST", "/api/items/upload", {{"content-type", big_type}}, big_body);
  EXPECT_EQ(big.status, 422);
  EXPECT_EQ(big.body, R"({"detail":"Fichier trop volumineux."})");

  // Leaves out the document and gives a title of 12 characters where 5 are allowed: one answer
  // must list both faults.
  auto [missing_type, missing_body] = test::multipart_body({{"title", "toolongtitle"}});
  auto missing = client.request("POST", "/api/items/upload", {{"content-type", missing_type}}, missing_body);
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(
      missing.body,
      R"({"detail":[{"type":"missing","loc":["body","document"],"msg":"Field required","input":null},{"type":"string_too_long","loc":["body","title"],"msg":"String should have at most 5 characters","input":"toolongtitle","ctx":{"max_length":5}}]})");
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

TEST_F(WebServer, MalformedRequestsGetAnAnswerNotACrash) {
  HttpClient client(port());
  client.send_raw("NOT AN HTTP REQUEST\r\n\r\n");
  EXPECT_EQ(client.read_answer().status, 400);
  // A new connection for each malformed request, so that no case depends on whether the previous
  // refusal closed its connection.
  client.reconnect();
  client.send_raw("GET /api/items/1 HTTP/1.1\r\nhost: x\r\nx-big: " + std::string(100000, 'a') + "\r\n\r\n");
  EXPECT_EQ(client.read_answer().status, 431);
  client.reconnect();
  auto bad_escape = client.get("/api/items/%zz");
  EXPECT_EQ(bad_escape.status, 400);
}

TEST_F(WebServer, ABlockedHandlerOrIdleConnectionsDoNotStarveOthers) {
  unsigned short server_port = port();
  // Runs on a second thread because get returns only once the handler has been released, which
  // happens further down.
  auto blocked =
      std::async(std::launch::async, [server_port] { return HttpClient(server_port).get("/api/faults/wait"); });
  // Many idle keep-alive connections hold no worker.
  std::vector<std::unique_ptr<HttpClient>> idle;
  for (int i = 0; i < 80; ++i) {
    idle.push_back(std::make_unique<HttpClient>(port()));
    // Each connection serves one request before it goes idle, so it waits in the keep-alive state
    // and not for a first request.
    EXPECT_EQ(idle.back()->get("/api/items/1").status, 200);
  }
  HttpClient client(port());
  EXPECT_EQ(client.get("/api/items/2").status, 200);
  // Must come before blocked.get(), which would otherwise wait without end. The checks above are
  // EXPECT for a similar reason: leaving the test early would destroy the future, and a future
  // from std::async waits for its thread when destroyed.
  testing::release_waiting_handler();
  EXPECT_EQ(blocked.get().body, "released");
}

TEST_F(WebServer, FileAnswersHonourOneByteRange) {
  HttpClient client(port());
  // Offsets start at 0 and include both ends: <p> takes 0 to 2 and page takes 3 to 6. The range is
  // served from the plain bytes even though the client accepts gzip.
  auto part = client.get("/static/page.html", {{"range", "bytes=3-6"}, {"accept-encoding", "gzip"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "page");
  EXPECT_EQ(part.header("content-range"), "bytes 3-6/11");
  // A range without a start counts from the end: the last 4 of the 11 bytes.
  EXPECT_EQ(client.get("/static/page.html", {{"range", "bytes=-4"}}).body, "</p>");
  // The file ends at offset 10, so nothing can be sent; the answer gives the real size with a star
  // in place of the range.
  auto beyond = client.get("/static/page.html", {{"range", "bytes=50-"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.header("content-range"), "bytes */11");
  // The tag says which version the client holds a part of. As it does not match, a part could not
  // be joined to it, and the whole file is sent.
  auto stale = client.get("/static/page.html", {{"range", "bytes=3-6"}, {"if-range", "\"old\""}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.body, "<p>page</p>");
}

TEST(ServerLifecycle, PortZeroLifespanAndCleanStop) {
  auto application = std::make_shared<Application>("Essai", "1");
  std::vector<std::string> events;
  // Both hooks write to events, which is declared before the server and therefore outlives it.
  application->set_lifespan({[&] { events.push_back("start"); }, [&] { events.push_back("stop"); }});
  std::promise<void> entered;
  application->add_route("GET", "/slow", {.name = "slow"}, [&entered](Call&) {
    // A promise can be fulfilled once only, so this route must not be called a second time in the
    // test.
    entered.set_value();
    // Keeps the request in progress long enough for stop() to be called in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Response::text("done");
  });
  auto server = std::make_unique<ServerThread>(application);
  EXPECT_NE(server->port(), 0);
  // The start hook has already run when the constructor returns, so no request can come before it.
  EXPECT_EQ(events, std::vector<std::string>{"start"});
  unsigned short port = server->port();
  auto slow = std::async(std::launch::async, [port] { return HttpClient(port).get("/slow"); });
  // Stop only once the request is being handled: a slow machine may not have connected yet.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  server->stop();
  auto answer = slow.get();
  EXPECT_EQ(answer.status, 200);  // the request in progress finished
  // A server that is stopping must not invite another request on the connection.
  EXPECT_EQ(answer.header("connection"), "close");
  EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
  // Connecting happens in the constructor, so constructing a client is enough to show that the
  // port is closed. Braces are used because HttpClient(port) as a statement would declare a
  // variable.
  EXPECT_THROW(HttpClient{port}, std::exception);
}

TEST(ServerLifecycle, BusyPortIsReported) {
  auto application = std::make_shared<Application>("Essai", "1");
  ServerThread first(application);
  ServerOptions options;
  options.port = first.port();
  // A plain Server and not a ServerThread: run() is called on this thread, so its exception
  // reaches the test. Port 0 would give it a free port, hence the number taken from the first
  // server.
  Server second(std::make_shared<Application>("Essai", "1"), options);
  EXPECT_THROW(second.run(), std::system_error);
  EXPECT_FALSE(second.started());
}

}  // namespace
}  // namespace arborel::web

namespace arborel::web {
namespace {

TEST(ServerBodies, ContinueIsSentOnlyWhenTheBodyIsRead) {
  testing::release_waiting_handler();
  auto application = testing::make_test_application(fs::temp_directory_path());
  ServerThread server(application);
  HttpClient client(server.port());
  std::string body = R"({"year":3})";
  client.send_raw(
      "POST /api/items/things/00aa HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n"
      "expect: 100-continue\r\ncontent-length: " +
      std::to_string(body.size()) + "\r\n\r\n");
  // The first answer is the interim 100, sent while the server still lacks the body. The client
  // sends the body only then, and the final answer is read separately.
  EXPECT_EQ(client.read_answer().status, 100);
  client.send_raw(body);
  auto answer = client.read_answer();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"("service of 00aa")");
  // Refused before its body is read: no 100, and the connection is closed.
  client.send_raw(
      "POST /api/faults/size/3 HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n"
      "expect: 100-continue\r\ncontent-length: 5000000\r\n\r\n");
  auto refused = client.read_answer();
  EXPECT_EQ(refused.status, 405);
  // The client was never told to send its 5000000 bytes, and the server cannot know whether they
  // will come, so the connection cannot serve another request.
  EXPECT_EQ(refused.header("connection"), "close");
}

TEST(ServerBodies, BodiesAboveTheLimitGet413AndUnreadBodiesAreDropped) {
  ServerOptions options;
  options.body_limit = 1000;
  ServerThread server(testing::make_test_application(fs::temp_directory_path()), options);
  HttpClient client(server.port());
  // The body is valid JSON of 2002 bytes, mostly spaces, so size alone can be the reason for the
  // refusal.
  auto big = client.post_json("/api/items", std::string(2000, ' ') + "{}");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, R"({"detail":"Requête trop volumineuse."})");
  // A route that never reads its body: the body is dropped, the connection kept.
  auto ignored = client.request("POST", "/api/faults/size/3", {}, "unread body");
  EXPECT_EQ(ignored.status, 405);
  // Sent on the same client: had the 11 bytes of the unread body stayed in the stream, they would
  // be read as the start of this request.
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

}  // namespace
}  // namespace arborel::web

namespace arborel::web {
namespace {

TEST(ServerTimeouts, SilentClientsAreDisconnected) {
  ServerOptions options;
  // Two waits are tested with one server: this one runs while a request is incomplete, the next
  // one between two requests. Both are short to keep the test quick.
  options.read_timeout = std::chrono::milliseconds(200);
  options.keep_alive_timeout = std::chrono::milliseconds(200);
  ServerThread server(testing::make_test_application(fs::temp_directory_path()), options);
  HttpClient partial(server.port());
  partial.send_raw("GET /api/items/1 HTTP/1.1\r\nhost: x\r\n");  // the header never ends
  EXPECT_TRUE(partial.closed_by_server());
  HttpClient idle(server.port());
  EXPECT_EQ(idle.get("/api/items/1").status, 200);
  EXPECT_TRUE(idle.closed_by_server());  // after its keep-alive wait
}

TEST(ServerProtocol, OldClientsGetAStreamedBodyEndedByTheConnection) {
  // The process number keeps two runs at the same time from sharing a directory, and removing it
  // from under each other.
  fs::path directory = fs::temp_directory_path() / ("arborel-web-old-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  std::ofstream(directory / "big.txt") << std::string(5000, 'q');
  {
    // Lives in an inner block so that the server is gone before the directory is removed below.
    ServerThread server(testing::make_test_application(directory));
    HttpClient client(server.port());
    // HTTP/1.0 has no chunked coding. A compressed body sent as a stream therefore has no
    // announced end, and closing the connection is what marks it.
    client.send_raw("GET /static/big.txt HTTP/1.0\r\nhost: x\r\naccept-encoding: gzip\r\n\r\n");
    auto answer = client.read_answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(answer.has_header("transfer-encoding"));
    // The full 5000 letters after decompression show that the close came after the last byte and
    // cut nothing off.
    EXPECT_EQ(answer.text(), std::string(5000, 'q'));
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace arborel::web
