/*
 * Checks the whole-graph and tree routes: nodes, estimated birth years, edges, refusals and the
 * bound on large trees. GraphProfile fills a fresh profile through the server's own repository,
 * and the answers are read over HTTP, then reduced to short texts by describe_nodes() and
 * describe_edges() so that a whole answer fits in one comparison. Some tests also write through a
 * second connection to the database file, since an answer kept by the server has to follow those
 * writes too. The numbers expected in the estimates depend on everyone in the profile, including
 * persons the answer does not show.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/graph_routes.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/web/json_text.hpp"
#include "domain/family_fixture.hpp"
#include "support/app_site.hpp"

namespace arborel {
namespace {

using domain::testing_family::id;
using domain::testing_family::name_of;
using testing::AppSite;

const std::string NOT_FOUND = R"({"detail":"Élément introuvable."})";

// The first profile of a fresh site, filled through its repository. Persons
// are named by short words whose identifiers sort as the words do.
class GraphProfile {
 public:
  // The identifier is read through the API, then used to take the repository from the running
  // application's own state, so that later writes pass through the server and not beside it.
  GraphProfile() : client_(site_.client()) {
    auto listed = client_.get("/api/profiles").json();
    identifier_ = std::string(listed.at(0).at("identifier").as_string());
    profiles_ = site_.application().state().get<storage::ProfileManager>(std::string(api::PROFILES_STATE));
    repository_ = profiles_->repository(identifier_);
  }

  GraphProfile& person(const std::string& name, std::string last_name = "Martin",
                       std::optional<int> birth = std::nullopt, std::optional<int> death = std::nullopt,
                       std::optional<std::string> photo = std::nullopt,
                       domain::Gender gender = domain::Gender::UNKNOWN) {
    domain::Person::Fields fields;
    fields.first_name = name;
    fields.last_name = std::move(last_name);
    // The identifier is derived from the name, so link() and union_of() can refer to a person by
    // name and name_of() can turn an answer back into names.
    fields.identifier = id(name);
    if (birth) fields.birth = domain::LifeEvent({.date = domain::PartialDate(*birth)});
    if (death) fields.death = domain::LifeEvent({.date = domain::PartialDate(*death)});
    fields.photo_file_name = std::move(photo);
    fields.gender = gender;
    domain::Person person(std::move(fields));
    repository_->add_person(person);
    return *this;
  }
  GraphProfile& link(const std::string& parent, const std::string& child,
                     domain::ParentLinkKind kind = domain::ParentLinkKind::BIOLOGICAL) {
    repository_->add_parent_link(domain::ParentLink(id(parent), id(child), kind));
    return *this;
  }
  // `union_name` gives the union its own identifier, which tells apart two unions of the same
  // couple in the described edges.
  GraphProfile& union_of(const std::string& first, const std::string& second, const std::string& union_name) {
    repository_->add_union(domain::Union({.first_partner_identifier = id(first),
                                          .second_partner_identifier = id(second),
                                          .identifier = id(union_name)}));
    return *this;
  }

  test::HttpAnswer get(const std::string& path) { return client_.get("/api/profiles/" + identifier_ + path); }
  // A status other than 200 is reported without stopping the test, and the body is parsed all the
  // same.
  boost::json::value json(const std::string& path) {
    auto answer = get(path);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  const std::string& identifier() const { return identifier_; }
  test::HttpClient& client() { return client_; }
  storage::FamilyRepository& repository() { return *repository_; }
  std::filesystem::path database() const {
    return site_.data_directory() / "profiles" / identifier_ / "arborel.sqlite3";
  }

 private:
  // client_ is made from site_, so site_ must stay declared first. Being first, it is also
  // destroyed last, after the shared pointers into its storage are released.
  AppSite site_;
  test::HttpClient client_;
  std::string identifier_;
  std::shared_ptr<storage::ProfileManager> profiles_;
  std::shared_ptr<storage::FamilyRepository> repository_;
};

// "name:generation:year~" per node ("~" for an estimate, "-" without year).
std::vector<std::string> describe_nodes(const boost::json::value& answer) {
  std::vector<std::string> nodes;
  for (const auto& node : answer.at("persons").as_array()) {
    std::string text = name_of(std::string(node.at("person").at("identifier").as_string()));
    // Whole-graph nodes carry a generation and tree nodes a label, so each is looked up only where
    // it is present. "b:1:1928~" is a graph node in row 1, and "z::1956~" a tree node whose label
    // is empty.
    if (node.as_object().contains("generation")) text += ":" + std::to_string(node.at("generation").as_int64());
    if (node.as_object().contains("label")) text += ":" + std::string(node.at("label").as_string());
    const auto& year = node.at("birth_year");
    text += ":" + (year.is_null() ? std::string("-") : std::to_string(year.as_int64()));
    if (node.at("birth_year_estimated").as_bool()) text += "~";
    nodes.push_back(text);
  }
  return nodes;
}

// "parent>child kind" per link, "first=second" per union.
std::vector<std::string> describe_edges(const boost::json::value& answer) {
  std::vector<std::string> edges;
  for (const auto& link : answer.at("parent_links").as_array()) {
    edges.push_back(name_of(std::string(link.at("parent_identifier").as_string())) + ">" +
                    name_of(std::string(link.at("child_identifier").as_string())) + " " +
                    std::string(link.at("kind").as_string()));
  }
  for (const auto& union_ : answer.at("unions").as_array()) {
    // The union's own name is added after the couple, as in "w=b u", so two unions of one couple
    // stay distinct.
    edges.push_back(name_of(std::string(union_.at("first_partner_identifier").as_string())) + "=" +
                    name_of(std::string(union_.at("second_partner_identifier").as_string())) + " " +
                    name_of(std::string(union_.at("identifier").as_string())));
  }
  return edges;
}

TEST(GraphRoute, EmptyProfileAnswersEmptyLists) {
  GraphProfile profile;
  auto answer = profile.get("/graph");
  ASSERT_EQ(answer.status, 200);
  // The exact body is compared: the three lists are present even when empty.
  EXPECT_EQ(answer.body, R"({"persons":[],"parent_links":[],"unions":[]})");
}

// A grandmother g with two children b (biological) and a (adopted), b's
// foster child f, b's wife w, and c, child of b and w. Nodes come in display
// order (last name, then first name), edges by child then partner identifier.
TEST(GraphRoute, WholeGraphWithRowsYearsAndEdges) {
  GraphProfile profile;
  profile.person("g", "Aubert", 1900)
      .person("b", "Aubert")
      .person("a", "Aubert")
      .person("w", "Bernard", std::nullopt, 2000)
      .person("c", "Aubert")
      .person("f", "Zola")
      .link("g", "b")
      .link("g", "a", domain::ParentLinkKind::ADOPTIVE)
      .link("b", "f", domain::ParentLinkKind::FOSTER)
      .link("b", "c")
      .link("w", "c")
      .union_of("w", "b", "u");
  // Years step by 28 per generation and start 60 before a death: b and a get 1900 + 28 = 1928, and
  // w, who died in 2000, gets 1940. c lies between its parents, halfway from 1928 + 28 = 1956 to
  // 1940 + 28 = 1968, hence 1962. f stays in row 0 although b, in row 1, fosters it, and the
  // foster link is missing from the edges.
  auto answer = profile.json("/graph");
  // b: parent 1928, partner w 1940 (first pass) -> 1934; c: its parents'
  // 1934 and 1940 spread -> 1965 after the first spreading pass; f has no
  // relative through filiation, so its row aligns on the median offset.
  EXPECT_EQ(describe_nodes(answer),
            (std::vector<std::string>{"a:1:1928~", "b:1:1928~", "c:2:1962~", "g:0:1900", "w:1:1940~", "f:0:1900~"}));
  EXPECT_EQ(describe_edges(answer),
            (std::vector<std::string>{"g>a adoptive", "g>b biological", "b>c biological", "w>c biological", "w=b u"}));
  const auto& node = answer.at("persons").at(0);
  // The order of the members is fixed too, with "generation" after the three that tree nodes
  // share.
  std::vector<std::string> keys;
  for (const auto& member : node.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"birth_year", "birth_year_estimated", "person", "generation"}));
  // A person without a photo still has the member, set to null.
  EXPECT_TRUE(node.at("person").at("photo_url").is_null());
  // The link was added without a provenance, and the answer gives it as "user".
  EXPECT_EQ(boost::json::serialize(answer.at("parent_links").at(0)), R"({"parent_identifier":")" + id("g") +
                                                                         R"(","child_identifier":")" + id("a") +
                                                                         R"(","kind":"adoptive","provenance":"user"})");
}

TEST(GraphRoute, WithoutAnyDateNoPersonHasAYear) {
  GraphProfile profile;
  profile.person("a").person("b").link("a", "b");
  EXPECT_EQ(describe_nodes(profile.json("/graph")), (std::vector<std::string>{"a:0:-", "b:1:-"}));
  // One dated death is a start for everyone, the lone person included.
  profile.person("d", "Martin", std::nullopt, 1900).person("z", "Zola");
  // d died in 1900, so row 0 is placed at 1900 - 60 = 1840, and b, one row below, at 1840 + 28 =
  // 1868. Neither a nor z is related to d: undated persons take their year from the row they stand
  // in.
  EXPECT_EQ(describe_nodes(profile.json("/graph")),
            (std::vector<std::string>{"a:0:1840~", "b:1:1868~", "d:0:1840~", "z:0:1840~"}));
}

TEST(GraphRoute, AnswerFollowsEveryWriteAndOnlyThem) {
  GraphProfile profile;
  profile.person("a", "Martin", 1900, std::nullopt, "cafe.jpg");
  auto first = profile.get("/graph");
  EXPECT_EQ(profile.get("/graph").body, first.body);
  // The version in the photo's address is the stored file name without its extension, so
  // "cafe.jpg" gives v=cafe.
  EXPECT_EQ(first.json().at("persons").at(0).at("person").at("photo_url").as_string(),
            "/api/profiles/" + profile.identifier() + "/persons/" + id("a") + "/photo?v=cafe");
  profile.person("b").link("a", "b");
  EXPECT_EQ(describe_nodes(profile.json("/graph")), (std::vector<std::string>{"a:0:1900", "b:1:1928~"}));
  // A commit of another connection to the file is seen as well.
  storage::FamilyRepository other(storage::open_database(profile.database()));
  domain::Person c({.first_name = "c", .last_name = "Martin", .identifier = id("c")});
  other.add_person(c);
  other.add_parent_link(domain::ParentLink(id("b"), id("c")));
  // c has no date and follows from b's estimate: 1900, 1928, then 1956.
  EXPECT_EQ(describe_nodes(profile.json("/graph")), (std::vector<std::string>{"a:0:1900", "b:1:1928~", "c:2:1956~"}));
  other.close();
}

// A write that changes only what one node shows: the person keeps its
// place in the list, its generation row and its birth year.
struct NodeChangeCase {
  // Also ends the name of the generated test, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Through the server's repository when empty, else this SQL through a
  // connection of another program ("{a}": the person's identifier).
  std::string sql;
};

// GoogleTest finds this by the type of its argument and prints the case by name; without it the
// failure message would show the raw bytes of the struct.
void PrintTo(const NodeChangeCase& c, std::ostream* out) { *out << c.name; }

class KeptGraphNodes : public ::testing::TestWithParam<NodeChangeCase> {};

// Has the server answer once, changes one person, then compares the server's next answer with one
// built from scratch on the same file. A change that the kept answer missed would show as a
// difference between the two.
TEST_P(KeptGraphNodes, AnswerShowsAChangeOfWhatANodeShowsAlone) {
  GraphProfile profile;
  profile.person("a", "Martin", 1900).person("b", "Martin").person("c", "Martin").link("a", "b");
  profile.json("/graph");  // kept, to be brought up to date
  if (GetParam().sql.empty()) {
    // "ab" still sorts between the old "a" and "b", and the last name and birth year are given
    // again, so the place, row and year of the node stay as they were.
    domain::Person::Fields fields{.first_name = "ab", .last_name = "Martin"};
    fields.identifier = id("a");
    fields.birth = domain::LifeEvent({.date = domain::PartialDate(1900)});
    domain::Person changed(std::move(fields));
    profile.repository().update_person(changed);
  } else {
    storage::Connection other(profile.database());
    std::string sql = GetParam().sql;
    // Only the first mark is replaced, and each SQL text must contain one: replace() throws when
    // find() has found nothing. The 3 is the length of "{a}".
    sql.replace(sql.find("{a}"), 3, id("a"));
    other.execute_script(sql);
    other.close();
  }
  // Opened after the write, on a connection of its own, so it starts from the committed rows and
  // from nothing the server keeps in memory.
  storage::FamilyRepository fresh(storage::open_database(profile.database()));
  // The expected answer is written as text and parsed again, so that both sides are plain JSON
  // values. It is built with the same address prefix as the route, since that prefix goes into the
  // photo addresses.
  const auto expected = boost::json::parse(
      web::write_json(web::to_json(api::build_graph_response(fresh, "/api/profiles/" + profile.identifier()))));
  EXPECT_EQ(profile.json("/graph"), expected);
  fresh.close();
}

// The SQL cases touch two columns of the persons table and one row in each of two other tables
// that refer to a person, so a check limited to the persons table would miss the last two.
INSTANTIATE_TEST_SUITE_P(
    Writes, KeptGraphNodes,
    ::testing::Values(
        NodeChangeCase{"FirstNameThroughTheServer", ""},
        NodeChangeCase{"GenderByAnotherProgram", "UPDATE persons SET gender = 'female' WHERE identifier = '{a}'"},
        NodeChangeCase{"SourceByAnotherProgram", "UPDATE persons SET source = 'Registre' WHERE identifier = '{a}'"},
        NodeChangeCase{"ProfessionByAnotherProgram",
                       "INSERT INTO professions (person_identifier, position, name) VALUES ('{a}', 0, 'Meunier')"},
        NodeChangeCase{"SituationByAnotherProgram",
                       "INSERT INTO person_situations (person_identifier, situation) VALUES ('{a}', 'orphan')"}),
    [](const auto& info) { return std::string(info.param.name); });

// `fault` tells what would be wrong if the case failed, which is why the two cases expecting 200
// are named "Refused". It also ends the name of the test.
struct RefusalCase {
  const char* fault;
  std::string target;  // "{profile}": the profile's identifier; "{a}": a person's
  int status;
  // Left empty, the location is not checked; the default lets the 404 and 200 cases leave it out.
  std::string location{};  // of the first item of a 422 list
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.fault; }

class GraphRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GraphRefusals, AnswerWithoutBuilding) {
  const auto& c = GetParam();
  GraphProfile profile;
  profile.person("a");
  std::string target = c.target;
  // Identifiers are known only once the profile exists, so the targets hold marks that are filled
  // in here. A target without a mark is sent as written, and only the first occurrence of each
  // mark is replaced.
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{profile}", profile.identifier()},
                                    std::pair<std::string, std::string>{"{a}", id("a")}}) {
    if (auto at = target.find(mark); at != std::string::npos) target.replace(at, mark.size(), value);
  }
  auto answer = profile.client().get(target);
  ASSERT_EQ(answer.status, c.status) << answer.body;
  // A 404 is compared by its whole body, so an unknown profile and an unknown person must answer
  // the same text. A 422 has to point at the parameter at fault.
  if (c.status == 404) {
    EXPECT_EQ(answer.body, NOT_FOUND);
  } else if (!c.location.empty()) {
    EXPECT_EQ(boost::json::serialize(answer.json().at("detail").at(0).at("loc")), c.location) << answer.body;
  }
}

// Depths run from 0 to 8 for ancestors and from 0 to 6 for descendants: values just outside are
// refused, and both ends are accepted together in the last two cases. A malformed identifier such
// as "ABC" gives 422, whereas 32 letters f are well formed and give 404.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphRefusals,
    ::testing::Values(
        RefusalCase{"MalformedProfileServed", "/api/profiles/ABC/graph", 422, R"(["path","profile_identifier"])"},
        RefusalCase{"UnknownProfileServed", "/api/profiles/" + std::string(32, 'f') + "/graph", 404},
        RefusalCase{"UnknownProfileServedForATree",
                    "/api/profiles/" + std::string(32, 'f') + "/graph/tree/" + std::string(32, 'a'), 404},
        RefusalCase{"UnknownPersonServed", "/api/profiles/{profile}/graph/tree/" + std::string(32, 'f'), 404},
        RefusalCase{"AncestorsAboveEightAccepted", "/api/profiles/{profile}/graph/tree/{a}?ancestors=9", 422,
                    R"(["query","ancestors"])"},
        RefusalCase{"NegativeAncestorsAccepted", "/api/profiles/{profile}/graph/tree/{a}?ancestors=-1", 422,
                    R"(["query","ancestors"])"},
        RefusalCase{"DescendantsAboveSixAccepted", "/api/profiles/{profile}/graph/tree/{a}?descendants=7", 422,
                    R"(["query","descendants"])"},
        RefusalCase{"TextDepthAccepted", "/api/profiles/{profile}/graph/tree/{a}?descendants=deux", 422,
                    R"(["query","descendants"])"},
        RefusalCase{"LargestDepthsRefused", "/api/profiles/{profile}/graph/tree/{a}?ancestors=8&descendants=6", 200},
        RefusalCase{"SmallestDepthsRefused", "/api/profiles/{profile}/graph/tree/{a}?ancestors=0&descendants=0", 200}),
    [](const auto& info) { return std::string(info.param.fault); });

// The family around a focus z: parents f and m, f's mother gm (born 1900),
// z's sister s and half-brother h (son of f and hm), z's wife w with a
// second union to z, w's former husband x, z's children c (with w) and k
// (with y), c's child gc, and a foster child t of z. Nobody but gm is dated,
// so every year of the tree comes from the whole profile. m also fosters h:
// a care link is never an edge, even between two persons shown.
GraphProfile& household(GraphProfile& profile) {
  // Genders are set because the labels depend on them: the same link reads "père" for f and "mère"
  // for m.
  const auto male = domain::Gender::MALE;
  const auto female = domain::Gender::FEMALE;
  for (const auto& [name, gender] : std::vector<std::pair<std::string, domain::Gender>>{{"z", male},
                                                                                        {"f", male},
                                                                                        {"m", female},
                                                                                        {"gm", female},
                                                                                        {"s", female},
                                                                                        {"h", male},
                                                                                        {"hm", female},
                                                                                        {"w", female},
                                                                                        {"x", male},
                                                                                        {"c", male},
                                                                                        {"k", male},
                                                                                        {"y", female},
                                                                                        {"gc", female},
                                                                                        {"t", male}}) {
    // gm's 1900 is the one date given; all the other years have to be estimated from it.
    profile.person(name, "Martin", name == "gm" ? std::optional<int>(1900) : std::nullopt, std::nullopt, std::nullopt,
                   gender);
  }
  return profile.link("gm", "f")
      .link("f", "z")
      .link("m", "z")
      .link("f", "s")
      .link("m", "s")
      .link("f", "h")
      .link("hm", "h")
      .union_of("z", "w", "u1")
      .union_of("w", "z", "u2")
      .union_of("x", "w", "u3")
      .link("z", "c")
      .link("w", "c")
      .link("z", "k")
      .link("y", "k")
      .link("c", "gc")
      .link("z", "t", domain::ParentLinkKind::FOSTER)
      .link("m", "h", domain::ParentLinkKind::FOSTER);
}

// Keeps the order of the answer, which is not that of the names: s, who shares both parents with
// z, comes before h, who shares only f.
std::vector<std::string> siblings_of(const boost::json::value& answer) {
  std::vector<std::string> names;
  for (const auto& sibling : answer.at("sibling_identifiers").as_array()) {
    names.push_back(name_of(std::string(sibling.as_string())));
  }
  return names;
}

TEST(TreeRoute, DefaultDepthsShowGrandparentsAndChildren) {
  GraphProfile profile;
  household(profile);
  auto answer = profile.json("/graph/tree/" + id("z"));
  EXPECT_EQ(answer.at("focus_identifier").as_string(), id("z"));
  // No depth is asked for, so these are the route's defaults: two generations up, which reaches
  // gm, and one down, which leaves out the grandchild gc.
  EXPECT_EQ(answer.at("ancestor_depth"), 2);
  EXPECT_EQ(answer.at("descendant_depth"), 1);
  EXPECT_EQ(siblings_of(answer), (std::vector<std::string>{"s", "h"}));
  std::vector<std::string> keys;
  for (const auto& member : answer.at("persons").at(0).as_object()) keys.emplace_back(member.key());
  // A tree node has a label where a whole-graph node has its generation.
  EXPECT_EQ(keys, (std::vector<std::string>{"birth_year", "birth_year_estimated", "person", "label"}));
  // From gm's 1900, f gets 1928, z and the siblings 1956, and c and k 1984. y is shown as k's
  // other parent, with an empty label since no union ties her to z. hm, x and the foster child t
  // are left out.
  EXPECT_EQ(describe_nodes(answer),
            (std::vector<std::string>{"c:fils:1984~", "f:père:1928~", "gm:grand-mère paternelle:1900",
                                      "h:demi-frère:1956~", "k:fils:1984~", "m:mère:1928~", "s:sœur:1956~",
                                      "w:compagne:1956~", "y::1956~", "z::1956~"}));
  // An edge needs both its ends among the nodes shown: h keeps its link to f but loses the one to
  // hm, and w's union with x is dropped. Links follow the order of the child's name, from c to z.
  EXPECT_EQ(describe_edges(answer),
            (std::vector<std::string>{"z>c biological", "w>c biological", "gm>f biological", "f>h biological",
                                      "z>k biological", "y>k biological", "f>s biological", "m>s biological",
                                      "f>z biological", "m>z biological", "z=w u1", "w=z u2"}));
}

TEST(TreeRoute, ZeroDepthsShowSiblingsWithoutTheirParents) {
  GraphProfile profile;
  household(profile);
  // No generation up or down is asked for, yet the siblings and the partner remain; c, k and y go
  // with the children.
  auto answer = profile.json("/graph/tree/" + id("z") + "?ancestors=0&descendants=0");
  EXPECT_EQ(siblings_of(answer), (std::vector<std::string>{"s", "h"}));
  // gm, the one dated person, is not shown: the years still come from her.
  EXPECT_EQ(describe_nodes(answer),
            (std::vector<std::string>{"h:demi-frère:1956~", "s:sœur:1956~", "w:compagne:1956~", "z::1956~"}));
  // With f and m hidden, no filiation link has both its ends shown. The siblings are then tied to
  // z only by the sibling_identifiers list.
  EXPECT_EQ(describe_edges(answer), (std::vector<std::string>{"z=w u1", "w=z u2"}));
}

TEST(TreeRoute, WithoutAnyDateNoPersonHasAYear) {
  GraphProfile profile;
  profile.person("a").person("b").link("a", "b");
  auto answer = profile.json("/graph/tree/" + id("b"));
  // a has no gender, so the label is the neutral "parent"; the focus b has an empty one, and a
  // year that is null is written "-".
  EXPECT_EQ(describe_nodes(answer), (std::vector<std::string>{"a:parent:-", "b::-"}));
}

// Past the bound, the whole-tree answers are refused in French before
// anything of the tree is loaded, and the server goes on serving.
TEST(WholeTreeViews, TreePastTheBoundIsRefusedWithoutLoadingIt) {
  GraphProfile profile;
  {
    // The braces end this connection before the first request. The persons go in as one statement,
    // beside the server's repository, because adding a quarter of a million of them one at a time
    // would be slow.
    auto outside = storage::open_database(profile.database());
    // The recursion counts from 1 up to the bound plus one, the smallest tree that must be
    // refused. Each number is written as 32 hexadecimal digits, which makes the identifiers
    // unique.
    outside.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO persons (identifier, first_name, last_name) SELECT printf('%032x', i), 'Jean', 'Martin' FROM n",
        {api::MAXIMUM_WHOLE_TREE_PERSONS + 1});
  }
  // Each path comes with the words its refusal uses for the view, since the rest of the sentence
  // is shared.
  const std::vector<std::pair<std::string, std::string>> views = {{"/graph", "du graphe entier"},
                                                                  {"/map", "de la carte"}};
  for (const auto& [path, view] : views) {
    SCOPED_TRACE(path);
    auto answer = profile.get(path);
    EXPECT_EQ(answer.status, 422);
    // The message spells out both numbers, so changing MAXIMUM_WHOLE_TREE_PERSONS means changing
    // this text as well.
    EXPECT_EQ(answer.json().at("detail").as_string(),
              "Cet arbre compte 250 001 personnes : la vue " + view +
                  " n'est proposée que jusqu'à 250 000 personnes. Ouvrez la vue en arbre autour d'une personne.");
  }
  EXPECT_EQ(profile.client().get("/api/health").status, 200);
}

}  // namespace
}  // namespace arborel
