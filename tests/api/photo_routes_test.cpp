/*
 * Follows a person's photo through upload, serving, replacement and removal. The images are made
 * in memory by the test helpers, sent as a multipart part by upload, and checked in three places:
 * the answer, the files directory and the bytes served again. The version in photo_url ties these
 * together, since it is also the stem of the stored file's name and decides how long a client may
 * cache the answer. Other helpers pad or damage a PNG to reach the size limit and the refusals.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/family_site.hpp"
#include "support/test_images.hpp"

namespace arborel {
namespace {

using testing::detail_body;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

const std::string UNSUPPORTED =
    detail_body("Format de photo non pris en charge : il faut une image JPEG, PNG, WebP ou GIF lisible.");
const std::string TOO_LARGE = detail_body("Fichier trop volumineux (maximum 10 Mo).");
const std::string POLICY = "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'";
// Ten mebibytes, 10 * 1024 * 1024 bytes. An upload of exactly this size is still accepted.
constexpr std::size_t LIMIT = 10485760;

// Writes the most significant byte first, as PNG does for chunk lengths and checksums. For
// 0x01020304 the shifts 24, 16, 8 and 0 give the bytes 01, 02, 03, 04.
std::string big_endian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

// `png` grown to exactly `size` bytes by a private ancillary chunk before
// its end, which readers skip: still a readable image.
std::string padded_png(const std::string& png, std::size_t size) {
  // The closing IEND chunk has no data: four bytes of length, four of type and four of CRC.
  constexpr std::size_t END_CHUNK = 12;
  // The 12 taken off here is the new chunk's own length, type and CRC. A PNG of 100 bytes grown to
  // 200 gets 88 bytes of data. The size must be at least png.size() + 12, because the subtraction
  // is unsigned and would wrap.
  std::string data(size - png.size() - 12, 'x');
  // The lower-case first letter marks the chunk as ancillary, so a reader that does not know it
  // may pass over it.
  std::string typed = "prVt" + data;
  // A chunk's CRC covers its type and data but not its length, hence the joined string.
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  std::string chunk =
      big_endian(static_cast<std::uint32_t>(data.size())) + typed + big_endian(static_cast<std::uint32_t>(crc));
  // The chunk goes in front of IEND, which has to stay the last one.
  return png.substr(0, png.size() - END_CHUNK) + chunk + png.substr(png.size() - END_CHUNK);
}

// With one byte per channel the pixels take 1500 * 1500 * 3 = 6750000 bytes, so the image stays
// below LIMIT and padded_png has room to fill.
std::string large_png(std::size_t size) {
  return padded_png(test::make_png(1500, 1500, PNG_COLOR_TYPE_RGB, test::noise, 0), size);
}

// A PNG whose header chunk fails its checksum.
std::string png_with_broken_crc() {
  std::string png = test::make_png(8, 8, PNG_COLOR_TYPE_RGB);
  // The CRC starts after 8 bytes of signature, 4 of length, 4 of type and 13 of header data, which
  // is offset 29. An XOR with a non-zero value is certain to change the byte.
  png[29] = static_cast<char>(png[29] ^ 0x55);  // a byte of the header's CRC
  return png;
}

// The default name and type say JPEG whatever the content is, so callers that send a PNG also rely
// on the server judging the bytes. The person is not checked here, which lets a test pass an
// unknown one.
test::HttpAnswer upload(FamilySite& site, const std::string& person, const std::string& content,
                        const std::string& file_name = "photo.jpg", const std::string& type = "image/jpeg") {
  auto [content_type, body] = test::multipart_body({{"photo", content, file_name, type}});
  return site.client().request("PUT", site.prefix() + "/persons/" + person + "/photo", {{"content-type", content_type}},
                               body);
}

// Returns what follows "?v=" in photo_url. It needs the answer to a successful upload, where
// photo_url is a string and not null.
std::string version_of(const test::HttpAnswer& answer) {
  std::string url(answer.json().at("photo_url").as_string());
  return url.substr(url.find("?v=") + 3);
}

// The image comes from a function, so it is built when its test runs and not when the table is set
// up. The name and type are what the client claims; suffix and media_type are what the server must
// find out.
struct FormatCase {
  const char* name;
  std::function<std::string()> make;
  std::string file_name;
  std::string declared_type;
  std::string suffix;
  std::string media_type;
};

class PhotoFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PhotoFormats, StoredUnderTheRealFormatAndServedAsIt) {
  const auto& c = GetParam();
  FamilySite site;
  auto person = site.person("Jean");
  auto content = c.make();
  auto answer = upload(site, person, content, c.file_name, c.declared_type);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json().at("identifier").as_string(), person);
  auto version = version_of(answer);
  // Comparing the whole list also proves that nothing else, such as a temporary file, is left in
  // the directory.
  EXPECT_EQ(site.stored_files(), std::vector<std::string>{version + c.suffix});

  auto served = site.get("/persons/" + person + "/photo?v=" + version);
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.text(), content);
  EXPECT_EQ(served.header("content-type"), c.media_type);
  // Long caching is possible because a new photo gets a new version, and therefore another
  // address.
  EXPECT_EQ(served.header("cache-control"), "private, max-age=31536000, immutable");
  EXPECT_EQ(served.header("content-security-policy"), POLICY);
  // Without this header a browser shows the image in the page instead of offering a download.
  EXPECT_FALSE(served.has_header("content-disposition"));
}

// Only the first case declares its true format; the others claim another one or nothing at all.
INSTANTIATE_TEST_SUITE_P(Cases, PhotoFormats,
                         ::testing::Values(FormatCase{"Jpeg", [] { return test::make_jpeg(16, 12, false); }, "a.jpg",
                                                      "image/jpeg", ".jpg", "image/jpeg"},
                                           FormatCase{"PngDeclaredAsJpeg",
                                                      [] { return test::make_png(9, 7, PNG_COLOR_TYPE_RGB); }, "a.jpg",
                                                      "image/jpeg", ".png", "image/png"},
                                           FormatCase{"WebpWithoutName", [] { return test::make_webp(10, 10, false); },
                                                      "", "", ".webp", "image/webp"},
                                           FormatCase{"GifDeclaredAsText", [] { return test::make_gif(5, 5, 2); },
                                                      "note.txt", "text/plain", ".gif", "image/gif"}),
                         [](const auto& info) { return info.param.name; });

struct RefusalCase {
  const char* name;
  std::function<std::string()> make;
  std::string body;
};

class PhotoRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Besides the message, checks that a refused upload leaves neither a file on disk nor a photo on
// the person.
TEST_P(PhotoRefusals, AnswerTheirMessageAndStoreNothing) {
  const auto& c = GetParam();
  FamilySite site;
  auto person = site.person("Jean");
  auto answer = upload(site, person, c.make());
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body, c.body);
  EXPECT_TRUE(site.stored_files().empty());
  EXPECT_EQ(site.page(person).at("person").at("photo_url"), nullptr);
}

// The image one byte too large is otherwise readable, so its size is the only ground for refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoRefusals,
    ::testing::Values(RefusalCase{"TextNamedJpeg", [] { return std::string("pas une image"); }, UNSUPPORTED},
                      RefusalCase{"EmptyFile", [] { return std::string(); }, UNSUPPORTED},
                      RefusalCase{"PngWithBrokenChecksum", png_with_broken_crc, UNSUPPORTED},
                      RefusalCase{"TruncatedJpeg",
                                  [] {
                                    // Half a JPEG still begins like a real one, so looking at the
                                    // first bytes would not be enough to refuse it.
                                    auto jpeg = test::make_jpeg(32, 32, false);
                                    return jpeg.substr(0, jpeg.size() / 2);
                                  },
                                  UNSUPPORTED},
                      RefusalCase{"OneByteAboveTheLimit", [] { return large_png(LIMIT + 1); }, TOO_LARGE}),
    [](const auto& info) { return info.param.name; });

TEST(PhotoUpload, ReadableImageOfExactlyTheLimitIsAccepted) {
  FamilySite site;
  auto person = site.person("Jean");
  auto content = large_png(LIMIT);
  // Checks the padding itself; an image even one byte short would pass without testing the bound.
  ASSERT_EQ(content.size(), LIMIT);
  auto answer = upload(site, person, content);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(site.stored_files(), std::vector<std::string>{version_of(answer) + ".png"});
}

// Going from JPEG to PNG changes the suffix as well, so the old file could not simply be
// overwritten under its name.
TEST(PhotoUpload, ReplacementGivesANewVersionAndRemovesTheOldFile) {
  FamilySite site;
  auto person = site.person("Jean");
  auto first = version_of(upload(site, person, test::make_jpeg(8, 8, true)));
  auto second_image = test::make_png(4, 4, PNG_COLOR_TYPE_GRAY);
  auto second = version_of(upload(site, person, second_image));
  EXPECT_NE(first, second);
  EXPECT_EQ(site.stored_files(), std::vector<std::string>{second + ".png"});

  // An old version or none still serves the current image, but with no-cache, because that address
  // may show something else later. Only the current version may be cached for long.
  for (const auto& [query, cache] : std::vector<std::pair<std::string, std::string>>{
           {"?v=" + first, "no-cache"}, {"", "no-cache"}, {"?v=" + second, "private, max-age=31536000, immutable"}}) {
    auto served = site.get("/persons/" + person + "/photo" + query);
    EXPECT_EQ(served.status, 200) << query;
    EXPECT_EQ(served.header("cache-control"), cache) << query;
    EXPECT_EQ(served.text(), second_image) << query;
  }
  EXPECT_EQ(site.get("/persons/" + person + "/photo?v=" + std::string(65, 'a')).status, 422);
}

TEST(PhotoUpload, KeepsAnEditOfThePersonAndItsOtherData) {
  FamilySite site;
  auto person = site.person("Jean", "Martin", R"("source":"acte")");
  auto answer = upload(site, person, test::make_jpeg(8, 8, true));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json().at("source").as_string(), "acte");
  auto page = site.page(person);
  // The upload's answer and the person's page must give the same address, or clients would cache
  // the photo twice.
  EXPECT_EQ(page.at("person").at("photo_url"), answer.json().at("photo_url"));
  EXPECT_EQ(page.at("person").at("source").as_string(), "acte");
}

// The tag from the first answer, sent back in If-None-Match, must give 304. Both ends of a byte
// range count, so bytes=0-3 is four bytes and is answered with 206.
TEST(PhotoServing, FileAnswerHonoursValidatorsAndRanges) {
  FamilySite site;
  auto person = site.person("Jean");
  auto image = test::make_png(6, 6, PNG_COLOR_TYPE_RGB);
  upload(site, person, image);
  auto path = site.prefix() + "/persons/" + person + "/photo";
  auto whole = site.client().get(path);
  ASSERT_EQ(whole.status, 200);
  ASSERT_TRUE(whole.has_header("etag"));
  EXPECT_TRUE(whole.has_header("last-modified"));
  EXPECT_EQ(site.client().get(path, {{"if-none-match", whole.header("etag")}}).status, 304);
  auto part = site.client().get(path, {{"range", "bytes=0-3"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, image.substr(0, 4));
}

TEST(PhotoRemoval, LeavesThePersonWithoutPhotoAndRemovesTheFile) {
  FamilySite site;
  auto person = site.person("Jean");
  upload(site, person, test::make_jpeg(8, 8, true));
  auto removed = site.send("DELETE", "/persons/" + person + "/photo");
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(removed.body, "");
  EXPECT_TRUE(site.stored_files().empty());
  auto served = site.get("/persons/" + person + "/photo");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.body, NOT_FOUND_BODY);
  EXPECT_EQ(site.page(person).at("person").at("photo_url"), nullptr);
  // Removal can be repeated: the person still exists, so a missing photo is no error.
  EXPECT_EQ(site.send("DELETE", "/persons/" + person + "/photo").status, 204) << "no photo: nothing to do";
}

// The same text sent for a known person is refused with 422, so the 404 shows that the person is
// looked up first.
TEST(PhotoRoutes, UnknownPersonIs404BeforeTheUploadIsExamined) {
  FamilySite site;
  auto unknown = std::string(32, 'a');
  auto answer = upload(site, unknown, "pas une image");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, NOT_FOUND_BODY);
  EXPECT_EQ(site.get("/persons/" + unknown + "/photo").status, 404);
  EXPECT_EQ(site.send("DELETE", "/persons/" + unknown + "/photo").status, 404);
  EXPECT_TRUE(site.stored_files().empty());
}

// The part is well formed but named "image"; the refusal must point at the "photo" field that was
// expected.
TEST(PhotoRoutes, MissingFilePartIsTheFrameworksRefusal) {
  FamilySite site;
  auto person = site.person("Jean");
  auto [type, body] = test::multipart_body({{"image", "x", "a.jpg", "image/jpeg"}});
  auto answer =
      site.client().request("PUT", site.prefix() + "/persons/" + person + "/photo", {{"content-type", type}}, body);
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(boost::json::serialize(answer.json().at("detail").at(0).at("loc")), R"(["body","photo"])");
}

// The file is deleted behind the server's back while the person still refers to it, which has to
// give a 404 and not a failure of the server.
TEST(PhotoServing, VanishedFileIsFileMissing) {
  FamilySite site;
  auto person = site.person("Jean");
  upload(site, person, test::make_jpeg(8, 8, true));
  std::filesystem::remove(site.files_directory() / site.stored_files().at(0));
  auto served = site.get("/persons/" + person + "/photo");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.body, testing::FILE_MISSING_BODY);
}

}  // namespace
}  // namespace arborel
