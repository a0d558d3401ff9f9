/*
 * Checks how entries made by the assistant are listed for review and confirmed over HTTP. Tests
 * that need data write it straight into the profile's database through assistant_, then read or
 * post to the review address through client_. The outcome is checked twice over: in the HTTP
 * answer, and in the provenance read back through assistant_, which turns from AI to AI_REVIEWED
 * on confirmation.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

using domain::Provenance;

// A profile served on 127.0.0.1, and a second connection to its database
// that writes as the outside assistant does.
class ReviewRoutes : public ::testing::Test {
 protected:
  // The members are initialized in the order they are declared, and each needs earlier ones: the
  // client needs the site, profile_ is fetched by the client, and the review address and database
  // path are built from profile_. Moving one up would make it read an unset member.
  testing::AppSite site_;
  test::HttpClient client_ = site_.client();
  std::string profile_ = std::string(client_.get("/api/profiles").json().as_array()[0].at("identifier").as_string());
  std::string review_ = "/api/profiles/" + profile_ + "/review";
  storage::FamilyRepository assistant_{
      storage::open_database(site_.data_directory() / "profiles" / profile_ / "arborel.sqlite3")};

  // The person is returned because the tests need its identifier, for links and for the items they
  // post.
  domain::Person person(std::string first, Provenance provenance) {
    domain::Person added({.first_name = std::move(first), .last_name = "Martin", .provenance = provenance});
    assistant_.add_person(added);
    return added;
  }

  // Flattens an answer to the total, then "name:pieces" for each person, as in "4 Anne:3
  // Claire:1". The order of the answer is kept, so comparing the text checks the order too.
  std::string listing(const boost::json::value& answer) {
    std::string text = std::to_string(answer.at("pieces").as_int64());
    for (const auto& entry : answer.at("persons").as_array()) {
      text += " " + std::string(entry.at("person").at("first_name").as_string()) + ":" +
              std::to_string(entry.at("pieces").as_int64());
    }
    return text;
  }

  // Takes the items as JSON text already joined by commas, without the brackets.
  test::HttpAnswer post(const std::string& items) { return client_.post_json(review_, "{\"items\":[" + items + "]}"); }

  // The texts are pasted in without escaping, so they must hold no quote or backslash.
  static std::string item(const std::string& kind, const std::string& identifier) {
    return "{\"kind\":\"" + kind + "\",\"identifier\":\"" + identifier + "\"}";
  }
};

TEST_F(ReviewRoutes, ListsAndConfirmsWhatTheAssistantEntered) {
  auto a = person("Anne", Provenance::AI);
  auto b = person("Bruno", Provenance::USER);
  auto c = person("Claire", Provenance::USER);
  domain::PersonEvent event({.person_identifier = a.identifier(), .provenance = Provenance::AI});
  assistant_.add_event(event);
  assistant_.add_parent_link(
      domain::ParentLink(b.identifier(), a.identifier(), domain::ParentLinkKind::BIOLOGICAL, Provenance::AI));
  assistant_.add_document(domain::Document({.identifier = generate_identifier(),
                                            .person_identifier = c.identifier(),
                                            .title = "Acte",
                                            .file_name = "x.pdf",
                                            .provenance = Provenance::AI}));

  auto before = client_.get(review_);
  ASSERT_EQ(before.status, 200);
  // Anne has three pieces: herself, her event and the link, which counts for her and not for
  // Bruno. Claire was entered by the user and is listed only for her document. Bruno has nothing
  // to review and is absent.
  EXPECT_EQ(listing(before.json()), "4 Anne:3 Claire:1");

  // Besides Anne's three pieces, the request names Bruno, who needs no review, and Anne a second
  // time. Neither makes it fail. A link is named by its two identifiers joined by a colon.
  auto after = post(item("person", a.identifier()) + "," + item("parent_link", b.identifier() + ":" + a.identifier()) +
                    "," + item("event", event.identifier()) + "," + item("person", b.identifier()) + "," +
                    item("person", a.identifier()));
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(listing(after.json()), "1 Claire:1");
  // The answer to a confirmation is the listing as it now stands, the same bytes a fresh read
  // gives.
  EXPECT_EQ(after.body, client_.get(review_).body);
  EXPECT_EQ(assistant_.get_person(a.identifier()).provenance(), Provenance::AI_REVIEWED);
  // Confirming does not touch what the user entered: USER must not become AI_REVIEWED.
  EXPECT_EQ(assistant_.get_person(b.identifier()).provenance(), Provenance::USER);
}

TEST_F(ReviewRoutes, MissingPieceStopsTheRequestKeepingEarlierConfirmations) {
  auto a = person("Anne", Provenance::AI);
  auto b = person("Bruno", Provenance::AI);
  // The second item names a link by one identifier only, so no link is found. Items are handled in
  // order: Anne is already confirmed and stays so, Bruno is never reached.
  auto answer = post(item("person", a.identifier()) + "," + item("parent_link", a.identifier()) + "," +
                     item("person", b.identifier()));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, R"({"detail":"Élément introuvable."})");
  EXPECT_EQ(assistant_.get_person(a.identifier()).provenance(), Provenance::AI_REVIEWED);
  EXPECT_EQ(assistant_.get_person(b.identifier()).provenance(), Provenance::AI);
  // The reverse mismatch, a person named by a pair, is likewise a 404 and not a 422.
  EXPECT_EQ(post(item("person", a.identifier() + ":" + b.identifier())).status, 404);
}

TEST_F(ReviewRoutes, ListsFiftyPersonsAndCountsEveryPiece) {
  for (int index = 0; index < 60; ++index) person("P" + std::to_string(index), Provenance::AI);
  auto answer = client_.get(review_).json();
  // The total covers all 60 persons, one piece each, though the list stops at 50.
  EXPECT_EQ(answer.at("pieces").as_int64(), 60);
  EXPECT_EQ(answer.at("persons").as_array().size(), 50u);
}

TEST_F(ReviewRoutes, RefusedRequests) {
  std::string many;
  // Each item is well formed, so only their number can be at fault.
  for (int index = 0; index < 501; ++index) many += (index ? "," : "") + item("person", std::string(32, 'a'));
  // Whole bodies, posted without the post helper, since "no_items" lacks the list that it adds.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"empty_list", "{\"items\":[]}"},
      {"too_many", "{\"items\":[" + many + "]}"},
      {"unknown_kind", "{\"items\":[" + item("photo", std::string(32, 'a')) + "]}"},
      {"upper_case_identifier", "{\"items\":[" + item("person", std::string(32, 'A')) + "]}"},
      {"two_colons",
       "{\"items\":[" + item("parent_link", std::string(32, 'a') + ":" + std::string(32, 'b') + ":") + "]}"},
      {"no_items", "{}"},
  };
  for (const auto& [name, body] : cases) {
    auto answer = client_.post_json(review_, body);
    EXPECT_EQ(answer.status, 422) << name;
    // A malformed request gets a list of errors in detail, where a missing piece gets a single
    // text.
    EXPECT_TRUE(answer.json().at("detail").is_array()) << name;
  }
  EXPECT_EQ(client_.get("/api/profiles/" + std::string(32, 'f') + "/review").status, 404);
}

}  // namespace
}  // namespace arborel
