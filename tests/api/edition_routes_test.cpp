// The graph editor's routes through a real server: staging a file, matching
// it, previewing and applying an edition in the tree or in a new tree.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "api/family_site.hpp"
#include "arborel/api/dependencies.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/storage/staged_graphs.hpp"
#include "importers/zip_maker.hpp"
#include "support/test_images.hpp"

namespace arborel {
namespace {

using testing::FamilySite;

// Two persons and the one family that joins them: keeping the whole file adds 2 persons, 1 union
// and no parent link. Several tests rest on these counts and look the persons up as "Jean Martin"
// and "Anne Durand".
const std::string GEDCOM =
    "0 HEAD\n1 SOUR Essai\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Jean /Martin/\n1 SEX M\n"
    "0 @I2@ INDI\n1 NAME Anne /Durand/\n1 SEX F\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 TRLR\n";

// Expected when a token was dropped to make room and when the store was closed under a request;
// the table of bad sources spells out the same sentence for a token that was not issued.
const std::string STALE_FILE = "Le fichier chargé n'est plus disponible : chargez-le de nouveau.";

// Copies the characters out, so the result outlives a temporary answer such as `staged.json()`.
std::string text(const boost::json::value& value) { return std::string(value.as_string()); }

// Each test gets a new fixture, hence its own server with one profile, the edited tree. Tests talk
// to it over HTTP and turn to the disk, the staged store or the repository only for what the
// answers don't show.
class EditionRoutes : public ::testing::Test {
 protected:
  FamilySite family_;
  // The client and the tree's identifier are read from `family_`, so they must stay declared after
  // it: members are initialised in the order of their declaration.
  test::HttpClient& client_ = family_.client();
  std::string tree_ = family_.profile();

  // An empty `profile` stands for the edited tree, which `stage` and `post` rely on.
  std::string prefix(const std::string& profile = "") {
    return "/api/profiles/" + (profile.empty() ? tree_ : profile) + "/edition";
  }

  // Returns the raw answer, so that refusals can be tested too. The content doesn't follow the
  // file name: without a second argument, "arbre.zip" still carries plain GEDCOM text.
  test::HttpAnswer stage(const std::string& file_name, const std::string& content = GEDCOM) {
    auto [type, body] = test::multipart_body({{"gedcom", content, file_name, "application/octet-stream"}});
    return client_.request("POST", prefix() + "/sources", {{"content-type", type}}, body);
  }
  // For tests that need a staged file to go on. The status check doesn't stop the test by itself,
  // but it prints the server's answer before the missing "token" makes `at` throw.
  std::string staged_token(const std::string& file_name, const std::string& content = GEDCOM) {
    auto staged = stage(file_name, content);
    EXPECT_EQ(staged.status, 200) << staged.body;
    return text(staged.json().at("token"));
  }
  // Takes the body as raw JSON text, so a test can send shapes that the route's model refuses.
  test::HttpAnswer post(const std::string& route, const std::string& json) {
    return client_.post_json(prefix() + route, json);
  }
  std::string detail(const test::HttpAnswer& answer) { return text(answer.json().at("detail")); }

  // The persons of a staged file or another profile, by display name.
  std::map<std::string, std::string> other_persons(const std::string& source) {
    // `source` is a JSON object already written out, spliced in without quotes: {"token": "..."}
    // or {"profile": "..."}. The persons are keyed by display name, so two namesakes in one source
    // would leave only the last one in the map.
    auto matched = post("/match", R"({"source": )" + source + "}");
    EXPECT_EQ(matched.status, 200) << matched.body;
    std::map<std::string, std::string> persons;
    // Kept in a local because the loop holds references into it.
    auto match = matched.json();
    for (const auto& node : match.at("graph").at("persons").as_array()) {
      persons[text(node.at("person").at("display_name"))] = text(node.at("person").at("identifier"));
    }
    return persons;
  }

  // The name is spliced into the JSON as it is, so it must hold no quote or backslash.
  std::string new_profile(const std::string& name) {
    auto created = client_.post_json("/api/profiles", R"({"name": ")" + name + R"("})");
    EXPECT_EQ(created.status, 201) << created.body;
    return text(created.json().at("identifier"));
  }
  // A person of `profile` from the members of a JSON object; its identifier.
  std::string person_in(const std::string& profile, const std::string& members) {
    // `members` comes without its braces, which are added here: "first_name":"Luc" is sent as
    // {"first_name":"Luc"}.
    auto created = client_.post_json("/api/profiles/" + profile + "/persons", "{" + members + "}");
    EXPECT_EQ(created.status, 201) << created.body;
    return text(created.json().at("person").at("identifier"));
  }
  // The photo is put in place with PUT and answers 200, unlike a document, which is posted to a
  // list and answers 201. Each adds one entry to the profile's file directory, which `file_count`
  // then sees.
  void photo_of(const std::string& profile, const std::string& person, const std::string& bytes) {
    auto [type, body] = test::multipart_body({{"photo", bytes, "portrait.jpg", "image/jpeg"}});
    auto answer = client_.request("PUT", "/api/profiles/" + profile + "/persons/" + person + "/photo",
                                  {{"content-type", type}}, body);
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
  void document_of(const std::string& profile, const std::string& person, const std::string& bytes) {
    auto [type, body] = test::multipart_body({{"document", bytes, "acte.pdf", "application/pdf"}, {"title", "Acte"}});
    auto answer = client_.request("POST", "/api/profiles/" + profile + "/persons/" + person + "/documents",
                                  {{"content-type", type}}, body);
    EXPECT_EQ(answer.status, 201) << answer.body;
  }
  std::filesystem::path files_of(const std::string& profile) {
    // Looks straight at the disk, since a file left behind by a failed edition would show in no
    // answer. The path must follow the layout of the server's data directory.
    return family_.site().data_directory() / "profiles" / profile / storage::LEGACY_FILES_DIRECTORY;
  }
  std::size_t file_count(const std::string& profile) {
    // With an error code the iterator doesn't throw on a directory that can't be opened: it equals
    // the end at once and the count is 0. A profile that has never stored a file may have no such
    // directory.
    std::error_code missing;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(files_of(profile), missing);
         it != std::filesystem::directory_iterator(); ++it) {
      ++count;
    }
    return count;
  }
  // The registry entry of the profile named `name`, or null.
  boost::json::value profile_named(const std::string& name) {
    // The entry is returned by value, since the list dies with this call. When no name matches,
    // `nullptr` becomes a JSON null, which callers have to test before reading members.
    auto listed = client_.get("/api/profiles").json();
    for (const auto& profile : listed.as_array()) {
      if (text(profile.at("name")) == name) return profile;
    }
    return nullptr;
  }
  // The very store the server's routes use, not a copy: closing it here closes it for the requests
  // under way.
  std::shared_ptr<storage::StagedGraphs> staged_graphs() {
    return family_.site().application().state().get<storage::StagedGraphs>(api::STAGED_GRAPHS_STATE);
  }
};

TEST_F(EditionRoutes, StagedFileIsMatchedPreviewedAndApplied) {
  // The folder and the extension are both dropped from the name: "dossier/famille.ged" is shown as
  // "famille".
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
  // The edited tree is still empty, so there is nobody to pair the file's persons with.
  EXPECT_TRUE(match.at("matches").as_array().empty());

  // The identifiers given by the match are the ones the apply expects in "kept".
  std::vector<std::string> kept;
  for (const auto& node : persons) kept.emplace_back(node.at("person").at("identifier").as_string());
  auto apply = post("/apply", R"({"target": "overwrite", "unions": [{"source": {"token": ")" + token +
                                  R"("}, "kept": [")" + kept[0] + R"(", ")" + kept[1] + R"("]}]})");
  ASSERT_EQ(apply.status, 200) << apply.body;
  auto result = apply.json();
  // Comparing the serialized text pins the five counters, their names and their order at once.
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
  // The tree held 2 persons; the removal leaves 1 and reports the very counts of the preview.
  EXPECT_EQ(removal.json().at("summary"), preview.json());
  EXPECT_EQ(removal.json().at("profile").at("person_count"), 1);
}

// An upload without a file name is called "fichier", and a well-formed file without any person is
// refused.
TEST_F(EditionRoutes, StagingNamesAndRefusals) {
  EXPECT_EQ(stage("arbre.zip").json().at("name"), "arbre");
  EXPECT_EQ(stage("").json().at("name"), "fichier");
  auto refused = stage("vide.ged", "0 HEAD\n0 TRLR\n");
  EXPECT_EQ(refused.status, 422);
  // This profile was not created by the test and the source is empty: the answer is the 422 of an
  // empty source, not the 404 of an unknown element.
  auto other = client_.post_json("/api/profiles/" + std::string(32, 'f') + "/edition/match", R"({"source": {}})");
  EXPECT_EQ(other.status, 422);
}

// A source is resolved in the same way by both routes, so each row goes through /match and /apply
// and must give the same status and sentence. An unknown token is a 422, while an unknown profile
// is a 404.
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
    // Both pairs must deduce to the same type, a C string with a `std::string`, for the braced
    // list to compile. A body written as a bare literal would break that.
    for (const auto& [route, body] :
         {std::pair{"/match", R"({"source": )" + item.source + "}"},
          std::pair{"/apply", R"({"target": "new_tree", "unions": [{"source": )" + item.source + "}]}"}}) {
      auto answer = post(route, body);
      ASSERT_EQ(answer.status, item.status) << route << " " << item.source;
      EXPECT_EQ(detail(answer), item.detail);
    }
  }
  // The four applies asked for a new tree, so a source has to be resolved before the tree is
  // created: only the edited tree may be listed.
  EXPECT_EQ(client_.get("/api/profiles").json().as_array().size(), 1u);  // no new tree
}

// Without a name the new tree takes the edited tree's name with " (édition)" added. The second
// apply builds the same name and is refused, since profile names are unique.
TEST_F(EditionRoutes, NewTreeIsACopyNamedAfterTheEditedTree) {
  auto first = post("/apply", R"({"target": "new_tree"})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json().at("profile").at("name"), "Mon arbre (édition)");
  EXPECT_NE(first.json().at("profile").at("identifier").as_string(), tree_);
  auto second = post("/apply", R"({"target": "new_tree"})");
  EXPECT_EQ(second.status, 422);
  EXPECT_EQ(detail(second), "Un profil s'appelle déjà \"Mon arbre (édition)\".");
  // Outer spaces are trimmed and inner runs reduced to one: "  Autre   arbre " becomes "Autre
  // arbre".
  auto named = post("/apply", R"({"target": "new_tree", "name": "  Autre   arbre "})");
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json().at("profile").at("name"), "Autre arbre");
}

// These bodies fail on their shape, so "detail" is a list of errors, not the single sentence given
// when a rule is broken.
TEST_F(EditionRoutes, BodiesOutsideTheirBoundsAreRefused) {
  std::string id(32, 'a');
  std::string unions;
  // Builds 21 unions, more than one edition accepts; the comma precedes each item but the first.
  for (int index = 0; index < 21; ++index) unions += std::string(index ? "," : "") + R"({"source": {}})";
  // The other rows are a match with one identifier where a pair is needed, an unknown target, an
  // empty name (leaving it out is allowed), an identifier in capitals, and a match request without
  // a source.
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

TEST_F(EditionRoutes, ArchivePhotosAndDocumentsLandInTheTreeStore) {
  std::string jpeg = test::make_jpeg(8, 8, false);
  std::string pdf = "%PDF-1.4 acte de naissance";
  // The FILE paths are those of the archive's entries, which is how the photo and the deed are
  // found once unzipped. A path changed here must be changed in the archive below too.
  std::string gedcom =
      "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
      "0 @I1@ INDI\n1 NAME Jean /Martin/\n1 OBJE\n2 FILE photos/jean.jpg\n3 FORM jpg\n4 MEDI photo\n1 OBJE\n2 FILE "
      "actes/naissance.pdf\n"
      "0 @I2@ INDI\n1 NAME Anne /Durand/\n"
      "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n0 TRLR\n";
  auto token = staged_token(
      "arbre.zip", test::make_zip({{"arbre.ged", gedcom}, {"photos/jean.jpg", jpeg}, {"actes/naissance.pdf", pdf}}));
  std::string source = R"({"token": ")" + token + R"("})";
  auto matched = post("/match", R"({"source": )" + source + "}");
  ASSERT_EQ(matched.status, 200) << matched.body;
  auto match = matched.json();
  for (const auto& node : match.at("graph").at("persons").as_array()) {
    EXPECT_TRUE(node.at("person").at("photo_url").is_null());  // no photo of a staged file is served
  }
  auto staged = other_persons(source);
  std::string jean = staged.at("Jean Martin");

  // A person of the tree, removed in the same edition.
  auto paul = family_.person("Paul");
  // Gives Paul an event, so that the removal has something more than the person to count.
  ASSERT_EQ(family_.send("POST", "/persons/" + paul + "/events", R"({"kind":"census"})").status, 201);
  std::string removed = R"("removed": [")" + paul + R"("])";
  auto preview = post("/preview", "{" + removed + "}");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json().at("persons"), 1);
  EXPECT_EQ(preview.json().at("events"), 1);

  auto apply = post("/apply", R"({"target": "overwrite", )" + removed + R"(, "unions": [{"source": )" + source +
                                  R"(, "kept": [")" + jean + R"(", ")" + staged.at("Anne Durand") + R"("]}]})");
  ASSERT_EQ(apply.status, 200) << apply.body;
  // The summary covers the removal alone: it equals the preview, which knew nothing of the union.
  // What the file brought is counted under "union".
  EXPECT_EQ(apply.json().at("summary"), preview.json());
  EXPECT_EQ(boost::json::serialize(apply.json().at("union")),
            R"({"added_persons":2,"completed_persons":0,"added_links":0,"added_unions":1,"skipped_links":0})");

  // Jean lands under his own identifier, with copies of his files in the
  // tree's store.
  auto page = family_.page(jean);
  auto photo = client_.get(text(page.at("person").at("photo_url")));
  ASSERT_EQ(photo.status, 200);
  // The bytes are compared, which shows that the file itself was copied and not just its entry.
  EXPECT_EQ(photo.text(), jpeg);
  const auto& documents = page.at("documents").as_array();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(client_.get(text(documents[0].at("url"))).text(), pdf);
  // One photo and one document, both Jean's; Paul had no file.
  EXPECT_EQ(file_count(tree_), 2u);
}

TEST_F(EditionRoutes, IntersectionCompletesSharedPersonsAndRemovesTheOthers) {
  // Jean has a birth year but no place, so the file's "Brest" can complete him. Anne gains nothing
  // from the file, which is why 1 person is completed and not 2.
  auto jean = family_.person("Jean", "Martin", R"("gender":"male","birth":{"date":{"year":1900}})");
  auto anne = family_.person("Anne", "Durand", R"("gender":"female")");
  auto pierre = family_.person("Pierre", "Leroy");
  std::string gedcom =
      "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
      "0 @I1@ INDI\n1 NAME Jean /Martin/\n1 SEX M\n1 BIRT\n2 DATE 1900\n2 PLAC Brest\n"
      "0 @I2@ INDI\n1 NAME Anne /Durand/\n1 SEX F\n"
      "0 @I3@ INDI\n1 NAME Marie /Martin/\n1 SEX F\n"
      "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n0 TRLR\n";
  std::string source = R"({"token": ")" + staged_token("famille.ged", gedcom) + R"("})";
  auto staged = other_persons(source);

  // The editor keeps what both graphs share: the pairs, nothing kept, the
  // rest of the tree removed.
  std::string edition = R"("removed": [")" + pierre + R"("], "unions": [{"source": )" + source + R"(, "matches": [[")" +
                        jean + R"(", ")" + staged.at("Jean Martin") + R"("], [")" + anne + R"(", ")" +
                        staged.at("Anne Durand") + R"("]]}])";
  auto apply = post("/apply", R"({"target": "overwrite", )" + edition + "}");
  ASSERT_EQ(apply.status, 200) << apply.body;
  // Marie is neither matched nor kept, so she isn't added, and her link to her parents counts
  // neither as added nor as skipped. The couple's union is added because both spouses are matched.
  EXPECT_EQ(boost::json::serialize(apply.json().at("union")),
            R"({"added_persons":0,"completed_persons":1,"added_links":0,"added_unions":1,"skipped_links":0})");
  EXPECT_EQ(apply.json().at("summary").at("persons"), 1);
  // Three persons in the tree, less Pierre, and none added: 2.
  EXPECT_EQ(apply.json().at("profile").at("person_count"), 2);
  auto page = family_.page(jean);
  EXPECT_EQ(page.at("person").at("birth").at("place"), "Brest");
  EXPECT_EQ(page.at("unions").as_array().size(), 1u);
  EXPECT_EQ(family_.get("/persons/" + pierre).status, 404);
}

// The unions are applied in order and their counts added. The file brings 2 persons and 1 union;
// the other tree then brings Luc (1 person, 1 link) and completes Jean, hence 3, 1, 1 and 1.
TEST_F(EditionRoutes, TwoUnionsAddUpAndTheSecondSeesWhatTheFirstAdded) {
  std::string staged_source = R"({"token": ")" + staged_token("famille.ged") + R"("})";
  auto staged = other_persons(staged_source);
  std::string jean = staged.at("Jean Martin");
  auto other = new_profile("Autre arbre");
  auto other_jean = person_in(other, R"("first_name":"Jean","last_name":"Martin","birth":{"place":"Brest"})");
  auto luc = person_in(other, R"("first_name":"Luc","last_name":"Martin")");
  auto linked = client_.post_json("/api/profiles/" + other + "/persons/" + luc + "/parents",
                                  R"({"parent_identifier":")" + other_jean + R"(","kind":"biological"})");
  ASSERT_EQ(linked.status, 201) << linked.body;

  // Jean's identifier is not in the tree yet when this is sent: the second union pairs him with
  // his namesake only because the first one adds him. Swapping the two would leave the match
  // without its person.
  auto apply = post("/apply", R"({"target": "overwrite", "unions": [{"source": )" + staged_source + R"(, "kept": [")" +
                                  jean + R"(", ")" + staged.at("Anne Durand") + R"("]}, {"source": {"profile": ")" +
                                  other + R"("}, "matches": [[")" + jean + R"(", ")" + other_jean +
                                  R"("]], "kept": [")" + luc + R"("]}]})");
  ASSERT_EQ(apply.status, 200) << apply.body;
  EXPECT_EQ(boost::json::serialize(apply.json().at("union")),
            R"({"added_persons":3,"completed_persons":1,"added_links":1,"added_unions":1,"skipped_links":0})");
  EXPECT_EQ(family_.page(jean).at("person").at("birth").at("place"), "Brest");
  auto page = family_.page(luc);
  const auto& parents = page.at("parents").as_array();
  ASSERT_EQ(parents.size(), 1u);
  // Luc's parent is the matched person of this tree, not the namesake from the other one: the link
  // follows the pair.
  EXPECT_EQ(text(parents[0].at("person").at("identifier")), jean);
}

TEST_F(EditionRoutes, AFailingMergeInANewTreeLeavesNoCopiedFile) {
  std::string jpeg = test::make_jpeg(8, 8, false);
  // The failure comes from this pair: a living Jean is matched with one who has a death date.
  // Paul, kept in the same union, brings the files whose copies have to be taken back.
  auto jean = family_.person("Jean", "Martin", R"("vital_status":"living")");
  photo_of(tree_, jean, jpeg);
  auto other = new_profile("Autre arbre");
  auto paul = person_in(other, R"("first_name":"Paul","last_name":"Durand")");
  photo_of(other, paul, jpeg);
  document_of(other, paul, "%PDF-1.4");
  auto dead = person_in(other, R"("first_name":"Jean","last_name":"Martin","death":{"date":{"year":1950}})");

  auto apply =
      post("/apply", R"({"target": "new_tree", "name": "Essai", "unions": [{"source": {"profile": ")" + other +
                         R"("}, "matches": [[")" + jean + R"(", ")" + dead + R"("]], "kept": [")" + paul + R"("]}]})");
  ASSERT_EQ(apply.status, 422) << apply.body;
  EXPECT_EQ(detail(apply), "Une personne vivante ne peut pas avoir de décès renseigné.");

  // The new tree stays with what was written before the failure: the copy of
  // the edited tree, without the photo and document copied for Paul.
  auto copy_entry = profile_named("Essai");
  ASSERT_FALSE(copy_entry.is_null());
  EXPECT_EQ(copy_entry.at("person_count"), 1);
  std::string copy = text(copy_entry.at("identifier"));
  // The copy holds Jean's photo alone. The two sources keep what they had: 1 file in the edited
  // tree, 2 in the other.
  EXPECT_EQ(file_count(copy), 1u);
  EXPECT_EQ(file_count(tree_), 1u);
  EXPECT_EQ(file_count(other), 2u);
  EXPECT_EQ(family_.page(jean).at("person").at("vital_status"), "living");
}

// The removal acts on the copy alone. Jean's photo and document are counted and leave the new tree
// with no file, while the edited tree still serves both.
TEST_F(EditionRoutes, RemovalsInANewTreeLeaveTheEditedTreeWhole) {
  auto jean = family_.person("Jean");
  photo_of(tree_, jean, test::make_jpeg(8, 8, false));
  document_of(tree_, jean, "%PDF-1.4");
  family_.person("Anne");
  auto apply = post("/apply", R"({"target": "new_tree", "removed": [")" + jean + R"("]})");
  ASSERT_EQ(apply.status, 200) << apply.body;
  auto summary = apply.json().at("summary");
  EXPECT_EQ(summary.at("persons"), 1);
  EXPECT_EQ(summary.at("photos"), 1);
  EXPECT_EQ(summary.at("documents"), 1);
  std::string copy = text(apply.json().at("profile").at("identifier"));
  EXPECT_EQ(apply.json().at("profile").at("person_count"), 1);
  EXPECT_EQ(file_count(copy), 0u);
  EXPECT_EQ(family_.page(jean).at("documents").as_array().size(), 1u);
  EXPECT_EQ(client_.get(text(family_.page(jean).at("person").at("photo_url"))).status, 200);
  EXPECT_EQ(file_count(tree_), 2u);
}

TEST_F(EditionRoutes, SixStagedFilesAreKeptAndAllGoAtShutdown) {
  std::vector<std::string> tokens;
  // `<=` stages one file more than the store holds, so the first one is dropped. The loop below
  // therefore starts at 1 and expects the others to answer.
  for (std::size_t index = 0; index <= storage::MAXIMUM_STAGED; ++index) tokens.push_back(staged_token("f.ged"));
  auto first = post("/match", R"({"source": {"token": ")" + tokens.front() + R"("}})");
  EXPECT_EQ(first.status, 422);
  EXPECT_EQ(detail(first), STALE_FILE);
  std::vector<std::filesystem::path> directories;
  for (std::size_t index = 1; index < tokens.size(); ++index) {
    EXPECT_EQ(post("/match", R"({"source": {"token": ")" + tokens[index] + R"("}})").status, 200);
    // Only the path is kept, not the graph: a share held here could keep the graph alive beyond
    // the shutdown under test.
    directories.push_back(staged_graphs()->get(tokens[index])->directory());
    EXPECT_TRUE(std::filesystem::exists(directories.back()));
  }
  family_.site().stop();
  for (const auto& directory : directories) EXPECT_FALSE(std::filesystem::exists(directory)) << directory;
}

// A staged graph closed at shutdown while a request uses it. The request is
// held, after resolving its source, on the edited tree's lock, which the test
// keeps until the store is closed: no timing is involved.
class ClosedUnderARequest : public EditionRoutes, public ::testing::WithParamInterface<std::string> {};

TEST_P(ClosedUnderARequest, AnswersAsAStaleFile) {
  auto token = staged_token("famille.ged");
  std::string source = R"({"token": ")" + token + R"("})";
  // Both bodies name the same staged file; /apply aims at a new tree, so the edited tree is only
  // read.
  std::string body = GetParam() == "/match" ? R"({"source": )" + source + "}"
                                            : R"({"target": "new_tree", "unions": [{"source": )" + source + "}]}";
  auto store = staged_graphs();
  auto held = store->get(token);
  // Taken before the request starts, as the wait below looks for a change from this count.
  auto held_by_others = held.use_count();  // the store's share and this one
  test::HttpAnswer answer;
  // Ends the wait if the request is answered without a share having been noticed; otherwise the
  // loop could spin forever.
  std::atomic<bool> answered{false};
  std::thread request;
  family_.repository()->exclusively([&] {
    request = std::thread([&] {
      // The request blocks in its own thread, so it has its own client and leaves the fixture's to
      // the test.
      test::HttpClient client(family_.site().port());
      answer = client.post_json(prefix() + GetParam(), body);
      answered = true;
    });
    // The request's own share shows that it has resolved the graph; it then
    // waits for the edited tree before reading the graph.
    while (held.use_count() == held_by_others && !answered) std::this_thread::yield();
    // Closed while the tree's lock is still held, so the request can only go on once its graph is
    // closed.
    store->close();
  });
  // The join has to come after the lock is released: inside the callback it would wait for a
  // request that itself waits for the lock. `answer` is a plain variable, so it is read only from
  // here on.
  request.join();
  EXPECT_EQ(answer.status, 422) << answer.body;
  EXPECT_EQ(detail(answer), STALE_FILE);
  // The directory is gone even though `held` still shares the graph: closing the store doesn't
  // wait for the last user.
  EXPECT_FALSE(std::filesystem::exists(held->directory()));
  EXPECT_EQ(profile_named("Mon arbre").at("person_count"), 0);
}

// No name generator is given, so the tests are numbered 0 and 1; a route's slash could not stand
// in a test name.
INSTANTIATE_TEST_SUITE_P(EditionRoutes, ClosedUnderARequest, ::testing::Values("/match", "/apply"));

}  // namespace
}  // namespace arborel
