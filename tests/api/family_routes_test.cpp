/*
 * Drives the parent-link and union routes through a `FamilySite`, checking status, body and what
 * stays stored. Parent links answer with the child's page, even on removal, while a union is
 * answered alone when created or replaced and by an empty 204 when deleted. Refusals are 422 for a
 * broken rule or a malformed body and 404 for something that cannot be found, and several tests
 * read the page again afterwards to see that nothing changed. Provenances are set straight in the
 * repository, since no request here sends one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::detail_body;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

const std::string TWO_PARENTS = detail_body("Une personne a au plus deux parents biologiques.");
const std::string LINK_EXISTS = detail_body("Un lien existe déjà entre ces deux personnes.");
const std::string CYCLE = detail_body("Ce lien créerait un cycle : une personne serait son propre ancêtre.");

// Nothing is escaped, so arguments must be plain text. Placeholders such as `{father}` pass
// through untouched and are filled in later.
std::string parent_body(const std::string& parent, const std::string& kind) {
  return R"({"parent_identifier":")" + parent + R"(","kind":")" + kind + R"("})";
}

// Each parent of a page as "first name:kind".
std::vector<std::string> parents_of(const boost::json::value& page) {
  // Keeps the page's order, which the tests rely on when they compare whole lists or take the last
  // entry. `as_string` throws on null, so a parent without a kind fails the test.
  std::vector<std::string> result;
  for (const auto& entry : page.at("parents").as_array()) {
    result.push_back(std::string(entry.at("person").at("first_name").as_string()) + ":" +
                     std::string(entry.at("kind").as_string()));
  }
  return result;
}

// A child with a father and a mother, a third adult and a grandfather above
// the father.
class ParentLinks : public ::testing::Test {
 protected:
  // Runs before each test, so each one starts from a new family. The persons must exist before the
  // link that joins two of them, and the first argument of `link` is the parent. The child starts
  // with no parent, which the refusal tests count on.
  void SetUp() override {
    child = site.person("Enfant");
    father = site.person("Père", "Martin", R"("gender":"male")");
    mother = site.person("Mère", "Martin", R"("gender":"female")");
    other = site.person("Autre");
    grandfather = site.person("Aïeul");
    site.link(grandfather, father);
  }
  // The child goes in the path and the parent in the body, although the parent comes first in the
  // arguments.
  test::HttpAnswer add(const std::string& parent, const std::string& of, const std::string& kind = "biological") {
    return site.send("POST", "/persons/" + of + "/parents", parent_body(parent, kind));
  }
  FamilySite site;
  std::string child, father, mother, other, grandfather;
};

TEST_F(ParentLinks, TwoBiologicalParentsThenCareLinksOnly) {
  auto first = add(father, child);
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(at_path(first.json(), {"person", "identifier"}), "\"" + child + "\"");
  EXPECT_EQ(parents_of(first.json()), std::vector<std::string>{"Père:biological"});
  ASSERT_EQ(add(mother, child).status, 201);
  // Both places are taken, so a third biological parent is refused. The same adult then gets in as
  // `foster`, because a foster link does not count towards the limit.
  auto third = add(other, child);
  EXPECT_EQ(third.status, 422);
  EXPECT_EQ(third.body, TWO_PARENTS);
  auto foster = add(other, child, "foster");
  ASSERT_EQ(foster.status, 201);
  EXPECT_EQ(parents_of(foster.json()),
            (std::vector<std::string>{"Père:biological", "Mère:biological", "Autre:foster"}));
  // The kind does not matter here: the father, already a biological parent, cannot be added as a
  // foster parent too.
  EXPECT_EQ(add(father, child, "foster").body, LINK_EXISTS);
  // The limit holds on change as well as on creation; otherwise a foster link could become a third
  // biological one in two steps.
  auto to_biological = site.send("PUT", "/persons/" + child + "/parents/" + other, R"({"kind":"biological"})");
  EXPECT_EQ(to_biological.status, 422);
  EXPECT_EQ(to_biological.body, TWO_PARENTS);
  EXPECT_EQ(parents_of(site.page(child)).back(), "Autre:foster") << "the link keeps its kind";
}

TEST_F(ParentLinks, CyclesAreRefusedForEveryFiliationKind) {
  for (const std::string kind : {"biological", "adoptive"}) {
    auto answer = add(father, grandfather, kind);
    EXPECT_EQ(answer.status, 422) << kind;
    EXPECT_EQ(answer.body, CYCLE) << kind;
  }
  // The 201 also shows that the two refusals stored nothing, since a second link between the same
  // pair would be refused.
  EXPECT_EQ(add(father, grandfather, "guardian").status, 201) << "care links make no ancestry";
}

TEST_F(ParentLinks, ChangeAndRemovalAnswerTheChildsPage) {
  ASSERT_EQ(add(father, child).status, 201);
  // The link's key is the parent, a colon, then the child. `AI` is set here so that a change of
  // kind that reset the provenance would show.
  site.repository()->set_provenance("parent_link", father + ":" + child, domain::Provenance::AI);
  auto same = site.send("PUT", "/persons/" + child + "/parents/" + father, R"({"kind":"biological"})");
  EXPECT_EQ(same.status, 200);
  auto changed = site.send("PUT", "/persons/" + child + "/parents/" + father, R"({"kind":"adoptive"})");
  ASSERT_EQ(changed.status, 200);
  EXPECT_EQ(at_path(changed.json(), {"parents", "0", "kind"}), R"("adoptive")");
  EXPECT_EQ(at_path(changed.json(), {"parents", "0", "provenance"}), R"("ai")") << "the stored provenance stays";
  auto removed = site.send("DELETE", "/persons/" + child + "/parents/" + father);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(at_path(removed.json(), {"parents"}), "[]");
  EXPECT_EQ(site.send("DELETE", "/persons/" + child + "/parents/" + father).body, NOT_FOUND_BODY);
}

// One refused request. `exact_body` and `list_location` default to empty, which means no check, so
// a row can give the whole body expected or only the location of the first fault. `name` ends up
// in the test's name, so it must be unique and made of letters and digits.
struct LinkRefusal {
  const char* name;
  std::string method;
  std::string path;  // "{child}", "{father}", "{unknown}" replaced
  std::string body;
  int status;
  std::string exact_body{};
  std::string list_location{};
};

class ParentLinkRefusals : public ParentLinks, public ::testing::WithParamInterface<LinkRefusal> {};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again without end. `from` must not be empty, or the loop would never stop.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_P(ParentLinkRefusals, AnswerAndChangeNothing) {
  const auto& c = GetParam();
  // The rows are built before `SetUp` has created anyone, so they name people by placeholder and
  // the real identifiers go in here. Thirty-two `f` make a well-formed identifier that belongs to
  // nobody, which leads to 404 and not to a format error.
  auto fill = [&](std::string text) {
    return replace_all(replace_all(replace_all(text, "{child}", child), "{father}", father), "{unknown}",
                       std::string(32, 'f'));
  };
  auto answer = site.send(c.method, fill(c.path), fill(c.body));
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.exact_body.empty()) {
    EXPECT_EQ(answer.body, fill(c.exact_body));
  }
  if (!c.list_location.empty()) {
    EXPECT_EQ(boost::json::serialize(answer.json().at("detail").at(0).at("loc")), c.list_location);
  }
  EXPECT_EQ(at_path(site.page(child), {"parents"}), "[]");
}

// A malformed child identifier gives 422 on POST and PUT but 404 on DELETE. Faults found while
// reading the body are checked by their `loc`, whereas rules on the persons themselves answer with
// a single message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentLinkRefusals,
    ::testing::Values(
        LinkRefusal{"MalformedChildOnAttach", "POST", "/persons/abc/parents", parent_body("{father}", "biological"),
                    422, detail_body("Identifiant invalide : 'abc'")},
        LinkRefusal{"SelfParent", "POST", "/persons/{child}/parents", parent_body("{child}", "biological"), 422,
                    detail_body("Une personne ne peut pas être son propre parent.")},
        LinkRefusal{"UnknownParent", "POST", "/persons/{child}/parents", parent_body("{unknown}", "biological"), 404,
                    NOT_FOUND_BODY},
        LinkRefusal{"MalformedParentInTheBody", "POST", "/persons/{child}/parents", parent_body("ABC", "biological"),
                    422, "", R"(["body","parent_identifier"])"},
        LinkRefusal{"KindOutsideTheList", "POST", "/persons/{child}/parents", parent_body("{father}", "step"), 422, "",
                    R"(["body","kind"])"},
        LinkRefusal{"MalformedChildOnChange", "PUT", "/persons/abc/parents/{father}", R"({"kind":"foster"})", 422,
                    detail_body("Identifiant invalide : 'abc'")},
        LinkRefusal{"ChangeWithoutKind", "PUT", "/persons/{child}/parents/{father}", "{}", 422, "",
                    R"(["body","kind"])"},
        LinkRefusal{"ChangeOfNoLink", "PUT", "/persons/{child}/parents/{father}", R"({"kind":"foster"})", 404,
                    NOT_FOUND_BODY},
        LinkRefusal{"MalformedChildOnRemoval", "DELETE", "/persons/abc/parents/{father}", "", 404, NOT_FOUND_BODY}),
    [](const auto& info) { return info.param.name; });

// --- Unions ------------------------------------------------------------------------

std::string union_body(const std::string& first, const std::string& second, const std::string& more = "") {
  // `more` is a list of members without braces or a leading comma; when empty, it adds nothing
  // after the two partners.
  return R"({"first_partner_identifier":")" + first + R"(","second_partner_identifier":")" + second + "\"" +
         (more.empty() ? "" : "," + more) + "}";
}

TEST(Unions, CreateReplaceDelete) {
  FamilySite site;
  auto jean = site.person("Jean");
  auto claire = site.person("Claire");
  auto created = site.send("POST", "/unions", union_body(jean, claire, R"("end":{"date":{"year":1990}})"));
  ASSERT_EQ(created.status, 201) << created.body;
  auto json = created.json();
  std::string identifier(json.at("identifier").as_string());
  EXPECT_EQ(at_path(json, {"kind"}), R"("unknown")");
  EXPECT_EQ(at_path(json, {"provenance"}), R"("user")");
  // The same two people may have several unions, told apart by identifier, so this is not refused
  // as a duplicate.
  auto second = site.send("POST", "/unions", union_body(jean, claire));
  EXPECT_EQ(second.status, 201);
  EXPECT_NE(second.json().at("identifier"), json.at("identifier"));

  site.repository()->set_provenance("union", identifier, domain::Provenance::AI);
  auto replaced = site.send("PUT", "/unions/" + identifier,
                            union_body(claire, jean, R"("kind":"marriage","end_reason":"divorce")"));
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(at_path(replaced.json(), {"provenance"}), R"("user")");
  EXPECT_EQ(at_path(replaced.json(), {"first_partner_identifier"}), "\"" + claire + "\"");
  EXPECT_EQ(site.repository()->get_union(identifier).provenance(), domain::Provenance::AI);

  auto deleted = site.send("DELETE", "/unions/" + identifier);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(site.send("DELETE", "/unions/" + identifier).body, NOT_FOUND_BODY);
}

TEST(Unions, Refusals) {
  FamilySite site;
  auto jean = site.person("Jean");
  auto claire = site.person("Claire");
  auto stored = site.union_of(jean, claire);
  std::string unknown(32, 'f');
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    std::string exact_body;
  };
  // The replacement of an unknown union also names the same partner twice; its 404 shows that the
  // union is looked up before that rule is applied. An empty `exact_body` leaves only the status
  // checked.
  for (const auto& c : std::vector<Case>{
           {"SamePartner", "POST", "/unions", union_body(jean, jean), 422,
            detail_body("Une union relie deux personnes distinctes.")},
           {"EndBeforeStart", "POST", "/unions",
            union_body(jean, claire, R"("start":{"date":{"year":1990}},"end":{"date":{"year":1980}})"), 422,
            detail_body("La fin de l'union ne peut pas précéder son début.")},
           {"UnknownPartner", "POST", "/unions", union_body(jean, unknown), 404, NOT_FOUND_BODY},
           {"MalformedPartner", "POST", "/unions", union_body(jean, "x"), 422, ""},
           {"ReplacementOfNoUnionBeforeTheRules", "PUT", "/unions/" + unknown, union_body(jean, jean), 404,
            NOT_FOUND_BODY},
           {"ReplacementWithUnknownPartner", "PUT", "/unions/" + stored, union_body(unknown, claire), 404,
            NOT_FOUND_BODY},
           {"MalformedUnionOnDelete", "DELETE", "/unions/abc", "", 404, NOT_FOUND_BODY},
       }) {
    auto answer = site.send(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.name << " " << answer.body;
    if (!c.exact_body.empty()) {
      EXPECT_EQ(answer.body, c.exact_body) << c.name;
    }
  }
  // The one union left is the one stored at the start: the refused creations added none.
  EXPECT_EQ(site.page(jean).at("unions").as_array().size(), 1u);
}

TEST(Unions, ChangingPartnersClearsTheFormerPartnersAgeKeepingTheBirth) {
  FamilySite site;
  auto jean = site.person("Jean");
  auto claire = site.person("Claire");
  auto sophie = site.person("Sophie");
  auto union_ = site.union_of(jean, claire, R"("start":{"date":{"year":1950}})");
  // An age of 20 at a union of 1950 gives a birth in 1950 - 20 = 1930. The reference is the word
  // `union`, a colon and the identifier.
  ASSERT_EQ(site.send("PUT", "/persons/" + claire,
                      R"({"first_name":"Claire","last_name":"Martin","birth_from_age":{"age":20,"reference":"union:)" +
                          union_ + "\"}}")
                .status,
            200);
  ASSERT_EQ(at_path(site.page(claire), {"person", "birth", "date", "year"}), "1930");
  // Claire leaves the union, so the age stated against it is cleared, but the year worked out from
  // it stays. Counting again from 1960 would give 1940, so 1930 shows that the birth was kept.
  auto replaced = site.send("PUT", "/unions/" + union_, union_body(jean, sophie, R"("start":{"date":{"year":1960}})"));
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  auto page = site.page(claire);
  EXPECT_EQ(at_path(page, {"person", "birth_from_age"}), "null");
  EXPECT_EQ(at_path(page, {"person", "birth", "date", "year"}), "1930");
  // Her next edit is not refused for an age stated at a union not hers.
  EXPECT_EQ(site.send("PUT", "/persons/" + claire, R"({"first_name":"Claire","last_name":"Martin"})").status, 200);
}

}  // namespace
}  // namespace arborel
