/*
 * Drives the GEDCOM export route over HTTP and checks the headers, the text, the archive and what
 * is left on disk. SetUp points TMPDIR at a folder of the fixture's own, renames the profile
 * through the API, then writes two persons and a photo straight into the profile's storage. The
 * tests ask for the export under different formats and policies. Those about temporary files list
 * that folder afterwards, so whatever they put there themselves has to be gone first.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

namespace fs = std::filesystem;

// A served profile named with accents, with two persons, a photo of 3 MB
// and a living person; the server's temporary files go to a folder of the
// test's own.
class ExportRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temporary_);
    ::setenv("TMPDIR", temporary_.c_str(), 1);
    auto renamed = client_.request("PUT", "/api/profiles/" + profile_, {{"content-type", "application/json"}},
                                   R"({"name":"Famille d'Hélène / 2","description":null})");
    // A fatal failure here makes GoogleTest skip the test body, whose expected file names all come
    // from this new name.
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    storage::FamilyRepository repository(
        storage::open_database(site_.data_directory() / "profiles" / profile_ / "arborel.sqlite3"));
    // Seeded pseudo-random bytes hardly compress, so the archive stays near 3 MB and cannot fit in
    // the small receive buffer of the interrupted download; zeros would shrink to a few kilobytes.
    std::string photo(3 * 1024 * 1024, '\0');
    std::mt19937 random(1);
    for (auto& byte : photo) byte = static_cast<char>(random());
    testing::write_file(site_.data_directory() / "profiles" / profile_ / "files" / "p1.jpg", photo);
    domain::Person jean({.first_name = "Jean",
                         .last_name = "Dupont",
                         .vital_status = domain::VitalStatus::DECEASED,
                         .photo_file_name = "p1.jpg"});
    // Zoé has a birth year and no vital status, so the presumed_living_from year decides how the
    // living policies treat her.
    domain::Person zoe(
        {.first_name = "Zoé", .last_name = "Dupont", .birth = domain::LifeEvent({.date = domain::PartialDate(1990)})});
    repository.add_person(jean);
    repository.add_person(zoe);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    fs::remove_all(temporary_);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary_)) names.push_back(entry.path().filename().string());
    return names;
  }

  // Declaration order matters: client_ comes from site_, profile_ is asked through client_, and
  // export_ is built from profile_.
  testing::AppSite site_;
  test::HttpClient client_ = site_.client();
  std::string profile_ = std::string(client_.get("/api/profiles").json().as_array()[0].at("identifier").as_string());
  std::string export_ = "/api/profiles/" + profile_ + "/export/gedcom";
  fs::path temporary_ = testing::fresh_directory("export-tmp");
};

TEST_F(ExportRoute, GedcomFileAloneWithItsName) {
  auto answer = client_.get(export_);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
  // The slash and the spaces around it become one space. The plain name replaces é and è by
  // underscores, while filename* keeps them as percent-encoded UTF-8, é being C3 A9.
  EXPECT_EQ(answer.header("content-disposition"),
            "attachment; filename=\"Famille d'H_l_ne 2.ged\"; filename*=UTF-8''Famille%20d%27H%C3%A9l%C3%A8ne%202.ged");
  EXPECT_TRUE(answer.body.starts_with("0 HEAD\r\n1 SOUR ARBOREL\r\n"));
  EXPECT_NE(answer.body.find("2 DATA Famille d'Hélène / 2\r\n"), std::string::npos);
  EXPECT_EQ(answer.body.find("OBJE"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportRoute, LivingPolicies) {
  auto text = [&](const std::string& query) { return client_.get(export_ + query).body; };
  EXPECT_NE(text("").find("1 NAME Zoé /Dupont/"), std::string::npos);
  EXPECT_NE(text("?living=mask").find("1 NAME Zoé /Dupont/"), std::string::npos);  // unknown status: not presumed
  // Born in 1990, not before 1950, Zoé now counts as living: her first name is masked and her last
  // name stays.
  EXPECT_NE(text("?living=mask&presumed_living_from=1950").find("1 NAME Vivant /Dupont/"), std::string::npos);
  // Jean has no birth in the fixture, so a Dupont followed by a BIRT could only be Zoé.
  EXPECT_EQ(text("?living=exclude&presumed_living_from=1950").find("Dupont/\r\n1 SEX U\r\n1 BIRT"), std::string::npos);
  for (const std::string query :
       {"?presumed_living_from=0", "?presumed_living_from=10000", "?format=xml", "?living=hide"}) {
    EXPECT_EQ(client_.get(export_ + query).status, 422) << query;
  }
  // 9999 is the last year accepted, next to the refused 10000 above.
  EXPECT_EQ(client_.get(export_ + "?presumed_living_from=9999").status, 200);
  EXPECT_EQ(client_.get("/api/profiles/" + std::string(32, 'a') + "/export/gedcom").status, 404);
}

TEST_F(ExportRoute, ZipWithItsMediaLeavesNoTemporaryFile) {
  auto answer = client_.get(export_ + "?format=zip");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/zip");
  EXPECT_EQ(answer.header("content-disposition"),
            "attachment; filename=\"Famille d'H_l_ne 2.zip\"; filename*=UTF-8''Famille%20d%27H%C3%A9l%C3%A8ne%202.zip");
  // The copy goes into the watched folder, hence its removal before leftovers() is read.
  auto archive = temporary_ / "received.zip";
  testing::write_file(archive, answer.body);
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 2);
  EXPECT_STREQ(zip_get_name(zip, 0, 0), "Famille d'Hélène 2.ged");
  EXPECT_STREQ(zip_get_name(zip, 1, 0), "medias/I1 Jean Dupont/Photo.jpg");
  zip_close(zip);
  fs::remove(archive);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportRoute, ClientLeavingMidDownloadLeavesNoTemporaryFile) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(site_.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Set before connecting, so that the server cannot hand over the whole archive before the socket
  // closes.
  int small = 4096;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET " + export_ + "?format=zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(socket, request.data(), request.size(), 0);
  char buffer[1024];
  ASSERT_GT(::recv(socket, buffer, sizeof buffer, 0), 0);  // the answer has begun
  ::close(socket);
  // The server notices the closed connection in its own time: poll for up to 200 × 25 ms, five
  // seconds, and stop as soon as the folder is empty.
  for (int attempt = 0; attempt < 200 && !leftovers().empty(); ++attempt) ::usleep(25000);
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace arborel
