/*
 * Checks the OpenAPI description that the server generates for its routes, and the documentation
 * pages that display it. One server, started for the whole suite on a temporary directory, answers
 * the tests, and each test opens its own client to it. The description is examined piece by piece
 * in one test and handed whole to a validator in another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <boost/json/serialize.hpp>

#include "arborel/web/server.hpp"
#include "support/http_client.hpp"
#include "support/openapi_lint.hpp"
#include "support/temporary_directory.hpp"
#include "web/test_application.hpp"

namespace arborel::web {
namespace {

namespace fs = std::filesystem;

class ApiDescription : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temporary_ = std::make_unique<test::TemporaryDirectory>("arborel-openapi-test");
    directory_ = temporary_->path();
    // The static directory is created before the application that is given its path.
    fs::create_directories(directory_ / "static");
    server_ = new ServerThread(testing::make_test_application(directory_ / "static"));
  }
  static void TearDownTestSuite() {
    // The server goes first, since it was given a directory that the next line removes.
    delete server_;
    temporary_.reset();
  }
  static inline std::unique_ptr<test::TemporaryDirectory> temporary_;
  static inline fs::path directory_;
  static inline ServerThread* server_ = nullptr;
};

TEST_F(ApiDescription, ListsRoutesInOrderWithTheirModels) {
  test::HttpClient client(server_->port());
  auto answer = client.get("/openapi.json");
  ASSERT_EQ(answer.status, 200);
  // Kept in a variable of its own because paths, read, schemas and item below are references into
  // it.
  auto document = answer.json().as_object();
  EXPECT_EQ(document.at("openapi"), "3.1.0");
  EXPECT_EQ(document.at("info").at("title"), "Essai");
  EXPECT_EQ(document.at("info").at("version"), "1.2.3");
  const auto& paths = document.at("paths").as_object();
  EXPECT_FALSE(paths.contains("/"));  // kept out of the description
  // The object iterates in insertion order, so its first key shows which route was described
  // first.
  EXPECT_EQ(paths.begin()->key(), "/api/items/{item_identifier}");
  const auto& read = paths.at("/api/items/{item_identifier}").at("get").as_object();
  EXPECT_EQ(read.at("summary"), "Read Item");
  // Built from read_item, the path with each slash and brace turned into an underscore, and the
  // method. Hence the double underscores: one where a slash meets a brace, one where the closing
  // brace meets the separator before get.
  EXPECT_EQ(read.at("operationId"), "read_item_api_items__item_identifier__get");
  EXPECT_EQ(boost::json::serialize(read.at("tags")), R"(["items"])");
  // Compared as text, so the order of the keys counts too. The description appears twice, in the
  // schema and on the parameter itself.
  EXPECT_EQ(
      boost::json::serialize(read.at("parameters").at(0)),
      R"({"name":"item_identifier","in":"path","required":true,"schema":{"type":"string","pattern":"^[0-9]+$","title":"Item Identifier","description":"Its number"},"description":"Its number"})");
  EXPECT_EQ(boost::json::serialize(read.at("parameters").at(1).at("schema")),
            R"({"type":"integer","minimum":1,"maximum":100,"title":"Limit","default":10})");

  const auto& schemas = document.at("components").at("schemas").as_object();
  const auto& item = schemas.at("ItemInput").as_object();
  EXPECT_EQ(item.at("description"), "An item sent by a client.");
  // Just the two fields without a default are listed; the optional ones show theirs in their
  // properties instead.
  EXPECT_EQ(boost::json::serialize(item.at("required")), R"(["name","date"])");
  // A field that accepts null becomes a choice between its own type and null, and the length bound
  // stays with the text branch.
  EXPECT_EQ(boost::json::serialize(item.at("properties").at("note")),
            R"({"anyOf":[{"type":"string","maxLength":10},{"type":"null"}],"title":"Note","default":null})");
  // An enumeration is described once among the schemas and referred to; the title and default of
  // this particular field stand beside the reference.
  EXPECT_EQ(boost::json::serialize(item.at("properties").at("gender")),
            R"({"$ref":"#/components/schemas/Gender","title":"Gender","default":"unknown"})");
  EXPECT_EQ(boost::json::serialize(schemas.at("Gender")),
            R"({"type":"string","enum":["male","female","unknown"],"title":"Gender"})");
  // Two models named alike are both kept, under qualified names.
  EXPECT_TRUE(schemas.contains("arborel_api_schemas__UnionInput"));
  EXPECT_TRUE(schemas.contains("arborel_api_edition__UnionInput"));
  // The short name must disappear altogether: left in place, it could mean either of the two
  // models.
  EXPECT_FALSE(schemas.contains("UnionInput"));
  // The upload's form.
  EXPECT_TRUE(schemas.contains("Body_upload_api_items_upload_post"));
}

TEST_F(ApiDescription, PagesWorkWithoutInternet) {
  test::HttpClient client(server_->port());
  auto docs = client.get("/docs");
  EXPECT_EQ(docs.status, 200);
  EXPECT_NE(docs.body.find("/api-pages/swagger-ui-bundle.js"), std::string::npos);
  EXPECT_EQ(docs.body.find("http"), std::string::npos);  // no outside address
  auto redoc = client.get("/redoc");
  EXPECT_EQ(redoc.status, 200);
  EXPECT_NE(redoc.body.find("/api-pages/redoc.standalone.js"), std::string::npos);
  EXPECT_EQ(redoc.body.find("http"), std::string::npos);
  // The checks above need no installed package and have already run; what follows needs the script
  // files, so the test is skipped from here on without them.
  if (!fs::exists(fs::path(ARBOREL_SOURCE_DIRECTORY) / "node_modules")) GTEST_SKIP() << "npm packages not installed";
  for (std::string script :
       {"/api-pages/swagger-ui-bundle.js", "/api-pages/swagger-ui.css", "/api-pages/redoc.standalone.js"}) {
    auto answer = client.get(script);
    EXPECT_EQ(answer.status, 200) << script;
    // A size above 1000 bytes tells a real script from an empty or very short answer.
    EXPECT_GT(answer.body.size(), 1000u) << script;
  }
  EXPECT_EQ(client.get("/api-pages/../package.json").status, 404);
}

TEST_F(ApiDescription, IsAValidOpenApiDocument) {
  test::HttpClient client(server_->port());
  auto answer = client.get("/openapi.json");
  // Without a 200 the body would not be the description, and the validator's complaints would
  // mislead.
  ASSERT_EQ(answer.status, 200);
  test::expect_valid_openapi_document(directory_, answer.body);
}

}  // namespace
}  // namespace arborel::web
