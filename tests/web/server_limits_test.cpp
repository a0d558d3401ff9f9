// What slow, many or malformed clients can make the server do: nothing that
// stalls the others, nothing that grows without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arborel/web/server.hpp"
#include "support/held_connections.hpp"
#include "support/http_client.hpp"
#include "support/temporary_directory.hpp"
#include "web/test_application.hpp"

namespace arborel::web {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

// A legitimate request must be answered within this while the others misbehave.
constexpr auto ANSWER_LIMIT = std::chrono::seconds(3);

// Shares the files between tests but not the server: each test starts its own, because the limits
// under test are set in the options at construction.
class ServerLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<test::TemporaryDirectory>("arborel-web-limits");
    fs::create_directories(directory_->path() / "static");
    // 4 MiB, so that a client asking for it twice without reading leaves up to 8 MiB for the
    // server to send.
    std::ofstream(directory_->path() / "static" / "big.bin") << std::string(4 * 1024 * 1024, 'b');
  }
  static void TearDownTestSuite() { directory_.reset(); }

  static std::shared_ptr<Application> application() {
    return testing::make_test_application(directory_->path() / "static");
  }

  static inline std::unique_ptr<test::TemporaryDirectory> directory_;
};

TEST_F(ServerLimits, ClientsThatNeverReadTheirAnswersHoldNoWorker) {
  ServerOptions options;
  // Four workers against twelve stalled clients: if an unsent answer occupied a worker, none would
  // be left for the request at the end.
  options.worker_threads = 4;
  ServerThread server(application(), options);
  // Declared after the server and so destroyed before it: the held connections are closed by the
  // time the server stops. The other tests here keep the same order.
  test::HeldConnections stalled(server.port());
  const std::string request = "GET /static/big.bin HTTP/1.1\r\nhost: x\r\n\r\n";
  for (int i = 0; i < 12; ++i) stalled.open(request + request, true);
  HttpClient client(server.port());
  // Turns a stalled server into a failure after three seconds instead of a test that hangs.
  client.set_read_timeout(ANSWER_LIMIT);
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

TEST_F(ServerLimits, BodiesTrickledInHoldNoWorker) {
  ServerOptions options;
  options.worker_threads = 4;
  ServerThread server(application(), options);
  test::HeldConnections trickling(server.port());
  for (int i = 0; i < 12; ++i) {
    // Announces a million bytes and sends 8, so the body remains unfinished for as long as the
    // connection is held.
    trickling.open(
        "POST /api/items HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n"
        "content-length: 1000000\r\n\r\n{\"name\":");
  }
  HttpClient client(server.port());
  client.set_read_timeout(ANSWER_LIMIT);
  EXPECT_EQ(client.get("/api/items/1").status, 200);
  // A request with a body is tried as well: reading one must still work while twelve others are
  // incomplete.
  EXPECT_EQ(client.post_json("/api/items", R"({"name":"a","date":{"year":1}})").status, 201);
}

TEST_F(ServerLimits, IdleConnectionsBeyondTheBoundMakeRoom) {
  ServerOptions options;
  // Sixty silent connections are opened against a bound of 20, and the client comes after them. It
  // can be served only if connections that sent nothing give up their places.
  options.max_connections = 20;
  ServerThread server(application(), options);
  test::HeldConnections idle(server.port());
  for (int i = 0; i < 60; ++i) idle.open("");
  HttpClient client(server.port());
  client.set_read_timeout(ANSWER_LIMIT);
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

// Each case: a framing of the body other than a plain "chunked".
struct FramingCase {
  std::string name;
  // One or more whole header lines without the final line break, which the test adds.
  std::string transfer_encoding;
};

// Takes the files from ServerLimits and the case from WithParamInterface; TestWithParam would
// bring in a second Test base.
class Framing : public ServerLimits, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, IsRefusedAndEndsTheConnection) {
  ServerThread server(application());
  HttpClient client(server.port());
  // The body is itself a request: read as one, it would be answered.
  client.send_raw("POST /api/items HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n" +
                  GetParam().transfer_encoding + "\r\n\r\nGET /api/items/1 HTTP/1.1\r\nhost: x\r\n\r\n");
  auto answer = client.read_answer();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.header("connection"), "close");
  // With no agreed end of the body, the bytes that follow cannot be told from a new request. The
  // connection must therefore end, and the GET hidden in the body must get no answer.
  EXPECT_TRUE(client.closed_by_server());
}

// The three cases are chunked followed by another coding, a coding that is not chunked, and
// chunked given twice in separate headers.
INSTANTIATE_TEST_SUITE_P(Cases, Framing,
                         ::testing::Values(FramingCase{"ChunkedNotLast", "transfer-encoding: chunked, gzip"},
                                           FramingCase{"Identity", "transfer-encoding: identity"},
                                           FramingCase{"ChunkedTwice",
                                                       "transfer-encoding: chunked\r\ntransfer-encoding: chunked"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ServerLimits, PlainChunkedBodyIsRead) {
  ServerThread server(application());
  HttpClient client(server.port());
  std::string body = R"({"name":"a","date":{"year":7}})";
  char size[16];
  // Chunk sizes are written in hexadecimal: this body has 30 bytes, so the line reads 1e.
  std::snprintf(size, sizeof size, "%zx", body.size());
  // The capital in Chunked is deliberate, since coding names ignore case. The chunk of size 0 and
  // the empty line after it end the body.
  client.send_raw(
      "POST /api/items HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n"
      "transfer-encoding: Chunked\r\n\r\n" +
      std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n");
  auto answer = client.read_answer();
  EXPECT_EQ(answer.status, 201);
  // Uses the same client again: it succeeds if the server took the chunked body to its exact end
  // and left nothing to be read as the next request.
  EXPECT_EQ(client.get("/api/items/1").status, 200);
}

// Each case: a form too large in some way, and its answer.
struct FormCase {
  std::string name;
  // Counts the text fields alone; the test adds one file part after them.
  std::size_t parts;
  std::size_t field_size;
  std::string detail;
};

class FormBounds : public ServerLimits, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormBounds, AreAnsweredBeforeTheFormGrows) {
  ServerThread server(application());
  HttpClient client(server.port());
  const auto& c = GetParam();
  std::vector<test::FormPart> parts;
  // The first case makes 1000 small fields, and the file brings the form to 1001 parts. The second
  // makes 5 fields of 1000000 bytes: each is below 4096 KiB, or 4194304 bytes, and so are four
  // together, but the fifth takes the sum above it.
  for (std::size_t i = 0; i < c.parts; ++i)
    parts.push_back({"note" + std::to_string(i), std::string(c.field_size, 'n')});
  parts.push_back({"document", "abc", "a.txt", "text/plain"});
  auto [type, body] = test::multipart_body(parts);
  auto answer = client.request("POST", "/api/items/upload", {{"content-type", type}}, body);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "{\"detail\":\"" + c.detail + "\"}");
}

INSTANTIATE_TEST_SUITE_P(Cases, FormBounds,
                         ::testing::Values(FormCase{"MorePartsThanOneThousand", 1000, 1,
                                                    "Formulaire trop long : il compte plus de 1000 parties."},
                                           FormCase{"TextFieldsAboveFourMebibytesTogether", 5, 1000 * 1000,
                                                    "Champs de formulaire trop longs : 4096 Kio au plus en tout."}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ServerLimits, FormWithinTheBoundsIsRead) {
  ServerThread server(application());
  HttpClient client(server.port());
  std::vector<test::FormPart> parts;
  // 998 notes, the title and the document make exactly 1000 parts, the largest number allowed.
  for (int i = 0; i < 998; ++i) parts.push_back({"note" + std::to_string(i), "n"});
  parts.push_back({"title", "Acte"});
  parts.push_back({"document", "abc", "a.txt", "text/plain"});
  auto [type, body] = test::multipart_body(parts);
  auto answer = client.request("POST", "/api/items/upload", {{"content-type", type}}, body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json().at("title"), "Acte");
}

// Each case: a body's content type, and whether its JSON is read.
struct MediaCase {
  std::string name;
  // Without a value no content-type header is passed, which differs from passing an empty one.
  std::optional<std::string> content_type;
  bool read;
};

class JsonMediaTypes : public ServerLimits, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(JsonMediaTypes, OnlyJsonOrNoTypeIsRead) {
  ServerThread server(application());
  HttpClient client(server.port());
  const auto& c = GetParam();
  const std::string body = R"({"name":"a","date":{"year":1}})";
  std::vector<std::pair<std::string, std::string>> headers;
  if (c.content_type) headers.emplace_back("content-type", *c.content_type);
  auto answer = client.request("POST", "/api/items", headers, body);
  if (c.read) {
    EXPECT_EQ(answer.status, 201) << answer.body;
  } else {
    // An unsuitable type is not refused as such. The body is taken as plain text, so the error is
    // that of a string found where an object belongs, and the JSON comes back quoted as the input.
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(
        answer.body,
        R"({"detail":[{"type":"model_attributes_type","loc":["body"],"msg":"Input should be a valid dictionary or object to extract fields from","input":"{\"name\":\"a\",\"date\":{\"year\":1}}"}]})");
  }
}

// The type is compared without regard to case or to its charset parameter, and a +json suffix
// counts as JSON. The three refused types are those that an HTML form can post.
INSTANTIATE_TEST_SUITE_P(Cases, JsonMediaTypes,
                         ::testing::Values(MediaCase{"NoTypeIsJson", std::nullopt, true},
                                           MediaCase{"JsonWithCharset", "Application/JSON; charset=utf-8", true},
                                           MediaCase{"StructuredJsonSuffix", "application/merge-patch+json", true},
                                           MediaCase{"PlainTextOfAFormPostIsRefused", "text/plain", false},
                                           MediaCase{"UrlEncodedFormIsRefused", "application/x-www-form-urlencoded",
                                                     false},
                                           MediaCase{"MultipartIsRefused", "multipart/form-data; boundary=x", false}),
                         [](const auto& info) { return info.param.name; });

// Each case: a target as a browser sends it, and the query value that the
// route receives.
struct TargetCase {
  std::string name;
  std::string target;
  // The value after decoding, as the error answer echoes it.
  std::string kind;
};

class LenientTargets : public ServerLimits, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LenientTargets, AreReadAsBrowsersMeanThem) {
  ServerThread server(application());
  HttpClient client(server.port());
  auto answer = client.get(GetParam().target);
  ASSERT_EQ(answer.status, 422) << answer.body;  // the kind is no gender: its value is echoed
  EXPECT_EQ(answer.json().at("detail").at(0).at("input").as_string(), GetParam().kind);
}

// A percent sign without two hexadecimal digits stays literal in a query, and the rest is still
// decoded: %41%zz becomes A%zz. This leniency does not extend to the path, where the other tests
// expect %zz to give a 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientTargets,
    ::testing::Values(TargetCase{"RawBracketsAndBraces", "/api/items/1?kind=[a]{b}", "[a]{b}"},
                      TargetCase{"RawPipeCaretBackslashBackquote", "/api/items/1?kind=|^\\`", "|^\\`"},
                      TargetCase{"PercentWithoutTwoHexDigitsStaysLiteral", "/api/items/1?kind=%zz%4", "%zz%4"},
                      TargetCase{"ValidEscapesStillDecoded", "/api/items/1?kind=%41%zz", "A%zz"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace arborel::web
