// The anomaly routes through a real server on 127.0.0.1, over a tree written
// straight into the profile's repository.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "arborel/api/anomaly_routes.hpp"
#include "arborel/api/dependencies.hpp"
#include "domain/anomalies/anomaly_fixture.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

using domain::anomalies::testing::id;
using domain::anomalies::testing::person;
using testing::AppSite;

// Each test gets its own site, a client and the repository of the first profile listed. Tests
// write through `repository_`, taken from the application's own state, and read back over HTTP, so
// both sides work on the same tree.
class AnomalyRoutes : public ::testing::Test {
 protected:
  AnomalyRoutes() {
    profile_ = std::string(client_.get("/api/profiles").json().at(0).at("identifier").as_string());
    repository_ = site_.application().state().get<storage::ProfileManager>(api::PROFILES_STATE)->repository(profile_);
  }

  void add(domain::Person added) { repository_->add_person(added); }
  std::string path(const std::string& tail) const { return "/api/profiles/" + profile_ + tail; }
  boost::json::value report() {
    auto answer = client_.get(path("/anomalies"));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  // Leaves the status to the caller, for the tests of refused bodies; `change` expects 200 and
  // returns the new report.
  test::HttpAnswer send(const std::string& action, const std::string& body) {
    return client_.post_json(path("/anomalies/" + action), body);
  }
  boost::json::value change(const std::string& action, const std::string& key) {
    auto answer = send(action, boost::json::serialize(boost::json::object{{"key", key}}));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  AppSite site_;
  // Initialised from site_, which must therefore be declared before it.
  test::HttpClient client_ = site_.client();
  std::string profile_;
  std::shared_ptr<storage::FamilyRepository> repository_;
};

// The order is errors/warnings/duplicates/ignored: "1/0/0/1" is one error listed and one anomaly
// ignored.
std::string counts(const boost::json::value& report) {
  return std::to_string(report.at("errors").as_int64()) + "/" + std::to_string(report.at("warnings").as_int64()) + "/" +
         std::to_string(report.at("duplicates").as_int64()) + "/" + std::to_string(report.at("ignored").as_int64());
}

TEST_F(AnomalyRoutes, TreeWithoutAnomalies) {
  EXPECT_EQ(boost::json::serialize(report()),
            R"({"errors":0,"warnings":0,"duplicates":0,"ignored":0,"items":[],"ignored_items":[]})");
}

// One anomaly of each severity: a birth in 9000 is in the future (error), 1700 to 1900 makes 200
// years even with an approximate birth (warning), and two people alike in name, gender and day of
// birth are a probable duplicate, whose key joins both identifiers. Comparing the serialized text
// also fixes the order of items and members.
TEST_F(AnomalyRoutes, ReportListsEveryAnomalyInSearchOrder) {
  add(person("zoe", "Zoé", "Roux", {.birth = "9000"}));
  add(person("ada", "?", "?", {.birth = "~1700", .death = "1900"}));
  add(person("jean", "Jean", "Martin", {.gender = domain::Gender::MALE, .birth = "1900-05-10"}));
  add(person("jeaz", "Jean", "Martin", {.gender = domain::Gender::MALE, .birth = "1900-05-10"}));
  const std::string zoe = id("zoe");
  const std::string ada = id("ada");
  const std::string jean = id("jean");
  const std::string jeaz = id("jeaz");
  EXPECT_EQ(boost::json::serialize(report()),
            R"({"errors":1,"warnings":1,"duplicates":1,"ignored":0,"items":[)"
            R"({"key":"future_date:)" +
                zoe +
                R"(","code":"future_date","severity":"error",)"
                R"("message":"Zoé Roux : naissance dans le futur (9000).","persons":[{"identifier":")" +
                zoe +
                R"(","display_name":"Zoé Roux"}]},)"
                R"({"key":"very_old:)" +
                ada +
                R"(","code":"very_old","severity":"warning",)"
                R"("message":"? ? : décès à 200 ans.","persons":[{"identifier":")" +
                ada +
                R"(","display_name":"? ?"}]},)"
                R"({"key":"probable_duplicate:)" +
                jean + ":" + jeaz +
                R"(","code":"probable_duplicate","severity":"duplicate",)"
                R"("message":"Jean Martin est peut-être en double (nés le même jour).","persons":[{"identifier":")" +
                jean + R"(","display_name":"Jean Martin"},{"identifier":")" + jeaz +
                R"(","display_name":"Jean Martin"}]}],"ignored_items":[]})");
}

TEST_F(AnomalyRoutes, IgnoreAndRestoreMoveAnAnomalyBetweenTheLists) {
  add(person("ada", "Ada", "Roux", {.birth = "9000"}));
  add(person("bob", "Bob", "Roux", {.birth = "9001"}));
  const auto before = report();
  const std::string key = "future_date:" + id("bob");

  auto ignored = change("ignore", key);
  EXPECT_EQ(counts(ignored), "1/0/0/1");
  EXPECT_EQ(ignored.at("items").as_array().size(), 1u);
  EXPECT_EQ(ignored.at("items").at(0).at("key").as_string(), "future_date:" + id("ada"));
  EXPECT_EQ(ignored.at("ignored_items").at(0).at("key").as_string(), key);
  EXPECT_EQ(change("ignore", key), ignored) << "a key is stored once";
  EXPECT_EQ(report(), ignored);
  // tree_anomalies leaves out the ignored ones: two found, one ignored, one left.
  EXPECT_EQ(api::tree_anomalies(*repository_).size(), 1u);

  // Equality with `before` covers the place in the list too, as JSON arrays compare in order.
  EXPECT_EQ(change("restore", key), before);
  EXPECT_EQ(change("restore", key), before) << "restoring a key not stored changes nothing";
}

// A key can be stored before its anomaly exists: the report does not change at first, then the
// birth moves to 9000 and the new anomaly goes straight to the ignored list, hence 0/0/0/1.
TEST_F(AnomalyRoutes, KeyWithoutAnomalyWaitsForOne) {
  add(person("ada", "Ada", "Roux", {.birth = "1900"}));
  const auto before = report();
  EXPECT_EQ(change("ignore", "future_date:" + id("ada")), before);
  auto ada = repository_->get_person(id("ada"));
  ada.set_birth(domain::LifeEvent({.date = domain::anomalies::testing::date("9000")}));
  repository_->update_person(ada);
  EXPECT_EQ(counts(report()), "0/0/0/1");
}

// The key names the code and the person but not the event, so the events of 1890 and 1891, both
// before the birth in 1900, share one key and a single call moves both.
TEST_F(AnomalyRoutes, OneKeyIgnoresEveryAnomalyThatHasIt) {
  add(person("ada", "Ada", "Roux", {.birth = "1900"}));
  repository_->add_event(domain::anomalies::testing::event("ada", domain::EventKind::OTHER, "1890"));
  repository_->add_event(domain::anomalies::testing::event("ada", domain::EventKind::OTHER, "1891"));
  EXPECT_EQ(counts(report()), "2/0/0/0");
  auto changed = change("ignore", "event_before_birth:" + id("ada"));
  EXPECT_EQ(counts(changed), "0/0/0/2");
  EXPECT_EQ(changed.at("ignored_items").as_array().size(), 2u);
}

// 600 people born in 9000 give 600 errors. The test needs MAXIMUM_ANOMALIES to stay below 600: the
// list stops there, while the count and tree_anomalies still give 600.
TEST_F(AnomalyRoutes, ListsAreCappedAndCountsAreNot) {
  for (int index = 0; index < 600; ++index) {
    add(domain::Person({.first_name = "P" + std::to_string(index),
                        .last_name = "Roux",
                        .birth = domain::LifeEvent({.date = domain::PartialDate(9000)})}));
  }
  auto all = report();
  EXPECT_EQ(counts(all), "600/0/0/0");
  EXPECT_EQ(all.at("items").as_array().size(), api::MAXIMUM_ANOMALIES);
  EXPECT_EQ(api::tree_anomalies(*repository_).size(), 600u);
  // The cap cuts the end of the list: its first item is still the first of the whole search.
  auto first = std::string(all.at("items").at(0).at("key").as_string());
  EXPECT_EQ(first, api::all_anomalies(*repository_)->front().key());
}

// `fault` names what went wrong if the case fails, so "..._refused" goes with 200 and
// "..._accepted" with 422. It is also the test's name, which googletest limits to letters, digits
// and underscores.
struct KeyCase {
  const char* fault;
  std::string body;
  int status;
};

class AnomalyKeys : public AnomalyRoutes, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AnomalyKeys, FormIsChecked) {
  const auto& c = GetParam();
  for (const char* action : {"ignore", "restore"}) {
    auto answer = send(action, c.body);
    EXPECT_EQ(answer.status, c.status) << action << " " << answer.body;
    if (c.status == 422) {
      EXPECT_EQ(answer.json().at("detail").at(0).at("loc").at(0), "body") << answer.body;
    }
  }
  // A refused key must not have been stored; where 200 is expected, this line checks nothing.
  EXPECT_TRUE(repository_->ignored_anomalies().empty() || c.status == 200);
}

std::string key_body(const std::string& key) { return boost::json::serialize(boost::json::object{{"key", key}}); }

const std::string HEX = std::string(32, 'a');

// Cases on both sides of the limits: a code of 40 characters passes and 41 fails, three
// identifiers pass and four fail, and an identifier of 31 or 33 digits fails where 32 pass. An
// extra member beside `key` does not matter. The closing line break is a case of its own because $
// matches before it in some regex engines.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnomalyKeys,
    ::testing::Values(
        KeyCase{"one_identifier_refused", key_body("future_date:" + HEX), 200},
        KeyCase{"three_identifiers_refused", key_body("siblings_too_close:" + HEX + ":" + HEX + ":" + HEX), 200},
        KeyCase{"code_of_40_refused", key_body(std::string(40, 'a') + ":" + HEX), 200},
        KeyCase{"other_members_refused", R"({"key":"a:)" + HEX + R"(","note":1})", 200},
        KeyCase{"empty_key_accepted", key_body(""), 422},
        KeyCase{"code_of_41_accepted", key_body(std::string(41, 'a') + ":" + HEX), 422},
        KeyCase{"digit_in_code_accepted", key_body("code1:" + HEX), 422},
        KeyCase{"hyphen_in_code_accepted", key_body("future-date:" + HEX), 422},
        KeyCase{"upper_case_code_accepted", key_body("Future_date:" + HEX), 422},
        KeyCase{"upper_case_hexadecimal_accepted", key_body("future_date:" + std::string(32, 'A')), 422},
        KeyCase{"identifier_of_31_accepted", key_body("future_date:" + std::string(31, 'a')), 422},
        KeyCase{"identifier_of_33_accepted", key_body("future_date:" + std::string(33, 'a')), 422},
        KeyCase{"four_identifiers_accepted", key_body("x:" + HEX + ":" + HEX + ":" + HEX + ":" + HEX), 422},
        KeyCase{"missing_colon_accepted", key_body("future_date" + HEX), 422},
        KeyCase{"trailing_line_break_accepted", key_body("future_date:" + HEX + "\n"), 422},
        KeyCase{"key_not_a_string_accepted", R"({"key":12})", 422}, KeyCase{"missing_key_accepted", R"({})", 422},
        KeyCase{"body_not_an_object_accepted", R"(["future_date:)" + HEX + R"("])", 422}),
    [](const auto& info) { return std::string(info.param.fault); });

// A well-formed identifier of no profile is not found, a malformed one gives 422. The same ignore
// body gets 200 for the real profile, so the 404 after it comes from the profile and not from the
// key.
TEST_F(AnomalyRoutes, ProfileIsChecked) {
  EXPECT_EQ(client_.get("/api/profiles/" + std::string(32, 'f') + "/anomalies").body,
            R"({"detail":"Élément introuvable."})");
  auto malformed = client_.get("/api/profiles/XYZ/anomalies");
  EXPECT_EQ(malformed.status, 422);
  EXPECT_EQ(send("ignore", key_body("a:" + HEX)).status, 200);
  EXPECT_EQ(
      client_.post_json("/api/profiles/" + std::string(32, 'f') + "/anomalies/ignore", key_body("a:" + HEX)).status,
      404);
}

TEST_F(AnomalyRoutes, SearchIsKeptPerStateAndPerDay) {
  using namespace std::chrono;
  add(person("ada", "Ada", "Roux", {.birth = "2026-03-01"}));
  // 2026 is not a leap year, so these are consecutive days: the birth on 1 March is in the future
  // on the first and not on the second.
  constexpr year_month_day before{year(2026), February, day(28)};
  constexpr year_month_day on{year(2026), March, day(1)};
  auto first = api::all_anomalies(*repository_, before);
  EXPECT_EQ(first->size(), 1u);
  // Compares what was returned by identity, not by contents: equality shows that the search was
  // not run again.
  EXPECT_EQ(api::all_anomalies(*repository_, before), first) << "computed once per state";
  // A list computed the day before must not answer on the day itself.
  EXPECT_TRUE(api::all_anomalies(*repository_, on)->empty());
  // The key belongs to no anomaly of this tree, so the list found would read the same; the
  // difference expected below is that of a new result.
  repository_->set_anomaly_ignored("a:" + HEX, true);
  EXPECT_NE(api::all_anomalies(*repository_, before), first) << "a write empties the cache";
}

}  // namespace
}  // namespace arborel
