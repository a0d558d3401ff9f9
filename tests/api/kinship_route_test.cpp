/*
 * Asks the kinship route how two persons of a small family are related and checks the JSON it
 * answers. The fixture builds the family anew for each test through the site helper, and the tests
 * then only read. They cover blood, marriage, in-law and adoptive ties, the include_adoptive
 * switch, and the 404 and 422 answers. The label says what the second person is to the first, so
 * the order of the two arguments matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

// Grandparents Louis and Rose; their sons Paul and Marc; Paul's daughter Léa
// and Marc's son Tom, who married; Paul adopted Ali; Léa's mother-in-law is
// Marc's wife Ève.
class Kinship : public ::testing::Test {
 protected:
  void SetUp() override {
    louis = site.person("Louis", "Martin", R"("gender":"male")");
    rose = site.person("Rose", "Martin", R"("gender":"female")");
    paul = site.person("Paul", "Martin", R"("gender":"male")");
    marc = site.person("Marc", "Martin", R"("gender":"male")");
    eve = site.person("Ève", "Martin", R"("gender":"female")");
    lea = site.person("Léa", "Martin", R"("gender":"female")");
    tom = site.person("Tom", "Martin", R"("gender":"male")");
    ali = site.person("Ali", "Martin", R"("gender":"male")");
    stranger = site.person("Inconnu", "Autre");
    for (const auto& son : {paul, marc}) {
      site.link(louis, son);
      site.link(rose, son);
    }
    site.link(paul, lea);
    // Tom gets both parents by link, and no union is recorded between them. Ève is therefore tied
    // to Léa only through Tom.
    site.link(marc, tom);
    site.link(eve, tom);
    // This is the only tie between Paul and Ali, so leaving adoptive links out must empty their
    // answer.
    site.link(paul, ali, "adoptive");
    site.union_of(lea, tom, R"("kind":"marriage")");
  }

  // The text in more is appended as it stands, so it must begin with an ampersand. EXPECT is used
  // because ASSERT cannot return from a function that gives back a value.
  boost::json::value kinship(const std::string& first, const std::string& second, const std::string& more = "") {
    auto answer = site.get("/kinship?first=" + first + "&second=" + second + more);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  FamilySite site;
  std::string louis, rose, paul, marc, eve, lea, tom, ali, stranger;
};

// Léa is two steps below Louis and Tom is two steps below him, so the civil degree is 2 + 2 = 4.
// Louis and Rose give the same cousinship and must share one entry, with the marriage as the
// second.
TEST_F(Kinship, CousinsWhoMarriedCiteTheirCommonAncestorsOnce) {
  auto answer = kinship(lea, tom);
  EXPECT_EQ(at_path(answer, {"first", "identifier"}), "\"" + lea + "\"");
  EXPECT_EQ(at_path(answer, {"second", "identifier"}), "\"" + tom + "\"");
  const auto& relationships = answer.at("relationships").as_array();
  ASSERT_EQ(relationships.size(), 2u) << answer;
  EXPECT_EQ(at_path(answer, {"relationships", "0", "category"}), R"("consanguinity")");
  EXPECT_EQ(at_path(answer, {"relationships", "0", "civil_degree"}), "4");
  std::vector<std::string> ancestors;
  for (const auto& ancestor : relationships[0].at("common_ancestors").as_array()) {
    ancestors.emplace_back(ancestor.at("identifier").as_string());
  }
  std::vector<std::string> expected{louis, rose};
  // The route lists common ancestors by identifier, not in the order they were created, so the
  // expected pair is sorted too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ancestors, expected);
  EXPECT_EQ(at_path(answer, {"relationships", "0", "through"}), "null");
  EXPECT_EQ(at_path(answer, {"relationships", "1", "category"}), R"("partnership")");
  EXPECT_EQ(at_path(answer, {"relationships", "1", "label"}), R"("époux")");
}

TEST_F(Kinship, AffinityCitesThePersonItGoesThroughAndSelfHasNone) {
  auto answer = kinship(stranger, stranger);
  EXPECT_EQ(at_path(answer, {"relationships"}), "[]");
  EXPECT_EQ(answer.at("first"), answer.at("second"));
  auto in_law = kinship(lea, eve);
  ASSERT_FALSE(in_law.at("relationships").as_array().empty()) << in_law;
  EXPECT_EQ(at_path(in_law, {"relationships", "0", "category"}), R"("affinity")");
  EXPECT_EQ(at_path(in_law, {"relationships", "0", "label"}), R"("belle-mère")");
  // The path goes from Léa to her husband Tom and then up to his mother Ève, so Tom is the person
  // cited.
  EXPECT_EQ(at_path(in_law, {"relationships", "0", "through", "identifier"}), "\"" + tom + "\"");
}

TEST_F(Kinship, AdoptiveLinksCountUnlessTurnedOff) {
  EXPECT_EQ(at_path(kinship(ali, paul), {"relationships", "0", "label"}), R"("père")");
  // The spellings mix case and form, and each must read as false.
  for (const std::string spelling : {"false", "FALSE", "0", "no", "Off"}) {
    EXPECT_EQ(at_path(kinship(ali, paul, "&include_adoptive=" + spelling), {"relationships"}), "[]") << spelling;
  }
  EXPECT_EQ(at_path(kinship(ali, paul, "&include_adoptive=no&include_adoptive=YES"), {"relationships", "0", "label"}),
            R"("père")")
      << "the last value counts";
  // The value is the percent-encoded form of "peut-être", which reads as neither true nor false
  // and must be refused rather than replaced by a default.
  auto refused = site.get("/kinship?first=" + ali + "&second=" + paul + "&include_adoptive=peut-%C3%AAtre");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json().at("detail").at(0).at("type").as_string(), "bool_parsing");
}

TEST_F(Kinship, UnrelatedPersonsAnswerNoRelationship) {
  EXPECT_EQ(at_path(kinship(lea, stranger), {"relationships"}), "[]");
}

// Three queries must give the same 404: both persons unknown, only the second unknown, and Tom's
// real identifier in capitals, which shows that identifiers are matched by exact case. A parameter
// left out is a 422 instead.
TEST_F(Kinship, MissingPersonsAndParameters) {
  std::string unknown(32, 'f');
  for (const auto& query : {"?first=" + unknown + "&second=" + std::string(32, 'e'),
                            "?first=" + lea + "&second=" + unknown, "?first=" + lea + "&second=" + [&] {
                              std::string upper = tom;
                              std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                              return upper;
                            }()}) {
    auto answer = site.get("/kinship" + query);
    EXPECT_EQ(answer.status, 404) << query;
    EXPECT_EQ(answer.body, NOT_FOUND_BODY);
  }
  auto missing = site.get("/kinship?first=" + lea);
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(boost::json::serialize(missing.json().at("detail").at(0).at("loc")), R"(["query","second"])");
}

}  // namespace
}  // namespace arborel
