/*
 * Checks the page of one person as a running site answers it: relatives with their French labels,
 * orphanhood, kept GEDCOM lines and anomalies. A test builds a family through FamilySite,
 * sometimes changes rows straight in the database, then reads the page and compares short texts
 * made from its lists. Those comparisons include the order of the entries. The tests of FamilyPage
 * use the same family, built anew for each of them, so what one test changes does not reach
 * another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::FamilySite;

// Needed beside at_path, which gives a value as JSON text: a string found there still has its
// quotes.
std::string json_text(const std::string& text) { return boost::json::serialize(boost::json::value(text)); }

// Each relative of a list as "identifier label kind provenance".
std::vector<std::string> relatives(const boost::json::value& page, const char* list) {
  // Kind and provenance are serialized rather than read as strings because they are null for
  // siblings; as_string would throw on those.
  std::vector<std::string> result;
  for (const auto& entry : page.at(list).as_array()) {
    result.push_back(std::string(entry.at("person").at("first_name").as_string()) + " " +
                     std::string(entry.at("label").as_string()) + " " + boost::json::serialize(entry.at("kind")) + " " +
                     boost::json::serialize(entry.at("provenance")));
  }
  return result;
}

// Jean (born 1950) has a father Paul, a mother Marie (died 1955), a guardian
// Tom; a full sister Anne (1948) and a half-sister Lucie (1952, of Marie and
// Hugo); a foster daughter Kim; a wife who divorced him and one who
// survived him.
class FamilyPage : public ::testing::Test {
 protected:
  // Jean and Anne share both parents while Lucie shares Marie alone, which separates a full sister
  // from a half-sister. Jean is the first partner in one union and the second in the other, so the
  // page must find his partner on either side. Paul is linked before Marie, and Tom last, as in
  // the expected list of parents.
  void SetUp() override {
    paul = site.person("Paul", "Martin", R"("gender":"male")");
    marie = site.person("Marie", "Durand", R"("gender":"female","death":{"date":{"year":1955,"month":6}})");
    hugo = site.person("Hugo", "Blanc", R"("gender":"male")");
    jean = site.person("Jean", "Martin", R"("gender":"male","birth":{"date":{"year":1950,"month":3,"day":1}})");
    anne = site.person("Anne", "Martin", R"("gender":"female","birth":{"date":{"year":1948}})");
    lucie = site.person("Lucie", "Blanc", R"("gender":"female","birth":{"date":{"year":1952}})");
    tom = site.person("Tom", "Noir", R"("gender":"male")");
    kim = site.person("Kim", "Noir", R"("gender":"female")");
    claire = site.person("Claire", "Roux", R"("gender":"female")");
    sophie = site.person("Sophie", "Vert", R"("gender":"female")");
    for (const auto& child : {jean, anne}) {
      site.link(paul, child);
      site.link(marie, child);
    }
    site.link(marie, lucie);
    site.link(hugo, lucie);
    site.link(tom, jean, "guardian");
    site.link(jean, kim, "foster");
    divorce = site.union_of(jean, claire, R"("kind":"marriage","end_reason":"divorce")");
    site.union_of(sophie, jean, R"("kind":"marriage","end_reason":"death")");
  }

  FamilySite site;
  std::string paul, marie, hugo, jean, anne, lucie, tom, kim, claire, sophie, divorce;
};

TEST_F(FamilyPage, LabelsEveryRelativeFromThePersonsSide) {
  // A parent link has no identifier of its own here; it is addressed as parent, colon, child. The
  // change touches Jean's link alone, so Marie's and Tom's must still say "user".
  site.repository()->set_provenance("parent_link", paul + ":" + jean, domain::Provenance::AI);
  auto page = site.page(jean);
  EXPECT_EQ(relatives(page, "parents"),
            (std::vector<std::string>{R"(Paul père "biological" "ai")", R"(Marie mère "biological" "user")",
                                      R"(Tom tuteur "guardian" "user")"}));
  EXPECT_EQ(relatives(page, "children"), (std::vector<std::string>{R"(Kim enfant accueillie "foster" "user")"}));
  EXPECT_EQ(relatives(page, "siblings"),
            (std::vector<std::string>{"Anne sœur null null", "Lucie demi-sœur null null"}));
  std::vector<std::string> unions;
  for (const auto& entry : page.at("unions").as_array()) {
    unions.push_back(std::string(entry.at("partner").at("first_name").as_string()) + " " +
                     std::string(entry.at("label").as_string()));
  }
  // The reason for the end decides the label: divorce makes Claire an "ex-épouse", while a union
  // ended by death leaves Sophie an "épouse".
  EXPECT_EQ(unions, (std::vector<std::string>{"Claire ex-épouse", "Sophie épouse"}));
  EXPECT_EQ(at_path(page, {"unions", "0", "union", "identifier"}), json_text(divorce));
}

// Marie died in June 1955, when Jean, born in March 1950, was five; he was born before her death,
// so posthumous is false. Paul and Tom have no death recorded and give no entry.
TEST_F(FamilyPage, OrphanhoodNamesTheLostParentButNeverACaregiver) {
  auto page = site.page(jean);
  ASSERT_EQ(page.at("orphanhood").as_array().size(), 1u) << page;
  EXPECT_EQ(at_path(page, {"orphanhood", "0", "parent", "identifier"}), json_text(marie));
  EXPECT_EQ(at_path(page, {"orphanhood", "0", "parent_label"}), R"("mère")");
  EXPECT_EQ(at_path(page, {"orphanhood", "0", "posthumous"}), "false");
  EXPECT_EQ(at_path(site.page(kim), {"orphanhood"}), "[]") << "no birth date";
}

TEST_F(FamilyPage, RelativeDeletedByAnotherConnectionIsLeftOut) {
  // The assistant's connection deletes Paul without the cascade of the
  // application's connection: his links stay, his row is gone.
  site.database().execute("DELETE FROM persons WHERE identifier = ?", {storage::SqlValue(paul)});
  auto answer = site.get("/persons/" + jean);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto page = answer.json();
  EXPECT_EQ(relatives(page, "parents"),
            (std::vector<std::string>{R"(Marie mère "biological" "user")", R"(Tom tuteur "guardian" "user")"}));
  // Both sisters are also Marie's children, so they stay in the list without Paul.
  EXPECT_EQ(page.at("siblings").as_array().size(), 2u);
}

TEST(PersonPage, LonePersonHasEmptyLists) {
  FamilySite site;
  auto page = site.page(site.person("Seul"));
  for (const char* list :
       {"orphanhood", "parents", "children", "siblings", "unions", "events", "documents", "kept_gedcom", "anomalies"}) {
    EXPECT_EQ(at_path(page, {list}), "[]") << list;
  }
  std::vector<std::string> keys;
  for (const auto& member : page.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"person", "orphanhood", "parents", "children", "siblings", "unions",
                                            "events", "documents", "kept_gedcom", "anomalies"}));
}

// Dated children come first: "about 1900" without a month precedes March 1900. The others follow
// by code point, where capitals precede small letters and accented letters come after both: A is
// 65, Z 90, a 97 and É 201.
TEST(PersonPage, ChildrenComeByBirthThenByDisplayNameInCodePointOrder) {
  FamilySite site;
  auto parent = site.person("Parent", "X", R"("gender":"unknown")");
  std::vector<std::pair<std::string, std::string>> children{
      {"Zoé", ""},    {"Mars", R"("birth":{"date":{"year":1900,"month":3}})"},
      {"Émile", ""},  {"Année", R"("birth":{"date":{"year":1900,"qualifier":"about"}})"},
      {"Albert", ""}, {"albert", ""}};
  for (const auto& [name, birth] : children) site.link(parent, site.person(name, "X", birth));
  std::vector<std::string> order;
  auto page = site.page(parent);
  for (const auto& entry : page.at("children").as_array()) {
    order.emplace_back(entry.at("person").at("first_name").as_string());
    EXPECT_EQ(entry.at("label").as_string(), "enfant");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Année", "Mars", "Albert", "Zoé", "albert", "Émile"}));
}

// Persons and unions keep a JSON object with one text per place, events a plain text. Keys that
// start with an underscore and empty values are left out, so "_birth", "_xref" and "DEAT" give no
// block. An event without a title is labelled by its kind, as "census" shows.
TEST(PersonPage, KeptLinesOfThePersonItsEventsAndItsUnionsInThatOrder) {
  FamilySite site;
  auto person = site.person("Jean");
  auto partner = site.person("Claire");
  auto union_ = site.union_of(person, partner);
  auto event = site.send("POST", "/persons/" + person + "/events", R"({"kind":"military","title":"Mobilisation"})");
  auto census = site.send("POST", "/persons/" + person + "/events", R"({"kind":"census"})");
  auto database = site.database();
  // The table name is joined into the SQL because a parameter can stand only for a value; the
  // other two are bound.
  auto set = [&](const std::string& table, const std::string& value, const std::string& identifier) {
    database.execute("UPDATE " + table + " SET gedcom_extra = ? WHERE identifier = ?",
                     {storage::SqlValue(value), storage::SqlValue(identifier)});
  };
  set("persons", R"({"":"0 _UID 1","_birth":"x","BIRT":"0 NOTE n","DEAT":""})", person);
  set("events", "0 NOTE m", std::string(event.json().at("identifier").as_string()));
  set("events", "0 NOTE c", std::string(census.json().at("identifier").as_string()));
  set("unions", R"({"_xref":"@F1@","start":"0 NOTE s","":"0 _UID 2"})", union_);
  std::vector<std::string> labels;
  auto page = site.page(person);
  for (const auto& block : page.at("kept_gedcom").as_array()) {
    labels.push_back(std::string(block.at("label").as_string()) + "|" + std::string(block.at("text").as_string()));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Fiche|0 _UID 1", "Naissance|0 NOTE n",
                                              "Événement : Mobilisation|0 NOTE m", "Événement : census|0 NOTE c",
                                              "Union : début de l'union|0 NOTE s", "Union : famille|0 _UID 2"}));
}

}  // namespace
}  // namespace arborel

namespace arborel {
namespace {

using testing::FamilySite;

// Each anomaly of a page as "code severity other", other the referenced
// person's name or "-".
std::vector<std::string> anomalies_of(const boost::json::value& page) {
  std::vector<std::string> result;
  for (const auto& anomaly : page.at("anomalies").as_array()) {
    const auto& other = anomaly.at("other");
    result.push_back(std::string(anomaly.at("code").as_string()) + " " +
                     std::string(anomaly.at("severity").as_string()) + " " +
                     (other.is_null() ? std::string("-") : std::string(other.at("display_name").as_string())));
  }
  return result;
}

// Paul was born five years before his child, and the warning appears on both pages. The twin
// shares a last name and a birth year with Jean but has no link and no known first name, and gets
// no anomaly.
TEST(PersonPageAnomalies, OnlyThoseNamingThePersonAndNotIgnored) {
  FamilySite site;
  auto parent = site.person("Paul", "Martin", R"("gender":"male","birth":{"date":{"year":1900}})");
  auto child = site.person("Jean", "Martin", R"("gender":"male","birth":{"date":{"year":1905}})");
  auto twin = site.person("?", "Martin", R"("gender":"male","birth":{"date":{"year":1905}})");
  site.link(parent, child);
  auto child_page = site.page(child);
  // Stops the test on an empty list, since front() and the key read below need a first entry.
  ASSERT_FALSE(child_page.at("anomalies").as_array().empty()) << child_page;
  EXPECT_EQ(anomalies_of(child_page).front(), "parent_too_young warning -");
  EXPECT_EQ(anomalies_of(site.page(parent)).front(), "parent_too_young warning -");
  EXPECT_EQ(anomalies_of(site.page(twin)), std::vector<std::string>{}) << "names neither";

  std::string key(child_page.at("anomalies").at(0).at("key").as_string());
  ASSERT_EQ(site.send("POST", "/anomalies/ignore", R"({"key":")" + key + "\"}").status, 200);
  // Looks for this one code instead of an empty list, as other anomalies may remain.
  for (const auto& shown : anomalies_of(site.page(child))) EXPECT_NE(shown, "parent_too_young warning -");
}

// Two persons with the same names, birth date and place give one anomaly, seen from two pages. On
// each page "other" must be the person the page is not about.
TEST(PersonPageAnomalies, ProbableDuplicateReferencesTheOtherPersonFromEachSide) {
  FamilySite site;
  std::string same = R"("gender":"female","birth":{"date":{"year":1850,"month":4,"day":2},"place":"Lyon"})";
  auto first = site.person("Jeanne", "Roux", same);
  auto second = site.person("Jeanne", "Roux", same);
  auto first_page = site.page(first);
  auto second_page = site.page(second);
  EXPECT_EQ(anomalies_of(first_page), std::vector<std::string>{"probable_duplicate duplicate Jeanne Roux"});
  EXPECT_EQ(first_page.at("anomalies").at(0).at("other").at("identifier").as_string(), second);
  EXPECT_EQ(second_page.at("anomalies").at(0).at("other").at("identifier").as_string(), first);
}

}  // namespace
}  // namespace arborel
