// The graph editor's routes through a real server: staging a file, matching
// it, previewing and applying an edition in the tree or in a new tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "support/app_site.hpp"

namespace arborel {
namespace {

using testing::AppSite;

const std::string GEDCOM =
    "0 HEAD\n1 SOUR Essai\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Martin/\n1 SEX M\n"
    "0 @I2@ INDI\n1 NAME Anne /Durand/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 TRLR\n";

class EditionRoutes : public ::testing::Test {
 protected:
  AppSite site_;
  test::HttpClient client_ = site_.client();
  std::string tree_ = std::string(client_.get("/api/profiles").json().at(0).at("identifier").as_string());

  std::string prefix(const std::string& profile = "") {
    return "/api/profiles/" + (profile.empty() ? tree_ : profile) + "/edition";
  }

  test::HttpAnswer stage(const std::string& file_name, const std::string& content = GEDCOM) {
    auto [type, body] = test::multipart_body({{"gedcom", content, file_name, "application/octet-stream"}});
    return client_.request("POST", prefix() + "/sources", {{"content-type", type}}, body);
  }
  test::HttpAnswer post(const std::string& route, const std::string& json) {
    return client_.post_json(prefix() + route, json);
  }
  std::string detail(const test::HttpAnswer& answer) { return std::string(answer.json().at("detail").as_string()); }
};

TEST_F(EditionRoutes, StagedFileIsMatchedPreviewedAndApplied) {
  auto staged = stage("dossier/famille.ged");
  ASSERT_EQ(staged.status, 200) << staged.body;
  EXPECT_EQ(staged.json().at("name"), "famille");
  EXPECT_EQ(staged.json().at("person_count"), 2);
  std::string token(staged.json().at("token").as_string());
  EXPECT_EQ(token.size(), 32u);

  auto matched = post("/match", R"({"source": {"token": ")" + token + R"("}})");
  ASSERT_EQ(matched.status, 200) << matched.body;
  auto match = matched.json();
  EXPECT_EQ(match.at("name"), "famille");
  const auto& persons = match.at("graph").at("persons").as_array();
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_TRUE(persons[0].at("person").at("photo_url").is_null());
  EXPECT_TRUE(match.at("matches").as_array().empty());

  std::vector<std::string> kept;
  for (const auto& node : persons) kept.emplace_back(node.at("person").at("identifier").as_string());
  auto apply = post("/apply", R"({"target": "overwrite", "unions": [{"source": {"token": ")" + token +
                                  R"("}, "kept": [")" + kept[0] + R"(", ")" + kept[1] + R"("]}]})");
  ASSERT_EQ(apply.status, 200) << apply.body;
  auto result = apply.json();
  EXPECT_EQ(boost::json::serialize(result.at("union")),
            R"({"added_persons":2,"completed_persons":0,"added_links":0,"added_unions":1,"skipped_links":0})");
  EXPECT_EQ(result.at("profile").at("identifier").as_string(), tree_);
  EXPECT_EQ(result.at("profile").at("person_count"), 2);

  // The preview of a removal counts what the apply then takes.
  std::string removed = R"("removed": [")" + kept[0] + R"(", ")" + kept[0] + R"("])";
  auto preview = post("/preview", "{" + removed + "}");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json().at("persons"), 1);
  EXPECT_EQ(preview.json().at("unions"), 1);
  auto removal = post("/apply", R"({"target": "overwrite", )" + removed + "}");
  ASSERT_EQ(removal.status, 200) << removal.body;
  EXPECT_EQ(removal.json().at("summary"), preview.json());
  EXPECT_EQ(removal.json().at("profile").at("person_count"), 1);
}

TEST_F(EditionRoutes, StagingNamesAndRefusals) {
  EXPECT_EQ(stage("arbre.zip").json().at("name"), "arbre");
  EXPECT_EQ(stage("").json().at("name"), "fichier");
  auto refused = stage("vide.ged", "0 HEAD\n0 TRLR\n");
  EXPECT_EQ(refused.status, 422);
  auto other = client_.post_json("/api/profiles/" + std::string(32, 'f') + "/edition/match", R"({"source": {}})");
  EXPECT_EQ(other.status, 422);
}

TEST_F(EditionRoutes, BadSourcesAnswerTheirErrors) {
  struct Case {
    std::string source;
    int status;
    std::string detail;
  };
  std::vector<Case> cases{
      {"{}", 422, "Indiquez l'autre graphe : un arbre ou un fichier."},
      {R"({"profile": ")" + tree_ + R"("})", 422, "Choisissez un autre arbre que celui en cours d'édition."},
      {R"({"token": ")" + std::string(32, 'a') + R"("})", 422,
       "Le fichier chargé n'est plus disponible : chargez-le de nouveau."},
      {R"({"profile": ")" + std::string(32, 'b') + R"("})", 404, "Élément introuvable."},
  };
  for (const auto& item : cases) {
    for (const auto& [route, body] :
         {std::pair{"/match", R"({"source": )" + item.source + "}"},
          std::pair{"/apply", R"({"target": "new_tree", "unions": [{"source": )" + item.source + "}]}"}}) {
      auto answer = post(route, body);
      ASSERT_EQ(answer.status, item.status) << route << " " << item.source;
      EXPECT_EQ(detail(answer), item.detail);
    }
  }
  EXPECT_EQ(client_.get("/api/profiles").json().as_array().size(), 1u);  // no new tree
}

TEST_F(EditionRoutes, NewTreeIsACopyNamedAfterTheEditedTree) {
  auto first = post("/apply", R"({"target": "new_tree"})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json().at("profile").at("name"), "Mon arbre (édition)");
  EXPECT_NE(first.json().at("profile").at("identifier").as_string(), tree_);
  auto second = post("/apply", R"({"target": "new_tree"})");
  EXPECT_EQ(second.status, 422);
  EXPECT_EQ(detail(second), "Un profil s'appelle déjà \"Mon arbre (édition)\".");
  auto named = post("/apply", R"({"target": "new_tree", "name": "  Autre   arbre "})");
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json().at("profile").at("name"), "Autre arbre");
}

TEST_F(EditionRoutes, BodiesOutsideTheirBoundsAreRefused) {
  std::string id(32, 'a');
  std::string unions;
  for (int index = 0; index < 21; ++index) unions += std::string(index ? "," : "") + R"({"source": {}})";
  for (const auto& [route, body] : std::vector<std::pair<std::string, std::string>>{
           {"/apply", R"({"target": "overwrite", "unions": [)" + unions + "]}"},
           {"/apply", R"({"target": "overwrite", "unions": [{"source": {}, "matches": [[")" + id + R"("]]}]})"},
           {"/apply", R"({"target": "ailleurs"})"},
           {"/apply", R"({"target": "new_tree", "name": ""})"},
           {"/preview", R"({"removed": [")" + std::string(32, 'A') + R"("]})"},
           {"/match", R"({"present": []})"}}) {
    auto answer = post(route, body);
    EXPECT_EQ(answer.status, 422) << body;
    EXPECT_TRUE(answer.json().at("detail").is_array()) << body;
  }
}

}  // namespace
}  // namespace arborel
