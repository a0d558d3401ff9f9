// The completeness route through a real server on 127.0.0.1, over a tree
// written straight into the profile's repository.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "arborel/api/completeness_routes.hpp"
#include "arborel/api/dependencies.hpp"
#include "domain/anomalies/anomaly_fixture.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

using domain::anomalies::testing::date;
using domain::anomalies::testing::id;
using testing::AppSite;

// A person complete in everything but what a test takes away.
domain::Person::Fields complete(std::string_view key, std::string first_name = "Jean") {
  // Fields are returned rather than a Person so that a test can blank or change some before add()
  // builds the person. Both dates are precise to the day, since a year or a month alone would
  // count as a gap. No parent is given, and that alone is not counted as a gap.
  return domain::Person::Fields{
      .first_name = std::move(first_name),
      .last_name = "Martin",
      .identifier = id(key),
      .gender = domain::Gender::MALE,
      .vital_status = domain::VitalStatus::DECEASED,
      .birth = domain::LifeEvent({.date = date("1850-03-02"), .place = "Lyon", .source = "Registre"}),
      .death = domain::LifeEvent({.date = date("1920-05-06"), .place = "Lyon", .source = "Registre"}),
      .professions = {"Forgeron"}};
}

// GoogleTest builds a new fixture for each test, so each starts with its own site. The order of
// the members matters: client_ is made from site_, which must therefore be declared first.
class CompletenessRoute : public ::testing::Test {
 protected:
  CompletenessRoute() {
    profile_ = std::string(client_.get("/api/profiles").json().at(0).at("identifier").as_string());
    // The repository comes from the profile manager held by the running application, so what a
    // test writes here is what the route reads.
    repository_ = site_.application().state().get<storage::ProfileManager>(api::PROFILES_STATE)->repository(profile_);
  }

  // Each person gets a residence event too, so the zero counts expected for details hold for
  // persons who have one. The person is stored before the event that refers to it.
  void add(domain::Person::Fields fields) {
    domain::Person person(std::move(fields));
    repository_->add_person(person);
    repository_->add_event(domain::anomalies::testing::event(domain::testing_family::name_of(person.identifier()),
                                                             domain::EventKind::RESIDENCE, nullptr));
  }
  // The query is appended as it stands and must bring its own question mark. The status is checked
  // with EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  boost::json::value report(const std::string& query = "") {
    auto answer = client_.get("/api/profiles/" + profile_ + "/completeness" + query);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  AppSite site_;
  test::HttpClient client_ = site_.client();
  std::string profile_;
  std::shared_ptr<storage::FamilyRepository> repository_;
};

// Categories without gaps are still listed with zeros, in a fixed order, so the same text serves
// both scopes.
const std::string EMPTY_CATEGORIES = R"([{"id":"identity","gaps":0,"persons":0},{"id":"dates","gaps":0,"persons":0},)"
                                     R"({"id":"parents","gaps":0,"persons":0},{"id":"precision","gaps":0,"persons":0},)"
                                     R"({"id":"places","gaps":0,"persons":0},{"id":"unions","gaps":0,"persons":0},)"
                                     R"({"id":"details","gaps":0,"persons":0},{"id":"sources","gaps":0,"persons":0}])";

// Without a root the ancestors scope examines nobody, even once jean is in the tree, and says so
// with root_missing. The other scope reports root_missing as false although no root has been set,
// since it does not need one.
TEST_F(CompletenessRoute, EmptyTreeInEitherScope) {
  EXPECT_EQ(boost::json::serialize(report()),
            R"({"scope":"all","root_missing":false,"examined":0,"complete":0,"gaps":0,"categories":)" +
                EMPTY_CATEGORIES + R"(,"persons":[]})");
  add(complete("jean"));
  EXPECT_EQ(boost::json::serialize(report("?scope=ancestors")),
            R"({"scope":"ancestors","root_missing":true,"examined":0,"complete":0,"gaps":0,"categories":)" +
                EMPTY_CATEGORIES + R"(,"persons":[]})");
  EXPECT_EQ(report("?scope=all").at("root_missing"), false);
  EXPECT_EQ(report("?scope=all").at("complete"), 1);
}

TEST_F(CompletenessRoute, PersonsWithCountsByCategory) {
  add(complete("jean"));
  // Anne has three gaps: a birth around 1850, a death known to the month, and no source for that
  // death. The first two both fall under precision.
  auto vague = complete("anne", "Anne");
  vague.birth = domain::LifeEvent({.date = date("~1850"), .place = "Lyon", .source = "Registre"});
  vague.death = domain::LifeEvent({.date = date("1920-05"), .place = "Lyon"});
  add(vague);
  // Paul has three gaps as well: "?" counts as an unknown last name, the death has no date, and
  // the birth lies between two years. His birth_year is the first of them, 1850, and the spaces
  // before his name are trimmed.
  auto between = complete("paul", "  Paul");
  between.last_name = "?";
  between.birth = domain::LifeEvent({.date = date("1850..1855"), .place = "Lyon", .source = "Registre"});
  between.death = domain::LifeEvent({.place = "Lyon", .source = "Registre"});
  add(between);
  auto json = report();
  EXPECT_EQ(json.at("examined"), 3);
  EXPECT_EQ(json.at("complete"), 1);
  // Anne's three gaps and Paul's three make six. Precision counts three gaps for two persons,
  // because Anne has two of them.
  EXPECT_EQ(json.at("gaps"), 6);
  EXPECT_EQ(boost::json::serialize(json.at("categories")),
            R"([{"id":"identity","gaps":1,"persons":1},{"id":"dates","gaps":1,"persons":1},)"
            R"({"id":"parents","gaps":0,"persons":0},{"id":"precision","gaps":3,"persons":2},)"
            R"({"id":"places","gaps":0,"persons":0},{"id":"unions","gaps":0,"persons":0},)"
            R"({"id":"details","gaps":0,"persons":0},{"id":"sources","gaps":1,"persons":1}])");
  // Jean has no gap and is left out of the list. The raw strings need the j delimiter because the
  // text "(05/1920)" is followed by a quote, which would end a plain raw string.
  EXPECT_EQ(
      boost::json::serialize(json.at("persons")),
      R"j([{"identifier":")j" + id("paul") +
          R"j(","display_name":"Paul ?","birth_year":1850,"death_year":null,)j"
          R"j("gaps":[{"category":"identity","code":"last_name","label":"Nom inconnu"},)j"
          R"j({"category":"dates","code":"death_date","label":"Date de décès inconnue"},)j"
          R"j({"category":"precision","code":"birth_approximate","label":"Naissance imprécise : entre deux dates"}]},)j"
          R"j({"identifier":")j" +
          id("anne") +
          R"j(","display_name":"Anne Martin","birth_year":1850,"death_year":1920,)j"
          R"j("gaps":[{"category":"precision","code":"birth_approximate","label":"Naissance imprécise : vers 1850"},)j"
          R"j({"category":"precision","code":"death_month_only","label":"Décès imprécise : jour inconnu (05/1920)"},)j"
          R"j({"category":"sources","code":"death_source","label":"Décès sans source"}]}])j");
}

// Biological and adoptive links are followed upwards, including one after the other from racine to
// adoptive to aieul. The foster parent, the guardian, the child, the partner and the brother are
// stored but must not be examined.
TEST_F(CompletenessRoute, AncestorsOfTheRootOnly) {
  auto root = complete("racine");
  add(root);
  // The key doubles as the first name, so that a gap in the answer shows whose it is.
  for (const char* key : {"pere", "adoptive", "aieul", "nourrice", "tuteur", "enfant", "conjointe", "frere"}) {
    add(complete(key, key));
  }
  auto link = [&](const char* parent, const char* child, domain::ParentLinkKind kind) {
    repository_->add_parent_link(domain::ParentLink(id(parent), id(child), kind));
  };
  link("pere", "racine", domain::ParentLinkKind::BIOLOGICAL);
  link("adoptive", "racine", domain::ParentLinkKind::ADOPTIVE);
  link("aieul", "adoptive", domain::ParentLinkKind::BIOLOGICAL);
  link("nourrice", "racine", domain::ParentLinkKind::FOSTER);
  link("tuteur", "racine", domain::ParentLinkKind::GUARDIAN);
  link("racine", "enfant", domain::ParentLinkKind::BIOLOGICAL);
  link("pere", "frere", domain::ParentLinkKind::BIOLOGICAL);
  // The first union is dated and leaves no gap; the second has no date and names the root as
  // second partner. Only the second is reported, which shows that the root's place in the union
  // does not matter.
  repository_->add_union(domain::anomalies::testing::union_of("racine", "conjointe", "1875-06-01", "Lyon"));
  repository_->add_union(domain::anomalies::testing::union_of("conjointe", "racine", nullptr, "Lyon"));
  repository_->set_root(id("racine"));

  auto json = report("?scope=ancestors");
  EXPECT_EQ(json.at("root_missing"), false);
  EXPECT_EQ(json.at("examined"), 4);  // the root, its father, its adoptive mother and her father
  // The adoptive mother misses a second parent; the root's partner, outside
  // the examined persons, is named from the whole tree.
  std::vector<std::string> gaps;
  for (const auto& entry : json.at("persons").as_array()) {
    for (const auto& gap : entry.at("gaps").as_array()) {
      gaps.push_back(std::string(entry.at("display_name").as_string()) + ": " +
                     std::string(gap.at("label").as_string()));
    }
  }
  // pere and aieul have no parent at all and bring no gap, whereas adoptive has aieul alone and so
  // misses one.
  EXPECT_EQ(gaps, (std::vector<std::string>{"adoptive Martin: Mère inconnue",
                                            "Jean Martin: Union avec conjointe Martin : date inconnue"}));
  EXPECT_EQ(report().at("examined"), 9);
}

TEST_F(CompletenessRoute, ListIsCappedAndCountsAreNot) {
  storage::ImportedRecords records;
  // The bound is inclusive, which makes 5001 persons, from P0 to P5000. They have nothing but
  // names, so none is complete and all of them belong in the list before it is cut.
  for (int index = 0; index <= 5000; ++index) {
    records.persons.emplace_back(
        domain::Person::Fields{.first_name = "P" + std::to_string(index), .last_name = "Roux"});
  }
  // The records go in with a single import instead of 5001 separate calls.
  repository_->import_records(records);
  auto json = report();
  EXPECT_EQ(json.at("examined"), 5001);
  EXPECT_EQ(json.at("complete"), 0);
  EXPECT_EQ(json.at("persons").as_array().size(), api::MAXIMUM_PERSONS);
  EXPECT_EQ(json.at("categories").at(0).at("persons"), 5001);
}

// The words are matched exactly, case included, and an empty value is refused rather than taken as
// absent. Leaving scope out altogether gives "all".
TEST_F(CompletenessRoute, ScopeIsOneOfTwoWords) {
  for (const char* scope : {"ALL", "Ancestors", "", "tous"}) {
    auto answer = client_.get("/api/profiles/" + profile_ + "/completeness?scope=" + scope);
    ASSERT_EQ(answer.status, 422) << scope;
    EXPECT_EQ(answer.json().at("detail").at(0).at("type"), "literal_error") << answer.body;
  }
  // Thirty-two f's form a valid identifier that no profile has, hence 404, while XYZ is refused
  // for its form with 422.
  EXPECT_EQ(client_.get("/api/profiles/" + std::string(32, 'f') + "/completeness").status, 404);
  EXPECT_EQ(client_.get("/api/profiles/XYZ/completeness").status, 422);
}

}  // namespace
}  // namespace arborel
