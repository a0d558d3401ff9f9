/*
 * Follows a document attached to a person from its upload to its deletion, over HTTP and on disk.
 * The upload helper posts a multipart form; the tests then compare the JSON answer, the files in
 * the store, the headers and bytes served back, and the list on the person's page. The media type
 * is kept as it was sent but narrowed when the file is served, so recorded and served types are
 * checked apart. Further tests cover the size limit, refused forms, ranges and validators,
 * deletion, and the two functions that derive a suffix and a download name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/family_site.hpp"
#include "arborel/api/document_routes.hpp"

namespace arborel {
namespace {

using testing::detail_body;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

// Compared whole with the header. In the table below it goes with every served type except
// application/pdf.
const std::string POLICY = "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'";
// 50 × 1024 × 1024 bytes, the 50 Mo quoted in the refusal message.
constexpr std::size_t LIMIT = 52428800;

// The defaults describe a valid PDF upload, so a test names only the fields it changes. An empty
// optional means that the part is left out of the form, which is not the same as sending it blank.
struct Upload {
  std::string content = "contenu";
  std::string file_name = "acte.pdf";
  std::string content_type = "application/pdf";
  std::optional<std::string> title{};
  std::optional<std::string> description{};
};

test::HttpAnswer upload(FamilySite& site, const std::string& person, const Upload& sent) {
  std::vector<test::FormPart> parts{{"document", sent.content, sent.file_name, sent.content_type}};
  if (sent.title) parts.push_back({"title", *sent.title});
  if (sent.description) parts.push_back({"description", *sent.description});
  // The content type carries the boundary that separates the parts of this very body, so the two
  // must come from the same call.
  auto [type, body] = test::multipart_body(parts);
  return site.client().request("POST", site.prefix() + "/persons/" + person + "/documents", {{"content-type", type}},
                               body);
}

// One upload and what is expected of it at three points: the JSON record, the stored file and the
// answer that serves it. recorded_type and served_type are separate because they differ in several
// rows.
struct UploadCase {
  const char* name;
  Upload sent;
  std::string title;
  std::string stored_suffix;  // of the one stored file ("" : none)
  std::string recorded_type;
  std::optional<std::string> description;
  std::string served_type;
  std::string disposition;
  bool policy;
};

class DocumentUploads : public ::testing::TestWithParam<UploadCase> {};

TEST_P(DocumentUploads, RecordStoreAndServeAsDelivered) {
  const auto& c = GetParam();
  FamilySite site;
  auto person = site.person("Jean");
  auto answer = upload(site, person, c.sent);
  // Ends the test here if the upload was refused, as everything below reads the identifier from
  // the answer.
  ASSERT_EQ(answer.status, 201) << answer.body;
  auto json = answer.json();
  std::string identifier(json.at("identifier").as_string());
  EXPECT_EQ(json.at("title").as_string(), c.title);
  EXPECT_EQ(json.at("media_type").as_string(), c.recorded_type);
  // A description that was not sent must appear as an explicit null, which is what a default JSON
  // value stands for.
  EXPECT_EQ(json.at("description"), c.description ? boost::json::value(*c.description) : boost::json::value());
  EXPECT_EQ(json.at("source_url"), nullptr);
  EXPECT_EQ(json.at("provenance").as_string(), "user");
  EXPECT_EQ(json.at("url").as_string(), site.prefix() + "/documents/" + identifier + "/file");
  // Each case has a site of its own, so the store must hold exactly the one file just sent.
  auto files = site.stored_files();
  ASSERT_EQ(files.size(), 1u);
  // The stored name is 32 characters plus the suffix, so ".pdf" gives 36 and a bare file 32. The
  // length check is what catches an unwanted suffix: where none is expected, the ends_with below
  // is true for whatever name was stored.
  EXPECT_EQ(files[0].size(), 32 + c.stored_suffix.size()) << files[0];
  EXPECT_TRUE(files[0].ends_with(c.stored_suffix)) << files[0];

  auto served = site.get("/documents/" + identifier + "/file");
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.text(), c.sent.content);
  // "IMAGE/PNG; name=x" is served as image/png, and text/csv as plain text in UTF-8. HTML and SVG,
  // which could run scripts in a browser, go out as application/octet-stream with an attachment
  // disposition, so they are downloaded and not displayed.
  EXPECT_EQ(served.header("content-type"), c.served_type);
  // The name is the title plus the stored suffix, unless the title already ends with it. A simple
  // name is put in quotes; one with a space, an accent or a quote uses the filename* form with its
  // UTF-8 bytes percent-encoded, so "é" becomes %C3%A9 and a double quote %22.
  EXPECT_EQ(served.header("content-disposition"), c.disposition);
  // Checked in both directions: a policy sent where none is expected fails as well as a missing
  // one.
  EXPECT_EQ(served.has_header("content-security-policy"), c.policy);
  if (c.policy) {
    EXPECT_EQ(served.header("content-security-policy"), POLICY);
  }
  // The page of the person must list the document with exactly the fields that the upload
  // answered.
  EXPECT_EQ(site.page(person).at("documents").at(0), json);
}

// The title falls back in steps: a blank one gives way to the upload name, and an empty upload
// name to "document". The stored suffix is put in lower case while the title is not, which is why
// "SCAN.PDF" is offered as "SCAN.PDF.pdf". The suffix of "a.abcdefghijk" is a dot and 11 letters,
// too long to keep, so that file is stored bare. An upload without a type is recorded as
// application/octet-stream, and a file of zero bytes is still a valid document.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentUploads,
    ::testing::Values(UploadCase{"PdfNamedAfterItsUpload",
                                 {},
                                 "acte.pdf",
                                 ".pdf",
                                 "application/pdf",
                                 std::nullopt,
                                 "application/pdf",
                                 R"(inline; filename="acte.pdf")",
                                 false},
                      UploadCase{
                          "TitleTrimmedAndSuffixAdded",
                          {.file_name = "scan.PDF", .title = "  Acte de naissance  ", .description = "  copie  "},
                          "Acte de naissance",
                          ".pdf",
                          "application/pdf",
                          "copie",
                          "application/pdf",
                          "inline; filename*=utf-8''Acte%20de%20naissance.pdf",
                          false},
                      UploadCase{"BlankTitleFallsBackToTheUploadName",
                                 {.file_name = "SCAN.PDF", .title = "   "},
                                 "SCAN.PDF",
                                 ".pdf",
                                 "application/pdf",
                                 std::nullopt,
                                 "application/pdf",
                                 R"(inline; filename="SCAN.PDF.pdf")",
                                 false},
                      UploadCase{"NoSuffixIsStoredBare",
                                 {.file_name = "notes", .content_type = "text/plain"},
                                 "notes",
                                 "",
                                 "text/plain",
                                 std::nullopt,
                                 "text/plain; charset=utf-8",
                                 R"(inline; filename="notes")",
                                 true},
                      UploadCase{"LongSuffixIsDropped",
                                 {.file_name = "a.abcdefghijk", .content_type = "text/csv"},
                                 "a.abcdefghijk",
                                 "",
                                 "text/csv",
                                 std::nullopt,
                                 "text/plain; charset=utf-8",
                                 R"(inline; filename="a.abcdefghijk")",
                                 true},
                      UploadCase{"EmptyFileNameIsADocument",
                                 {.file_name = "", .content_type = "image/png"},
                                 "document",
                                 "",
                                 "image/png",
                                 std::nullopt,
                                 "image/png",
                                 R"(inline; filename="document")",
                                 true},
                      UploadCase{"NoContentTypeIsDownloaded",
                                 {.file_name = "x.bin", .content_type = ""},
                                 "x.bin",
                                 ".bin",
                                 "application/octet-stream",
                                 std::nullopt,
                                 "application/octet-stream",
                                 R"(attachment; filename="x.bin")",
                                 true},
                      UploadCase{"HtmlIsDownloaded",
                                 {.file_name = "page.html", .content_type = "text/html"},
                                 "page.html",
                                 ".html",
                                 "text/html",
                                 std::nullopt,
                                 "application/octet-stream",
                                 R"(attachment; filename="page.html")",
                                 true},
                      UploadCase{"SvgIsDownloaded",
                                 {.file_name = "d.svg", .content_type = "image/svg+xml"},
                                 "d.svg",
                                 ".svg",
                                 "image/svg+xml",
                                 std::nullopt,
                                 "application/octet-stream",
                                 R"(attachment; filename="d.svg")",
                                 true},
                      UploadCase{"TypeIsCutAndLowerCasedOnlyWhenServed",
                                 {.file_name = "p.png", .content_type = "IMAGE/PNG; name=x"},
                                 "p.png",
                                 ".png",
                                 "IMAGE/PNG; name=x",
                                 std::nullopt,
                                 "image/png",
                                 R"(inline; filename="p.png")",
                                 true},
                      UploadCase{"AccentedNameIsPercentEncoded",
                                 {.file_name = "état civil.txt", .content_type = "text/plain"},
                                 "état civil.txt",
                                 ".txt",
                                 "text/plain",
                                 std::nullopt,
                                 "text/plain; charset=utf-8",
                                 "inline; filename*=utf-8''%C3%A9tat%20civil.txt",
                                 true},
                      UploadCase{"QuoteInATitleIsNeverRawInTheHeader",
                                 {.file_name = "a.txt", .content_type = "text/plain", .title = "a\"b"},
                                 "a\"b",
                                 ".txt",
                                 "text/plain",
                                 std::nullopt,
                                 "text/plain; charset=utf-8",
                                 "inline; filename*=utf-8''a%22b.txt",
                                 true},
                      UploadCase{"EmptyUploadIsRecorded",
                                 {.content = "", .file_name = "vide.txt", .content_type = "text/plain"},
                                 "vide.txt",
                                 ".txt",
                                 "text/plain",
                                 std::nullopt,
                                 "text/plain; charset=utf-8",
                                 R"(inline; filename="vide.txt")",
                                 true}),
    [](const auto& info) { return info.param.name; });

TEST(DocumentUpload, SizeLimitAtItsEdge) {
  FamilySite site;
  auto person = site.person("Jean");
  // Exactly the limit is still accepted, so the bound is inclusive; the next upload is one byte
  // longer.
  auto accepted = upload(site, person, {.content = std::string(LIMIT, 'a'), .file_name = "gros.bin"});
  EXPECT_EQ(accepted.status, 201) << accepted.body;
  EXPECT_EQ(site.stored_files().size(), 1u);
  auto refused = upload(site, person, {.content = std::string(LIMIT + 1, 'a'), .file_name = "trop.bin"});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, detail_body("Fichier trop volumineux (maximum 50 Mo)."));
  // The count of 1 is the accepted file. A partial file left by the refused upload would make it
  // 2.
  EXPECT_EQ(site.stored_files().size(), 1u) << "nothing left of the refused upload";
  // The refused upload must not leave a record either, which a look at the files alone would not
  // show.
  EXPECT_EQ(site.page(person).at("documents").as_array().size(), 1u);
}

TEST(DocumentUpload, RefusalsOfTheForm) {
  FamilySite site;
  auto person = site.person("Jean");
  auto long_title = upload(site, person, {.title = std::string(301, 't')});
  EXPECT_EQ(long_title.status, 422);
  EXPECT_EQ(boost::json::serialize(long_title.json().at("detail").at(0).at("loc")), R"(["body","title"])");
  // The one upload of this test that succeeds, with a title at its bound of 300; it accounts for
  // the single stored file counted at the end.
  EXPECT_EQ(upload(site, person, {.title = std::string(300, 't')}).status, 201);
  auto long_description = upload(site, person, {.description = std::string(5001, 'd')});
  EXPECT_EQ(long_description.status, 422);
  // A well-formed form that has a title but no document part, to show that the file is required
  // and that the error points to it.
  auto [type, body] = test::multipart_body({{"title", "t"}});
  auto missing = site.client().request("POST", site.prefix() + "/persons/" + person + "/documents",
                                       {{"content-type", type}}, body);
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(boost::json::serialize(missing.json().at("detail").at(0).at("loc")), R"(["body","document"])");
  // The identifier has the right form but belongs to no person, so the request fails with 404 and
  // not on validation. Its file is complete, and the count below shows that it was not kept.
  auto unknown = upload(site, std::string(32, 'a'), {});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, NOT_FOUND_BODY);
  EXPECT_EQ(site.stored_files().size(), 1u);
}

TEST(DocumentFile, HonoursRangesAndValidators) {
  FamilySite site;
  auto person = site.person("Jean");
  auto answer = upload(site, person, {.content = "0123456789", .file_name = "a.txt", .content_type = "text/plain"});
  auto path = site.prefix() + "/documents/" + std::string(answer.json().at("identifier").as_string()) + "/file";
  // Both ends of a byte range are included, so 2-4 asks for three bytes, "234", and the answer
  // states the full size of 10 after the slash.
  auto part = site.client().get(path, {{"range", "bytes=2-4"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(part.header("content-range"), "bytes 2-4/10");
  auto whole = site.client().get(path);
  EXPECT_TRUE(whole.has_header("last-modified"));
  // Sending back the tag received with the whole file must give 304, which tells the client that
  // its copy is still current.
  EXPECT_EQ(site.client().get(path, {{"if-none-match", whole.header("etag")}}).status, 304);
}

TEST(DocumentDeletion, RemovesRecordAndFileThen404) {
  FamilySite site;
  auto person = site.person("Jean");
  std::string identifier(upload(site, person, {}).json().at("identifier").as_string());
  auto deleted = site.send("DELETE", "/documents/" + identifier);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_TRUE(site.stored_files().empty());
  // With the record gone, the answer is the general "not found" body and not the one for a missing
  // file.
  EXPECT_EQ(site.get("/documents/" + identifier + "/file").body, NOT_FOUND_BODY);
  // Deleting twice is not silently accepted: the second request finds no record and answers as for
  // an unknown document.
  EXPECT_EQ(site.send("DELETE", "/documents/" + identifier).body, NOT_FOUND_BODY);
}

TEST(DocumentDeletion, VanishedFileIsMissingWhenReadAndIgnoredWhenDeleted) {
  FamilySite site;
  auto person = site.person("Jean");
  std::string identifier(upload(site, person, {}).json().at("identifier").as_string());
  // Removes the stored file directly on disk, so the record remains while its content is gone.
  std::filesystem::remove(site.files_directory() / site.stored_files().at(0));
  auto read = site.get("/documents/" + identifier + "/file");
  EXPECT_EQ(read.status, 404);
  // The body differs from that of an unknown document, because here the record was found and only
  // the file is missing.
  EXPECT_EQ(read.body, testing::FILE_MISSING_BODY);
  // Deletion must still succeed, otherwise a record whose file has vanished could not be removed.
  EXPECT_EQ(site.send("DELETE", "/documents/" + identifier).status, 204);
}

TEST(DocumentNames, SuffixAndDownloadName) {
  // The suffix runs from the last dot of the last path component, so "archive.tar.gz" gives ".gz"
  // and the dot in "dossier.v2/fichier" does not count. A name that only starts with a dot, or
  // ends with one, has no suffix.
  for (const auto& [name, suffix] : std::vector<std::pair<std::string, std::string>>{{"acte.pdf", ".pdf"},
                                                                                     {"archive.tar.gz", ".gz"},
                                                                                     {"notes", ""},
                                                                                     {".profile", ""},
                                                                                     {"scan.", ""},
                                                                                     {"dossier.v2/fichier", ""},
                                                                                     {"a/b.txt", ".txt"}}) {
    EXPECT_EQ(api::file_name_suffix(name), suffix) << name;
  }
  // The suffix is added only if the name does not already end with it, and the comparison respects
  // case: "ACTE.PDF" does not end with ".pdf" and so becomes "ACTE.PDF.pdf". An empty suffix
  // leaves the name as it is.
  EXPECT_EQ(api::download_name("Acte", ".pdf"), "Acte.pdf");
  EXPECT_EQ(api::download_name("acte.pdf", ".pdf"), "acte.pdf");
  EXPECT_EQ(api::download_name("ACTE.PDF", ".pdf"), "ACTE.PDF.pdf");
  EXPECT_EQ(api::download_name("notes", ""), "notes");
}

}  // namespace
}  // namespace arborel
